#pragma once
// Reads a multipart/form-data request body back into its parts, for tests of what a client sent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

struct ParsedPart {
    std::string name;
    std::optional<std::string> file_name;
    std::string content_type;  // empty when the part had none
    std::string content;

    friend bool operator==(const ParsedPart&, const ParsedPart&) = default;
};

// The boundary of a request head's "Content-Type: multipart/form-data; boundary=…", or none.
std::optional<std::string> multipart_boundary(std::string_view head);

// The parts of `body` between `boundary` lines; none when the body does not end with the closing
// boundary or a part lacks its blank line.
std::optional<std::vector<ParsedPart>> parse_multipart(std::string_view body,
                                                       std::string_view boundary);

}  // namespace corvane::test
