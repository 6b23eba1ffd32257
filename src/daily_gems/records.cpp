/*
 * Turns a store screen record into one JSON object, one writer call per field and in a fixed
 * order. Optional fields go through the opt writers and the plain flags through the bool writer.
 */
#include "daily_gems/records.hpp"

#include "json/bounds_fields.hpp"
#include "json/field_writers.hpp"
#include "json/target_fields.hpp"

namespace corvane::daily_gems {

// The list is written by hand: a field added to the record reaches the JSON only when a line is
// added here, and renaming a key changes what readers of the JSON must look up.
json::Value store_screen_json(const StoreScreen& screen) {
    json::Value object = json::Value::object();
    json::ser_field_opt_target(object, "cart", screen.cart);
    json::write_json_field_bool(object, "notification", screen.notification);
    json::write_json_field_bool(object, "in_store", screen.in_store);
    json::ser_field_opt_target(object, "free_offer", screen.free_offer);
    json::ser_field_opt_target(object, "reward_claim", screen.reward_claim);
    json::ser_field_opt_target(object, "return_to_game", screen.return_to_game);
    json::write_json_field_bool(object, "unavailable", screen.unavailable);
    json::write_json_field_opt_i64(object, "gem_amount", screen.gem_amount);
    json::write_json_field_opt_u64(object, "available_in_secs", screen.available_in_secs);
    json::ser_field_opt_target(object, "website", screen.website);
    json::write_json_field_opt_u64(object, "website_available_in_secs",
                                   screen.website_available_in_secs);
    json::ser_field_opt_bounds(object, "store_viewport", screen.store_viewport);
    json::write_json_field_opt_u64(object, "store_layout", screen.store_layout);
    return object;
}

}  // namespace corvane::daily_gems
