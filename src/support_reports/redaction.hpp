#pragma once
// Blanking of what a support report must not carry off the computer: credentials ("[redacted]"),
// the user's profile and application-data folders ("<appdata>") and the account name ("[user]").
// Both functions read HOME, USERPROFILE, APPDATA, LOCALAPPDATA, USER and USERNAME afresh on every
// call, never fail, and may run on several threads at once.

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace corvane::support_reports {

// NULs removed, then secrets, folder values, profile paths and account-name words replaced, in
// that order. Invalid UTF-8 in the text comes back as U+FFFD; what a pattern could not be run
// over is withheld behind "[withheld: redaction failed]" (and logged), never passed on.
std::string redact_text(std::string_view text);

// In place: strings through redact_text; a member whose ASCII-lower-cased key contains "token",
// "secret", "password" or "authorization" gets "[redacted]" whatever its value; keys never change.
void redact_json(json::Value& value);

}  // namespace corvane::support_reports
