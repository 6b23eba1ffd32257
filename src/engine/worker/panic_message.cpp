/*
 * Turns a caught exception of any type into text by rethrowing it and letting the handlers sort
 * it.
 */
#include "engine/worker/panic_message.hpp"

namespace corvane::engine::worker {

std::string panic_message(const std::exception_ptr& failure) {
    // std::rethrow_exception requires a non-null pointer.
    if (!failure)
        return "unknown panic";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const char* text) {
        // A std::string must not be built from a null pointer.
        return text != nullptr ? std::string(text) : std::string("unknown panic");
    } catch (const std::string& text) {
        return text;
    } catch (...) {
        return "unknown panic";
    }
}

}  // namespace corvane::engine::worker
