/*
 * Takes a multipart request apart in two steps: multipart_boundary finds the boundary in the
 * request head, and parse_multipart uses it to cut the body into parts. Header names match in
 * either case, while values keep their original spelling. Framing is checked strictly: a broken
 * delimiter gives no result at all, not the parts read so far.
 */
#include "support/multipart.hpp"

#include <cctype>

namespace corvane::test {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The quoted value of `key="…"` in a Content-Disposition line.
std::optional<std::string> quoted_parameter(std::string_view line, std::string_view key) {
    // The leading "; " keeps a search for name from matching inside filename="a.png".
    const std::string wanted = "; " + std::string(key) + "=\"";
    const auto at = line.find(wanted);
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto start = at + wanted.size();
    const auto end = line.find('"', start);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(line.substr(start, end - start));
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view head) {
    const std::string lower = lowered(head);
    const auto type = lower.find("content-type: multipart/form-data;");
    if (type == std::string::npos)
        return std::nullopt;
    const auto key = lower.find("boundary=", type);
    if (key == std::string::npos)
        return std::nullopt;
    // Lowering keeps the length, so an offset found in lower fits head too; 9 is the length of
    // "boundary=". With no line break after it, the rest of head is taken.
    const auto start = key + 9;
    const auto end = head.find("\r\n", start);
    return std::string(head.substr(start, end - start));
}

std::optional<std::vector<ParsedPart>> parse_multipart(std::string_view body,
                                                       std::string_view boundary) {
    const std::string opening = "--" + std::string(boundary) + "\r\n";
    // The line break before a delimiter belongs to the delimiter, so it is cut from the content,
    // while a content's own final line break stays.
    const std::string separator = "\r\n--" + std::string(boundary);
    if (!body.starts_with(opening))
        return std::nullopt;
    std::vector<ParsedPart> parts;
    std::size_t at = opening.size();
    for (;;) {
        const auto blank = body.find("\r\n\r\n", at);
        if (blank == std::string_view::npos)
            return std::nullopt;
        ParsedPart part;
        for (std::size_t line_start = at; line_start < blank;) {
            // The last header line ends at blank itself, so line_start becomes blank + 2 and the
            // loop stops.
            auto line_end = body.find("\r\n", line_start);
            const std::string_view line = body.substr(line_start, line_end - line_start);
            const std::string lower = lowered(line);
            if (lower.starts_with("content-disposition:")) {
                part.name = quoted_parameter(line, "name").value_or("");
                part.file_name = quoted_parameter(line, "filename");
            } else if (lower.starts_with("content-type:")) {
                std::string_view value = line.substr(13);
                while (!value.empty() && value.front() == ' ')
                    value.remove_prefix(1);
                part.content_type = std::string(value);
            }
            line_start = line_end + 2;
        }
        const auto content_start = blank + 4;
        const auto end = body.find(separator, content_start);
        if (end == std::string_view::npos)
            return std::nullopt;
        part.content = std::string(body.substr(content_start, end - content_start));
        parts.push_back(std::move(part));
        const auto after = end + separator.size();
        // The closing delimiter must end the body: apart from one line break, text after it makes
        // the result none.
        if (body.substr(after) == "--\r\n" || body.substr(after) == "--")
            return parts;
        if (body.substr(after, 2) != "\r\n")
            return std::nullopt;
        at = after + 2;
    }
}

}  // namespace corvane::test
