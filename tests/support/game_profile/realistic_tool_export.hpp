#pragma once
// realistic_player_save's content as a tool export, by the rules of the Mono generator's twin
// (tests/fixtures/game_profile/exports/README.md): the save's fields with their first letter
// capitalised, arrays as JSON arrays, class objects as plain objects with lower-case keys, dates as
// RFC 3339 UTC text, ExportVersion 3. Its size comes from the `runs` RunSummary entries, written
// as the member `Runs` (about 260 bytes each), which the reader drops like any unknown member.

#include <string>

namespace corvane::test {

// The export's text; `runs` at least 1.
std::string realistic_tool_export(int runs);

}  // namespace corvane::test
