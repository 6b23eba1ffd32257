// The built-in workshop upgrade catalog. The "sources" addresses are placeholders: the program
// never reads them.

#include "workshop/catalog.hpp"

namespace corvane::workshop {

namespace {

// The raw string's `json` delimiter lets quotes stand unescaped; the text ends at the closing
// parenthesis followed by that delimiter and a quote. The compiler does not check the JSON: a
// missing comma or list shows up when the catalog is first used, and ends the process there. The
// three top-level lists are what the reader takes, not the equally named keys inside "sources".
constexpr std::string_view document = R"json({
  "sources": {
    "attack": "https://wiki.example.invalid/workshop/attack",
    "defense": "https://wiki.example.invalid/workshop/defense",
    "utility": "https://wiki.example.invalid/workshop/utility"
  },
  "verified_on": "2026-10-08",
  "attack": [
    "Damage",
    "Attack Speed",
    "Critical Chance",
    "Critical Factor",
    "Range",
    "Damage / Meter",
    "Multishot Chance",
    "Multishot Targets",
    "Rapid Fire Chance",
    "Rapid Fire Duration",
    "Bounce Shot Chance",
    "Bounce Shot Targets",
    "Bounce Shot Range",
    "Super Crit Chance",
    "Super Crit Mult",
    "Rend Armor Chance",
    "Rend Armor Mult"
  ],
  "defense": [
    "Health",
    "Health Regen",
    "Defense %",
    "Defense Absolute",
    "Thorn Damage",
    "Lifesteal",
    "Knockback Chance",
    "Knockback Force",
    "Orb Speed",
    "Orbs",
    "Shockwave Size",
    "Shockwave Frequency",
    "Land Mine Chance",
    "Land Mine Damage",
    "Land Mine Radius",
    "Death Defy",
    "Wall Health",
    "Wall Rebuild"
  ],
  "utility": [
    "Cash Bonus",
    "Cash / Wave",
    "Coins / Kill Bonus",
    "Coins / Wave",
    "Free Attack Upgrade",
    "Free Defense Upgrade",
    "Free Utility Upgrade",
    "Interest / Wave",
    "Recovery Amount",
    "Max Recovery",
    "Package Chance",
    "Enemy Attack Level Skip",
    "Enemy Health Level Skip"
  ]
}
)json";

}  // namespace

// The view points at a string literal, so it stays valid for the whole run and callers need not
// copy it.
std::string_view builtin_catalog_document() {
    return document;
}

}  // namespace corvane::workshop
