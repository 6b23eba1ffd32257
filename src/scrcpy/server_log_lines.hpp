#pragma once
// The server's console output cut into the lines we keep: decoded lossily (a byte that is not
// UTF-8 becomes U+FFFD and reading goes on, since a reader that stopped would let the pipe fill
// and block the server), trimmed, empty ones left out.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::scrcpy {

class ServerLogLines {
public:
    // A longer line is cut there.
    static constexpr std::size_t max_line_bytes = 64 * 1024;

    // The complete lines that `bytes` finishes, in order.
    std::vector<std::string> feed(std::string_view bytes);
    // What is left once the output ended (an unterminated last line), if it is not empty.
    std::vector<std::string> finish();

private:
    std::string partial_;
};

}  // namespace corvane::scrcpy
