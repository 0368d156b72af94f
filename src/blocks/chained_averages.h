// Seeded exponential averages of one period in a chain (TA-Lib's EMA, DEMA,
// TEMA, T3, TRIX): each averages the previous one's results from its first
// one on.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <utility>

#include "blocks/seeded_average.h"
#include "core/error.h"

namespace tavrel::standard {

template <std::size_t depth>
class ChainedAverages {
public:
    // The largest period whose warm-up, depth * (period - 1), fits a size.
    static constexpr std::size_t largest_period =
        depth == 1 ? std::numeric_limits<std::size_t>::max()
                   : std::numeric_limits<std::size_t>::max() / depth + 1;

    static Expected<ChainedAverages> create(std::size_t period) noexcept {
        if (period > largest_period) return Error::capacity_overflow;
        auto average = SeededAverage::create(period);
        if (!average) return average.error();
        return ChainedAverages(*average);
    }

    // Feeds x down the chain, each average's result to the next; whether the
    // last one gave its average, the results then in `e` in chain order.
    bool next(double x, std::array<double, depth>& e) noexcept {
        double input = x;
        for (std::size_t i = 0; i < depth; ++i) {
            e[i] = averages_[i].next(input);
            if (!averages_[i].ready()) return false;
            input = e[i];
        }
        return true;
    }

    // Whether the first average has taken an input, and whether the last one
    // has given its average.
    bool started() const noexcept { return averages_[0].seen() != 0; }
    bool ready() const noexcept { return averages_[depth - 1].ready(); }

    void reset() noexcept {
        for (SeededAverage& average : averages_) average.reset();
    }

    std::size_t period() const noexcept { return averages_[0].period(); }
    std::size_t warm_up() const noexcept { return depth * (period() - 1); }

    // Its saved state (core/saved_state.h): each average's, in chain order. A
    // later average only starts once the one before it is seeded.
    template <class Fields>
    void state(Fields& fields) noexcept {
        for (SeededAverage& average : averages_) average.state(fields);
        for (std::size_t i = 1; i < depth; ++i) {
            fields.require(averages_[i].seen() == 0 || averages_[i - 1].ready(),
                           "an average started before the one it follows");
        }
    }

private:
    explicit ChainedAverages(SeededAverage average) noexcept
        : averages_([&]<std::size_t... i>(std::index_sequence<i...>) {
              return std::array{((void)i, average)...};
          }(std::make_index_sequence<depth>{})) {}

    std::array<SeededAverage, depth> averages_;
};

}  // namespace tavrel::standard
