#include "common/panic_message.hpp"

namespace corvane::common {

std::string panic_message(const std::exception_ptr& payload) {
    if (!payload)
        return "unknown panic";
    try {
        std::rethrow_exception(payload);
    } catch (const std::exception& error) {
        return error.what();
    } catch (const char* text) {
        return text != nullptr ? std::string(text) : std::string("unknown panic");
    } catch (const std::string& text) {
        return text;
    } catch (...) {
        return "unknown panic";
    }
}

}  // namespace corvane::common
