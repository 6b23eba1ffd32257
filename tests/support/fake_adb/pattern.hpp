#pragma once
// Argument-list patterns. Each element matches one whole argument: '*' any run of characters
// (none included), '?' one character, '\' makes the next character literal. An element that is
// exactly "**" matches any number of whole arguments. The whole list must match.

#include <string>
#include <string_view>
#include <vector>

namespace fake_adb {

class ArgPattern {
public:
    // Throws ScenarioError for a pattern that ends in a lone backslash.
    explicit ArgPattern(std::string_view text);

    bool any_arguments() const { return any_arguments_; }
    bool matches(std::string_view argument) const;

private:
    enum class Kind { literal, any_run, any_one };
    struct Token {
        Kind kind;
        char literal;
    };
    bool any_arguments_ = false;
    std::vector<Token> tokens_;
};

class ArgvPattern {
public:
    ArgvPattern() = default;
    explicit ArgvPattern(const std::vector<std::string>& elements);

    bool matches(const std::vector<std::string>& argv) const;

private:
    std::vector<ArgPattern> elements_;
};

}  // namespace fake_adb
