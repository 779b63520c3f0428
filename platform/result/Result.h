#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace platform {

// What went wrong, in words a user or a log reader can act on. `code` is for callers that
// branch on the kind of failure (each family of errors names its own codes); 0 means "other".
struct Error {
    QString message;
    int code = 0;

    bool operator==(const Error&) const = default;
};

// The one way a function that can fail says so: either its value or the error. Callers must
// look at it; an ignored failure is a compiler warning.
template<class T> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) { }
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) { }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only call these after checking ok().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only call this when !ok().
    const Error& error() const { return std::get<1>(state_); }

    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> state_;
};

// Success carries nothing: `return {};` succeeds, `return Error{...};` fails.
template<> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) { }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

} // namespace platform
