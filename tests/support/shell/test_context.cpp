/*
 * Makes the application context the shell tests serve from: the ordinary one over an asset table,
 * with extra command names permitted before it is handed out as const.
 */
#include "support/shell/test_context.hpp"

#include <stdexcept>

#include "corvane_shell_fixture_assets.hpp"

namespace corvane::shell_test {

const std::vector<std::string>& test_commands() {
    static const std::vector<std::string> names = {
        "echo",       "reject",          "slow",    "emit", "channel_burst",
        "drop_reply", "drop_connection", "block_ui"};
    return names;
}

std::shared_ptr<const app_context::AppContext> make_test_context(
    const app_context::AssetTable* assets) {
    auto context = app_context::build_context(assets ? *assets : shell_fixture_assets());
    if (!context)
        throw std::runtime_error(context.error());
    // A copy, so the entries added to the same map below cannot disturb it; at() throws if
    // get_app_info has none.
    auto grants = context->permissions.at("get_app_info");
    for (const std::string& name : test_commands())
        context->permissions[name] = grants;
    context->permissions[kUnhandledCommand] = grants;
    return std::make_shared<const app_context::AppContext>(std::move(*context));
}

}  // namespace corvane::shell_test
