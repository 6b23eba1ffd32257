#pragma once
// How the update records show in test failures: their JSON text.

#include <ostream>

#include "json/value.hpp"
#include "updates/update_status.hpp"

namespace corvane::updates {

inline void PrintTo(const UpdateError& error, std::ostream* out) {
    *out << json::to_compact_text(write_update_error(error));
}
inline void PrintTo(const UpdateStatus& status, std::ostream* out) {
    *out << json::to_compact_text(write_update_status(status));
}
inline void PrintTo(UpdateStateName state, std::ostream* out) {
    *out << json::to_compact_text(update_state_name(state));
}

}  // namespace corvane::updates
