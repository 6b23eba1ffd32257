#include "adb/crlf_repair.hpp"

namespace corvane::adb {

std::string crlf_to_lf(std::string_view bytes) {
    // Copies whole runs between pairs: screen captures pass several megabytes through here.
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t cr = bytes.find("\r\n", at);
        if (cr == std::string_view::npos) {
            out.append(bytes.substr(at));
            break;
        }
        out.append(bytes.substr(at, cr - at));
        at = cr + 1;  // the line feed is copied with the next run
    }
    return out;
}

}  // namespace corvane::adb
