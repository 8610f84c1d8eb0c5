/*
 * Carries a success value or an error in one object, and callers test ok() before they read either
 * side. An error is first wrapped by err(), and the wrapper then converts to the Result type that
 * the function returns. The void form has no value to store, so it keeps a flag beside the error
 * instead of a variant.
 */
#pragma once
// A value or an error, for operations that report failures as values.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace errors {

// A type of its own keeps an error from being taken for a value, even where T and E are the same
// type.
template <class E>
struct Err {
    E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
    return Err<std::decay_t<E>>{std::forward<E>(e)};
}

// Result<T, E>: holds a T on success or an E on failure. Result<void, E> holds only the error.
template <class T, class E>
class Result {
public:
    using value_type = T;
    using error_type = E;

    // The is_same_v test leaves copying and moving a Result to its own constructors instead of
    // trying to build a T from it.
    template <class U = T,
              class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    template <class G>
    Result(Err<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & {
        assert(!ok());
        return std::get<1>(v_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(v_);
    }

    bool operator==(const Result&) const = default;

private:
    std::variant<T, E> v_;
};

template <class E>
class Result<void, E> {
public:
    Result() = default;
    template <class G>
    Result(Err<G> e) : e_(std::move(e.error)), failed_(true) {}

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }
    const E& error() const {
        assert(failed_);
        return e_;
    }
    bool operator==(const Result&) const = default;

private:
    // Stays E{} on success, so E must be default-constructible.
    E e_{};
    bool failed_ = false;
};

}  // namespace errors
