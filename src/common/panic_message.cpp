/*
 * Recovers the text of a stored exception by rethrowing it and sorting it by type in the catch
 * clauses.
 */
#include "common/panic_message.hpp"

namespace corvane::common {

std::string panic_message(const std::exception_ptr& payload, std::string_view other) {
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!payload)
        return std::string(other);
    try {
        std::rethrow_exception(payload);
    } catch (const std::exception& error) {
        return error.what();
    } catch (const char* text) {
        return text != nullptr ? std::string(text) : std::string(other);
    } catch (const std::string& text) {
        return text;
    } catch (...) {
        return std::string(other);
    }
}

}  // namespace corvane::common
