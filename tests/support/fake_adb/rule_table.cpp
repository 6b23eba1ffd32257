#include "rule_table.hpp"

#include <set>

#include "scenario_error.hpp"

namespace fake_adb {

namespace {

Rule parse_rule(const nlohmann::json& value, std::size_t index, const std::filesystem::path& dir) {
    const std::string where = "rules[" + std::to_string(index) + "]";
    expect_object(value, where);
    for (const auto& [key, member] : value.items()) {
        if (key != "id" && key != "argv" && key != "stdin" && key != "sequence" && key != "after" &&
            !is_answer_key(key)) {
            throw ScenarioError(where + ": unknown key \"" + key + "\"");
        }
    }
    Rule rule;
    rule.id = value.contains("id") ? expect_string(value.at("id"), where + ".id")
                                   : "rule-" + std::to_string(index);

    if (!value.contains("argv") || !value.at("argv").is_array()) {
        throw ScenarioError(where + ".argv must be a list of patterns");
    }
    std::vector<std::string> patterns;
    for (const auto& element : value.at("argv"))
        patterns.push_back(expect_string(element, where + ".argv[]"));
    rule.argv = ArgvPattern(patterns);

    if (value.contains("stdin"))
        rule.input = expect_string(value.at("stdin"), where + ".stdin");

    if (value.contains("sequence")) {
        for (const auto& [key, member] : value.items()) {
            if (is_answer_key(key)) {
                throw ScenarioError(where + ": \"" + key +
                                    "\" beside \"sequence\" (put it in the sequence's answers)");
            }
        }
        const auto& sequence = value.at("sequence");
        if (!sequence.is_array() || sequence.empty())
            throw ScenarioError(where + ".sequence must be a non-empty list");
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            const std::string step_where = where + ".sequence[" + std::to_string(i) + "]";
            expect_object(sequence[i], step_where);
            for (const auto& [key, member] : sequence[i].items()) {
                if (!is_answer_key(key))
                    throw ScenarioError(step_where + ": unknown key \"" + key + "\"");
            }
            rule.answers.push_back(parse_answer(sequence[i], dir, step_where));
        }
        rule.is_sequence = true;
        if (value.contains("after")) {
            const auto after = expect_string(value.at("after"), where + ".after");
            if (after == "repeat_last") {
                rule.after = AfterSequence::repeat_last;
            } else if (after == "cycle") {
                rule.after = AfterSequence::cycle;
            } else if (after == "no_rule") {
                rule.after = AfterSequence::no_rule;
            } else {
                throw ScenarioError(where +
                                    ".after must be \"repeat_last\", \"cycle\" or \"no_rule\"");
            }
        }
    } else {
        if (value.contains("after"))
            throw ScenarioError(where + ": \"after\" without \"sequence\"");
        rule.answers.push_back(parse_answer(value, dir, where));
    }
    return rule;
}

class RuleTable final : public Handler {
public:
    explicit RuleTable(std::vector<Rule> rules) : rules_(std::move(rules)) {}

    std::string state_section() const override { return "rules"; }

    std::optional<Reply> handle(const Call& call, nlohmann::json& state) override {
        for (const auto& rule : rules_) {
            if (!rule.argv.matches(call.argv))
                continue;
            if (rule.input && *rule.input != call.input)
                continue;
            Reply reply;
            reply.rule = rule.id;
            const Answer* answer = &rule.answers.front();
            if (rule.is_sequence) {
                auto& counter = state["counters"][rule.id];
                const auto count =
                    counter.is_number_unsigned() ? counter.get<std::size_t>() : std::size_t{0};
                const auto step = sequence_step(count, rule.answers.size(), rule.after);
                if (!step)
                    continue;
                counter = count + 1;
                reply.step = *step;
                answer = &rule.answers[*step];
            }
            std::optional<std::filesystem::path> kept;
            if (answer->keep_file_arg) {
                kept = kept_file_path(call.files->kept_files, call.number, call.argv,
                                      *answer->keep_file_arg);
                reply.journal_extra["kept_file"] = kept->string();
            }
            reply.respond = [answer, argv = call.argv, kept] {
                return perform_answer(*answer, argv, kept);
            };
            return reply;
        }
        return std::nullopt;
    }

private:
    std::vector<Rule> rules_;
};

}  // namespace

std::vector<Rule> parse_rules(const nlohmann::json& value, const std::filesystem::path& dir) {
    if (!value.is_array())
        throw ScenarioError("\"rules\" must be a list");
    std::vector<Rule> rules;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < value.size(); ++i) {
        rules.push_back(parse_rule(value[i], i, dir));
        if (!ids.insert(rules.back().id).second) {
            throw ScenarioError("rules[" + std::to_string(i) + "]: duplicate id \"" +
                                rules.back().id + "\"");
        }
    }
    return rules;
}

std::optional<std::size_t> sequence_step(std::size_t count, std::size_t length,
                                         AfterSequence after) {
    if (count < length)
        return count;
    switch (after) {
        case AfterSequence::repeat_last:
            return length - 1;
        case AfterSequence::cycle:
            return count % length;
        case AfterSequence::no_rule:
            return std::nullopt;
    }
    return std::nullopt;
}

std::unique_ptr<Handler> make_rule_table(std::vector<Rule> rules) {
    return std::make_unique<RuleTable>(std::move(rules));
}

}  // namespace fake_adb
