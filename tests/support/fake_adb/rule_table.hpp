#pragma once
// The scenario's "rules": argument patterns with their answers, tried in file order.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "answer.hpp"
#include "handler.hpp"
#include "pattern.hpp"

namespace fake_adb {

enum class AfterSequence { repeat_last, cycle, no_rule };

struct Rule {
    std::string id;
    ArgvPattern argv;
    std::optional<std::string> input;  // matches only this exact stdin
    std::vector<Answer> answers;       // one, or the sequence
    bool is_sequence = false;
    AfterSequence after = AfterSequence::repeat_last;
};

std::vector<Rule> parse_rules(const nlohmann::json& value, const std::filesystem::path& dir);

// Which answer a sequence gives on its call number `count` (0 for the first), or none when an
// exhausted no_rule sequence lets the call pass.
std::optional<std::size_t> sequence_step(std::size_t count, std::size_t length,
                                         AfterSequence after);

std::unique_ptr<Handler> make_rule_table(std::vector<Rule> rules);

}  // namespace fake_adb
