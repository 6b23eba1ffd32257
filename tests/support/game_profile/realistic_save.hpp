#pragma once
// The Mono fixtures' PlayerData (tests/fixtures/game_profile/saves/MakeSaves.cs) written record for
// record as Mono's BinaryFormatter lays it out, with `runs` RunSummary entries (about 120 bytes
// each) in its `runs` list: realistic_player_save(10) is full.dat's content. Sizes of a few MB come
// from the run count, for the benchmarks and the service tests.

#include <string>

namespace corvane::test {

// The decompressed MS-NRBF content; `runs` at least 1.
std::string realistic_player_save(int runs);

}  // namespace corvane::test
