#pragma once
// A real application context over the shell's fixture pages whose permissions also allow the test
// dispatcher's commands and one allowed name that no dispatcher handles.

#include <memory>
#include <string>
#include <vector>

#include "app_context/app_context.hpp"

namespace corvane::shell_test {

// echo, reject, slow, emit, channel_burst, drop_reply, drop_connection, block_ui.
const std::vector<std::string>& test_commands();
// Allowed by the test context, handled by nobody.
inline constexpr const char* kUnhandledCommand = "never_handled";

// Over the packed fixture pages (with the real page API template) unless another table is given.
std::shared_ptr<const app_context::AppContext> make_test_context(
    const app_context::AssetTable* assets = nullptr);

}  // namespace corvane::shell_test
