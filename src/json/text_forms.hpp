#pragma once
// The text forms of numbers and strings that every JSON writer of json/ shares.

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace corvane::json {

// The shortest decimal text that reads back to the same double, with ".0" added when it has
// neither "." nor an exponent; "null" when the double is not finite.
void append_double_text(std::string& out, double number);
std::string double_text(double number);

// The string in double quotes with the JSON escapes; ill-formed UTF-8 is written as utf8_lossy
// makes it.
void append_string_text(std::string& out, std::string_view text);

// A number value in plain decimal or as append_double_text writes it (any nlohmann tag).
void append_number_text(std::string& out, const Value& number);

}  // namespace corvane::json
