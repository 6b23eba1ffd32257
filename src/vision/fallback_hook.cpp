#include "vision/fallback_hook.hpp"

#include <memory>
#include <mutex>

namespace corvane::vision {
namespace {

struct HookSlot {
    std::mutex mutex;
    std::shared_ptr<const FallbackHook> hook;
};

HookSlot& slot() {
    static HookSlot hook_slot;
    return hook_slot;
}

}  // namespace

bool install_fallback_hook(FallbackHook hook) {
    std::lock_guard lock(slot().mutex);
    if (slot().hook || !hook) {
        return false;  // `hook` is released on return
    }
    slot().hook = std::make_shared<const FallbackHook>(std::move(hook));
    return true;
}

void call_fallback_hook(const json::Value& record) {
    std::shared_ptr<const FallbackHook> hook;
    {
        std::lock_guard lock(slot().mutex);
        hook = slot().hook;
    }
    // Called outside the slot's lock: the hook only starts the report's own thread.
    if (hook) {
        (*hook)(record);
    }
}

void reset_fallback_hook_for_test() {
    std::lock_guard lock(slot().mutex);
    slot().hook.reset();
}

}  // namespace corvane::vision
