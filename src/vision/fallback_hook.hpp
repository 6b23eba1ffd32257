#pragma once
// The process-wide detector-fallback hook: installed once at application start (the support-report
// subsystem's automatic report), called with one record per fallback. Absent in the self check.

#include <functional>

#include "json/value.hpp"

namespace corvane::vision {

using FallbackHook = std::function<void(const json::Value& record)>;

// Keeps the first hook of the process; a later one is ignored and released. True when installed.
bool install_fallback_hook(FallbackHook hook);

// Hands the record to the installed hook; without one the record is dropped. Never called with
// the vision lock held.
void call_fallback_hook(const json::Value& record);

// Test support: remove the installed hook.
void reset_fallback_hook_for_test();

}  // namespace corvane::vision
