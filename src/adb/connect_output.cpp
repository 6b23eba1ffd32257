/*
 * Keeps the non-empty ones of two output texts, stdout first; the result points into the caller's
 * buffers, which must outlive it.
 */
#include "adb/connect_output.hpp"

namespace corvane::adb {

std::vector<std::string_view> nonempty_outputs(std::string_view stdout_text,
                                               std::string_view stderr_text) {
    std::vector<std::string_view> texts;
    for (const auto text : {stdout_text, stderr_text}) {
        if (!text.empty())
            texts.push_back(text);
    }
    return texts;
}

}  // namespace corvane::adb
