// The committed roots a client falls back to: a PEM list OpenSSL reads whole, of the public web
// PKI's server roots.

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "http/trust.hpp"

namespace corvane::http {
namespace {

// The common name of every certificate in `pem`; stops at the first block that does not parse.
std::multiset<std::string> common_names(std::string_view pem, std::size_t& blocks) {
    std::multiset<std::string> names;
    BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    blocks = 0;
    while (X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr)) {
        ++blocks;
        char name[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name,
                                  sizeof name);
        names.insert(name);
        X509_free(certificate);
    }
    BIO_free(input);
    return names;
}

TEST(FallbackRoots, HoldTheWebPkisServerRoots) {
    const std::string_view pem = fallback_root_certificates();
    std::size_t blocks = 0;
    const auto names = common_names(pem, blocks);
    std::size_t begins = 0;
    for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
         at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
        ++begins;
    EXPECT_EQ(blocks, begins);  // every block parsed
    EXPECT_GE(blocks, 100u);
    for (const char* root :
         {"ISRG Root X1", "ISRG Root X2", "DigiCert Global Root G2", "DigiCert Global Root G3",
          "DigiCert TLS ECC P384 Root G5", "Amazon Root CA 1", "Amazon Root CA 2",
          "Amazon Root CA 3", "Amazon Root CA 4", "GTS Root R1", "GTS Root R3", "GTS Root R4",
          "Microsoft RSA Root Certificate Authority 2017", "USERTrust RSA Certification Authority",
          "Sectigo Public Server Authentication Root R46"}) {
        EXPECT_EQ(names.count(root), 1u) << root;
    }
}

}  // namespace
}  // namespace corvane::http
