/*
 * Turns a start's argv and working folder into one line of JSON and back; the writer shortens argv
 * to fit a size, and the reader refuses a message of the wrong shape.
 */
#include "shell/hand_over.hpp"

#include <nlohmann/json.hpp>

namespace corvane::shell {

std::string hand_over_line(const SecondInstance& self) {
    std::vector<std::string> argv = self.argv;
    while (true) {
        const nlohmann::json message = {{"argv", argv}, {"cwd", self.cwd}};
        // dump() escapes line feeds inside the texts, so the one added below is the only one in
        // the line. Without the replace handler it would throw on bytes that are not UTF-8.
        std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        line += '\n';
        // With argv empty the line is returned whatever its length, so a very long cwd cannot keep
        // the loop running.
        if (line.size() <= kMaxHandOverBytes || argv.empty())
            return line;
        argv.pop_back();
    }
}

std::optional<SecondInstance> parse_hand_over(std::string_view line) {
    const auto message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return std::nullopt;
    const auto argv = message.find("argv");
    const auto cwd = message.find("cwd");
    if (argv == message.end() || !argv->is_array() || cwd == message.end() || !cwd->is_string())
        return std::nullopt;
    SecondInstance start;
    for (const auto& arg : *argv) {
        if (!arg.is_string())
            return std::nullopt;
        start.argv.push_back(arg.get<std::string>());
    }
    start.cwd = cwd->get<std::string>();
    return start;
}

}  // namespace corvane::shell
