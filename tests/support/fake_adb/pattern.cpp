#include "pattern.hpp"

#include <functional>

#include "scenario_error.hpp"

namespace fake_adb {

ArgPattern::ArgPattern(std::string_view text) {
    if (text == "**") {
        any_arguments_ = true;
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 == text.size())
                throw ScenarioError("pattern \"" + std::string(text) + "\" ends with a backslash");
            tokens_.push_back({Kind::literal, text[++i]});
        } else if (c == '*') {
            tokens_.push_back({Kind::any_run, 0});
        } else if (c == '?') {
            tokens_.push_back({Kind::any_one, 0});
        } else {
            tokens_.push_back({Kind::literal, c});
        }
    }
}

bool ArgPattern::matches(std::string_view argument) const {
    // The classic glob walk: on a mismatch, let the last '*' take one more character.
    std::size_t token = 0, at = 0;
    std::size_t star_token = std::string_view::npos, star_at = 0;
    while (at < argument.size()) {
        if (token < tokens_.size() && tokens_[token].kind == Kind::any_run) {
            star_token = token++;
            star_at = at;
        } else if (token < tokens_.size() && (tokens_[token].kind == Kind::any_one ||
                                              tokens_[token].literal == argument[at])) {
            ++token;
            ++at;
        } else if (star_token != std::string_view::npos) {
            token = star_token + 1;
            at = ++star_at;
        } else {
            return false;
        }
    }
    while (token < tokens_.size() && tokens_[token].kind == Kind::any_run)
        ++token;
    return token == tokens_.size();
}

ArgvPattern::ArgvPattern(const std::vector<std::string>& elements) {
    for (const auto& element : elements)
        elements_.emplace_back(element);
}

bool ArgvPattern::matches(const std::vector<std::string>& argv) const {
    // Argument lists are short; a plain recursion over "**" is enough.
    const std::function<bool(std::size_t, std::size_t)> match_from = [&](std::size_t p,
                                                                         std::size_t a) {
        if (p == elements_.size())
            return a == argv.size();
        if (elements_[p].any_arguments()) {
            for (std::size_t next = a; next <= argv.size(); ++next) {
                if (match_from(p + 1, next))
                    return true;
            }
            return false;
        }
        return a < argv.size() && elements_[p].matches(argv[a]) && match_from(p + 1, a + 1);
    };
    return match_from(0, 0);
}

}  // namespace fake_adb
