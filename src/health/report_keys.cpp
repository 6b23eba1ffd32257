/*
 * Erases from a JSON object, in one pass in key order, the keys that break a fixed character and
 * length rule or come after the quota is full.
 */
#include "health/report_keys.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

namespace corvane::health {
namespace {

constexpr std::size_t kMaxKeyBytes = 48;
constexpr std::size_t kMaxKeysPerObject = 64;

bool well_formed_key(const std::string& key) {
    if (key.empty() || key.size() > kMaxKeyBytes)
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_';
    });
}

}  // namespace

void keep_report_key(json::Value& object) {
    if (!object.is_object())
        return;
    std::size_t kept = 0;
    // Object keys are in ascending order, so the kept ones are the smallest.
    for (auto it = object.begin(); it != object.end();) {
        // Malformed keys use up no place: of 70 well-formed keys the last 6 in order go, however
        // many malformed ones stand between.
        if (well_formed_key(it.key()) && kept < kMaxKeysPerObject) {
            ++kept;
            ++it;
        } else {
            it = object.erase(it);
        }
    }
}

}  // namespace corvane::health
