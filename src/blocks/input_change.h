// The change of an input from the one before it, from the first number on:
// what the cores of a window of moves take.
#pragma once

#include "blocks/leading_nan.h"

namespace tavrel::standard {

// NaN inputs before the first number are warm-up, and the first number only
// becomes the previous input: next() says whether it gave a change.
class InputChange {
public:
    bool next(double x, double& change) noexcept {
        if (!started_) {
            if (any_nan(x)) return false;
            started_ = true;
            previous_ = x;
            return false;
        }
        change = x - previous_;
        previous_ = x;
        return true;
    }

    bool started() const noexcept { return started_; }

    void clear() noexcept {
        started_ = false;
        previous_ = 0.0;
    }

    // Its saved state (core/saved_state.h): whether a number has come, and the
    // previous input (+0.0 before the first).
    template <class Fields>
    void state(Fields& fields) noexcept {
        fields.flag(started_);
        fields.number(previous_);
    }

private:
    bool started_ = false;
    double previous_ = 0.0;
};

}  // namespace tavrel::standard
