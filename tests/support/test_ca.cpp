/*
 * Builds throwaway certificates by running the openssl program inside a temporary folder. The
 * constructor does all the work in a fixed order: the config and database files come first, then
 * two self-signed CAs, then for each server a key and request that one of the CAs signs. The
 * accessors afterwards only join file names to that folder, so the names used in the constructor
 * must match the ones the header passes to identity(). A command that fails throws out of the
 * constructor, so a finished object has had every command succeed.
 */
#include "support/test_ca.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// One config serves three commands: `req` starts at [req], signing picks one of the _ext sections
// by name, and `openssl ca` follows [ca] to [test_ca]. The CN under [dn] gives way to each
// command's -subj. The relative paths in [test_ca] hold only while openssl runs in the folder
// itself.
constexpr const char* kConfig = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
authorityKeyIdentifier = keyid
[wrong_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong.invalid
authorityKeyIdentifier = keyid
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
)";

// Runs `openssl` with `arguments` in `folder`, its output discarded; throws unless it exits 0.
void openssl(const fs::path& folder, std::vector<std::string> arguments) {
    // This must come before the pointers are taken, because the insertion moves the strings.
    arguments.insert(arguments.begin(), "openssl");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child changes folder, so the test process keeps its own working directory.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawnp(&child, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: `child` is valid only after a successful spawn, and `status` only after
    // waitpid returns that child. Death by a signal counts as failure too.
    if (started != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& argument : arguments)
            line += argument + " ";
        throw std::runtime_error("TestCa: failed: " + line);
    }
}

// A P-256 key and a signing request for `name`.
void key_and_request(const fs::path& folder, const std::string& name, const std::string& cn) {
    openssl(folder, {"req", "-new", "-config", "openssl.cnf", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:P-256", "-nodes", "-keyout", name + ".key", "-out",
                     name + ".csr", "-subj", "/CN=" + cn});
}

void self_signed_ca(const fs::path& folder, const std::string& name, const std::string& cn) {
    openssl(folder, {"req", "-x509", "-config", "openssl.cnf", "-extensions", "ca_ext", "-newkey",
                     "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                     name + ".key", "-out", name + ".pem", "-days", "30", "-subj", "/CN=" + cn});
}

// Needs the request and the CA's .pem and .key files to exist already. The extensions come from
// the named config section, not from the request.
void sign(const fs::path& folder, const std::string& name, const std::string& ca,
          const std::string& extensions) {
    openssl(folder, {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey",
                     ca + ".key", "-CAcreateserial", "-days", "30", "-extfile", "openssl.cnf",
                     "-extensions", extensions, "-out", name + ".pem"});
}

}  // namespace

TestCa::TestCa() {
    const fs::path& folder = dir_.path();
    dir_.write("openssl.cnf", kConfig);
    dir_.write("index.txt", "");
    dir_.write("serial", "1000\n");
    fs::create_directories(folder / "issued");
    self_signed_ca(folder, "ca", "Corvane Test CA");
    self_signed_ca(folder, "other-ca", "Unrelated Test CA");

    key_and_request(folder, "server", "127.0.0.1");
    sign(folder, "server", "ca", "server_ext");
    key_and_request(folder, "unrelated", "127.0.0.1");
    sign(folder, "unrelated", "other-ca", "server_ext");
    key_and_request(folder, "wrong", "wrong.invalid");
    sign(folder, "wrong", "ca", "wrong_ext");
    // `openssl ca` is the one that takes explicit dates.
    key_and_request(folder, "expired", "127.0.0.1");
    // Both dates lie in the past, so the certificate is expired from the start, while its names
    // and its signer match those of "server".
    openssl(folder,
            {"ca",         "-batch",          "-config",     "openssl.cnf", "-cert",
             "ca.pem",     "-keyfile",        "ca.key",      "-in",         "expired.csr",
             "-out",       "expired.pem",     "-notext",     "-startdate",  "20200101000000Z",
             "-enddate",   "20200131000000Z", "-extensions", "server_ext",  "-extfile",
             "openssl.cnf"});

    fs::create_directories(rehashed_folder());
    // The CA is copied alone into this folder, so rehash links neither the other CA nor a server
    // certificate.
    fs::copy_file(ca_file(), rehashed_folder() / "test-ca.pem");
    openssl(folder, {"rehash", rehashed_folder().string()});
}

std::string TestCa::ca_pem() const {
    return read_file(ca_file());
}

TlsIdentity TestCa::identity(const std::string& name) const {
    return TlsIdentity{(dir_ / (name + ".pem")).string(), (dir_ / (name + ".key")).string()};
}

}  // namespace corvane::test
