#pragma once
// Certificates for the TLS tests, made when the test runs with the `openssl` program in a folder of
// their own: a test CA, and servers' certificates that a client trusting only that CA must accept
// or refuse. Nothing here is committed or trusted by anything but the test that made it.

#include <filesystem>
#include <string>

#include "support/local_http_server.hpp"
#include "support/temp_dir.hpp"

namespace corvane::test {

class TestCa {
public:
    TestCa();  // throws when a certificate cannot be made
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // The test CA's certificate (PEM), for SSL_CERT_FILE or a bundle.
    std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
    std::string ca_pem() const;
    // A folder that holds only the CA's certificate under its OpenSSL hash name, for SSL_CERT_DIR.
    std::filesystem::path rehashed_folder() const { return dir_ / "hashed"; }

    // For IP 127.0.0.1 and DNS localhost, signed by the test CA.
    TlsIdentity server() const { return identity("server"); }
    // The same names, signed by a second CA that nothing trusts.
    TlsIdentity unrelated() const { return identity("unrelated"); }
    // For "wrong.invalid" only, signed by the test CA.
    TlsIdentity wrong_host() const { return identity("wrong"); }
    // For 127.0.0.1, signed by the test CA, valid only in January 2020.
    TlsIdentity expired() const { return identity("expired"); }

private:
    TlsIdentity identity(const std::string& name) const;
    TempDir dir_;
};

}  // namespace corvane::test
