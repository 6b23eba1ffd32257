#pragma once
// Errors are values: a Result holds either the value or an error (by default a user-readable text).
// The shape follows std::expected so call sites read the same once the project moves to C++23.
//
// The common unit holds what every unit shares (results, locks, clocks, logging, text, Unicode and
// time helpers, ids, SHA-256, the one health sink, the one-step file replacement, the process's
// work pool); it sits on spdlog, fmt, ICU, nlohmann-json, libcrypto and oneTBB alone.

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane::common {

template <class E>
class Unexpected {
public:
    explicit Unexpected(E error) : error_(std::move(error)) {}
    const E& error() const& { return error_; }
    E& error() & { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

// The common case: an error that is a text for the user.
inline Unexpected<std::string> fail(std::string text) {
    return Unexpected<std::string>(std::move(text));
}

// Reading the value of an error result (or the error of a value) is a programming fault.
class BadResultAccess : public std::logic_error {
public:
    BadResultAccess() : std::logic_error("bad Result access") {}
};

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    template <class U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>) Result(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class G>
    requires std::is_constructible_v<E, const G&> Result(const Unexpected<G>& error)
        : state_(std::in_place_index<1>, error.error()) {}
    template <class G>
    requires std::is_constructible_v<E, G&&> Result(Unexpected<G>&& error)
        : state_(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & {
        check_value();
        return std::get<0>(state_);
    }
    const T& value() const& {
        check_value();
        return std::get<0>(state_);
    }
    T&& value() && {
        check_value();
        return std::get<0>(std::move(state_));
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& {
        check_error();
        return std::get<1>(state_);
    }
    E& error() & {
        check_error();
        return std::get<1>(state_);
    }
    E&& error() && {
        check_error();
        return std::get<1>(std::move(state_));
    }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T value_or(U&& fallback) && {
        return has_value() ? std::get<0>(std::move(state_))
                           : static_cast<T>(std::forward<U>(fallback));
    }

private:
    void check_value() const {
        if (!has_value())
            throw BadResultAccess();
    }
    void check_error() const {
        if (has_value())
            throw BadResultAccess();
    }

    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G>
    requires std::is_constructible_v<E, const G&> Result(const Unexpected<G>& error)
        : error_(std::in_place, error.error()) {}
    template <class G>
    requires std::is_constructible_v<E, G&&> Result(Unexpected<G>&& error)
        : error_(std::in_place, std::move(error).error()) {}

    bool has_value() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const {
        if (!has_value())
            throw BadResultAccess();
    }
    const E& error() const& {
        if (has_value())
            throw BadResultAccess();
        return *error_;
    }
    E&& error() && {
        if (has_value())
            throw BadResultAccess();
        return std::move(*error_);
    }

private:
    std::optional<E> error_;
};

}  // namespace corvane::common
