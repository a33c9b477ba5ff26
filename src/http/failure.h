// Failures as values: a message text, exactly as the peer, log or console shows it.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace quillet {

struct Failure {
    std::string message;
    bool operator==(Failure const&) const = default;
};

// A T or a Failure; shaped like std::expected, which g++ 12 only has in C++23.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    explicit operator bool() const { return state_.index() == 0; }
    bool hasValue() const { return state_.index() == 0; }

    T& value() & {
        assert(hasValue() && "value() of a failed result");
        return std::get<0>(state_);
    }
    T const& value() const& {
        assert(hasValue() && "value() of a failed result");
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(hasValue() && "value() of a failed result");
        return std::get<0>(std::move(state_));
    }
    Failure const& failure() const {
        assert(!hasValue() && "failure() of a successful result");
        return std::get<1>(state_);
    }

private:
    std::variant<T, Failure> state_;
};

// The outcome of an operation that yields nothing but may fail.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}

    explicit operator bool() const { return !failed_; }
    bool hasValue() const { return !failed_; }
    Failure const& failure() const {
        assert(failed_ && "failure() of a successful result");
        return failure_;
    }

private:
    Failure failure_;
    bool failed_ = false;
};

}  // namespace quillet
