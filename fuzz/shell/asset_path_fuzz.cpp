// A URL path as the http road and the scheme handler get it: percent-decoded once and looked up
// in the program's own asset table; a found entry is exactly the decoded path before its query.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvane_embedded_assets.hpp"
#include "shell/asset_response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const auto decoded = corvane::shell::percent_decode(path);
    if (decoded && decoded->find('\0') != std::string::npos)
        std::abort();
    const auto* entry = corvane::shell::find_requested_asset(corvane::embedded_assets(), path);
    if (entry != nullptr) {
        const auto before_query =
            corvane::shell::percent_decode(path.substr(0, path.find_first_of("?#")));
        if (!before_query || *before_query != entry->key)
            std::abort();
        (void)corvane::shell::content_type_for(entry->key);
    }
    return 0;
}
