/*
 * Chooses the certificate roots for a new client and builds the client with them. build_client
 * asks system_trust_roots first; when that finds neither a readable file nor a readable folder, it
 * logs the reason once and hands over the bundled PEM held in fallback_roots. That PEM is
 * process-wide state behind a mutex, filled on first use, and the test seams replace or clear it
 * there. The system store is looked up again for each build, so a later client can get other roots
 * than an earlier one.
 */
#include "http/trust.hpp"

#include <openssl/x509.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/log.hpp"
#include "http/testing.hpp"

namespace corvane::http {
namespace {

namespace fs = std::filesystem;

// A variable set to the empty string counts as set: it yields an empty path, which the readable
// checks refuse, and not the fallback.
std::string variable_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string(fallback != nullptr ? fallback : "");
}

bool readable_file(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

// A folder needs search permission (X_OK) besides read permission, since the files in it can't be
// opened by name without it.
bool readable_folder(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error) &&
           ::access(path.c_str(), R_OK | X_OK) == 0;
}

// The roots a fallback client trusts: the committed set, or what a test put in its place.
struct FallbackRoots {
    std::mutex mutex;
    std::shared_ptr<const std::string> pem;
};

FallbackRoots& fallback_roots() {
    static FallbackRoots roots;
    return roots;
}

// The returned shared pointer keeps its text alive after the lock is released, even if a test
// swaps or resets the roots meanwhile.
std::shared_ptr<const std::string> current_fallback_roots() {
    auto& roots = fallback_roots();
    std::lock_guard lock(roots.mutex);
    if (!roots.pem)
        roots.pem = std::make_shared<const std::string>(fallback_root_certificates());
    return roots.pem;
}

// The once-flag of the fallback warning, shared by every builder; a test renews it while no
// builder runs.
std::optional<std::once_flag>& trust_warning() {
    static std::optional<std::once_flag> once{std::in_place};
    return once;
}

void warn_once(const std::string& error) {
    std::call_once(*trust_warning(), [&] {
        common::logger("app_lib::http")
            ->warn("[http] system certificates unavailable ({}); using bundled roots", error);
    });
}

}  // namespace

common::Result<TrustRoots> system_trust_roots() {
    const std::string file =
        variable_or(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    const std::string dir =
        variable_or(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    TrustRoots roots;
    if (readable_file(file))
        roots.ca_file = file;
    if (readable_folder(dir))
        roots.ca_dir = dir;
    if (roots.ca_file.empty() && roots.ca_dir.empty())
        return common::fail(fmt::format("no system certificate file or folder: {}, {}", file, dir));
    return roots;
}

common::Result<HttpClient> build_client(const ClientSettings& settings, bool allow_http) {
    auto system = system_trust_roots();
    if (system)
        return detail::ClientFactory::make(settings, std::move(*system), allow_http);
    warn_once(system.error());
    TrustRoots bundled;
    bundled.bundled_pem = current_fallback_roots();
    if (bundled.bundled_pem->empty())
        return common::fail("no bundled root certificates");
    return detail::ClientFactory::make(settings, std::move(bundled), allow_http);
}

#if CORVANE_TEST_SEAMS
namespace testing {

void set_fallback_roots_for_test(std::string pem) {
    auto& roots = fallback_roots();
    std::lock_guard lock(roots.mutex);
    roots.pem = std::make_shared<const std::string>(std::move(pem));
}

void reset_fallback_roots_for_test() {
    auto& roots = fallback_roots();
    std::lock_guard lock(roots.mutex);
    roots.pem.reset();
}

void reset_trust_warning_for_test() {
    // A used once_flag can't be rearmed, so emplace destroys it and constructs a new one; a thread
    // still inside call_once would be left with the destroyed flag.
    trust_warning().emplace();
}

}  // namespace testing
#endif

}  // namespace corvane::http
