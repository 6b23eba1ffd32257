#pragma once
// The key rule of the daily health report: only short snake_case keys, at most 64 per object, so
// a report cannot carry free text or grow without bound through its keys.

#include "json/value.hpp"

namespace corvane::health {

// Filters one object in place (not the objects inside it; each gets its own call): keys that are
// empty, longer than 48 bytes or hold anything but 0-9, a-z and "_" go, and of the others the 64
// smallest stay. A value that is not an object is left alone.
void keep_report_key(json::Value& object);

}  // namespace corvane::health
