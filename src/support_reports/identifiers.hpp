#pragma once
// A second pass over the texts a support report takes from the computer: the device serials, e-mail
// addresses and IPv4 addresses that would name the user's device, account or network. What the user
// typed and sees before sending (the description, the contact address, the report's own device
// fields) does not go through it.

#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace corvane::support_reports {

struct IdentifierRules {
    // The configured and the resolved serial; one shorter than 4 bytes is ignored, as it would
    // blank ordinary words.
    std::vector<std::string> serials;
};

// Serials (exact text) → "[device]", then e-mail addresses → "[email]", then IPv4 addresses with
// an optional port → "[ip]".
std::string redact_identifiers(std::string_view text, const IdentifierRules& rules);

// In place: every string value at any depth through redact_identifiers; keys never change.
void redact_identifiers_json(json::Value& value, const IdentifierRules& rules);

}  // namespace corvane::support_reports
