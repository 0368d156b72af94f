// A window's lowest and highest input, or where they came (TA-Lib's MINMAX,
// MINMAXINDEX, MAXINDEX and MININDEX): one class template, a monotonic queue
// per extreme and what it reports of each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "blocks/leading_nan.h"
#include "blocks/monotonic_window.h"
#include "core/description.h"

namespace tavrel::standard {

// What a window reports of its extreme: the extreme itself.
struct ExtremeValue {
    // next() asks for this only once the window is full and holds no NaN, so neither case is
    // handled here.
    template <class Window>
    double of(const Window& window) const noexcept {
        return window.extreme();
    }
    // Skipped inputs do not change a value, so these hooks do nothing; they are here because
    // WindowExtremes calls the same set on whichever report it has.
    void skip() noexcept {}
    void clear() noexcept {}
    template <class Fields>
    void state(Fields&) noexcept {}
};

// The extreme's index among every input since the first (or since reset()),
// NaN inputs before the first number included, as TA-Lib counts over the
// array it is given.
struct ExtremeIndex {
    // The newest pushed input has index pushes() - 1; taking off the extreme's age gives its place
    // among the pushed ones, and leading shifts that past the skipped ones. After NaN, NaN, 5, 9,
    // 7 with period 3 the maximum has leading 2, pushes 3 and age 1, so 2 + (3 - 1 - 1) = 3, the
    // place of the 9 counted from 0.
    template <class Window>
    double of(const Window& window) const noexcept {
        // The sum is done in unsigned integers and converted last. It needs at least one push, or
        // the subtraction would wrap; next() calls it only after pushing.
        return static_cast<double>(leading + (window.pushes() - 1 - window.age()));
    }
    // Runs once for a skipped input, however many queues there are, because they share one report.
    void skip() noexcept { ++leading; }
    void clear() noexcept { leading = 0; }
    template <class Fields>
    void state(Fields& fields) noexcept {
        // Skipped inputs reach no queue, so this count could not be worked out again from the
        // queues' own state.
        fields.integer(leading);
    }

    std::uint64_t leading = 0;  // NaN inputs before the first number
};

// Its definition is each class's description, below. Each Order is a queue's
// (std::less: the lowest), and next() gives one result per queue, in order.
template <class Report, class... Orders>
class WindowExtremes {
public:
    using Result =
        std::conditional_t<sizeof...(Orders) == 1, double, std::array<double, sizeof...(Orders)>>;

    // Starts the recursion with no queues made; create_from() adds them one at a time.
    static Expected<WindowExtremes> create(std::size_t period) noexcept {
        return create_from(period);
    }

    // An input takes one of three ways: a NaN before the first number is only counted, an input
    // that leaves the window short is pushed but gives NaN, and from then on each queue reports.
    // With period 3 and inputs NaN, 4, 6, 5, the first three results are NaN and the fourth is the
    // first that can be a number.
    Result next(double x) noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // The first queue answers for all of them, since every push goes to each queue and their
        // counts stay equal.
        auto& first = std::get<0>(windows_);
        // Only a NaN ahead of the first push is skipped. A later one is pushed, takes a place in
        // the window and makes the results NaN until it has left.
        if (first.pushes() == 0 && any_nan(x)) {
            report_.skip();
            return warming_up();
        }
        // The input must go into the queues before the test for a full window, as it is itself
        // part of the window: with period 1 the first number already gives a result.
        std::apply([x](auto&... window) { (window.push(x), ...); }, windows_);
        if (first.pushes() < first.period()) return warming_up();
        return std::apply(
            [this](const auto&... window) {
                // The NaN test comes before the report, so a report never has to order a NaN. The
                // braces make a plain double from one queue and an array in the order of Orders
                // from several.
                return Result{(window.has_nan() ? nan : report_.of(window))...};
            },
            windows_);
    }

    // Both parts have to be cleared: with leading left over, the indices after a reset would start
    // from the old count of skipped inputs instead of 0.
    void reset() noexcept {
        std::apply([](auto&... window) { (window.clear(), ...); }, windows_);
        report_.clear();
    }

    std::size_t period() const noexcept { return std::get<0>(windows_).period(); }
    // One less than the period, because the newest input belongs to its own window.
    std::size_t lookback() const noexcept { return period() - 1; }

    auto parameters() const noexcept { return std::tuple{period()}; }
    // Every queue takes every input.
    template <class Fields>
    void state(Fields& fields) noexcept {
        // The report goes first and the queues follow in the order of Orders, the layout that the
        // descriptions' saved texts give. Changing the order here changes the saved form.
        report_.state(fields);
        std::apply([&](auto&... window) { (window.state(fields), ...); }, windows_);
        const std::uint64_t pushes = std::get<0>(windows_).pushes();
        // next() reads the count from the first queue alone, so a second queue with another count
        // could report from a window not yet full, or give an index from a different count. With a
        // single queue the check holds by itself.
        fields.require(
            std::apply(
                [pushes](const auto&... window) { return (... && (window.pushes() == pushes)); },
                windows_),
            "the windows disagree on the inputs seen");
    }

private:
    using Windows = std::tuple<MonotonicWindow<Orders>...>;

    explicit WindowExtremes(Windows windows) noexcept : windows_(std::move(windows)) {}

    // The queues made so far, then the next one's, until there is one per Order.
    template <class... Made>
    static Expected<WindowExtremes> create_from(std::size_t period,
                                                MonotonicWindow<Made>&&... made) noexcept {
        // Each call makes one more queue and passes on those before it. For RollingExtremes, Made
        // is empty, then less, then less and greater; at that point the sizes match and the object
        // is built.
        if constexpr (sizeof...(Made) == sizeof...(Orders)) {
            return WindowExtremes(Windows{std::move(made)...});
        } else {
            using Order = std::tuple_element_t<sizeof...(Made), std::tuple<Orders...>>;
            auto window = MonotonicWindow<Order>::create(period);
            // The first queue that fails ends the recursion with its error, and those already made
            // are destroyed as the calls return.
            if (!window) return window.error();
            // The new Order is added at the end of Made, and its queue at the end of the
            // arguments, so the finished tuple has the same order as Orders, and so as the
            // results.
            return create_from<Made..., Order>(period, std::move(made)..., std::move(*window));
        }
    }

    static Result warming_up() noexcept {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // The choice has to be made at compile time, since a double has no fill().
        if constexpr (std::is_same_v<Result, double>) {
            return nan;
        } else {
            // The array's elements hold no values until fill() sets them, so nothing may read them
            // in between.
            Result all;
            all.fill(nan);
            return all;
        }
    }

    Windows windows_;
    Report report_;
};

using RollingMaximumIndex = WindowExtremes<ExtremeIndex, std::greater<double>>;
using RollingMinimumIndex = WindowExtremes<ExtremeIndex, std::less<double>>;
using RollingExtremes = WindowExtremes<ExtremeValue, std::less<double>, std::greater<double>>;
using RollingExtremeIndices = WindowExtremes<ExtremeIndex, std::less<double>, std::greater<double>>;

}  // namespace tavrel::standard

namespace tavrel {

// What the four share: TA-Lib's default period, which sizes their queues.
struct WindowExtremesDescription {
    static constexpr bool windowed = true;
    static constexpr std::tuple defaults{std::size_t{30}};
};

// What the index classes say of their count.
#define TAVREL_EXTREME_INDEX_TEXT                                               \
    "An index counts every input since the first one after construction or\n"   \
    "reset() (0 for the first), NaN inputs before the first number included,\n" \
    "as TA-Lib counts over the array it is given: reset() starts the count\n"   \
    "again, and a restored snapshot goes on with the count it saved. It is\n"   \
    "exact as a float up to 2**53 inputs.\n"

template <>
struct Description<standard::RollingMaximumIndex> : Named<"RollingMaximumIndex", "period">,
                                                    WindowExtremesDescription {
    static constexpr const char* summary =
        "Rolling maximum's index, TA-Lib's MAXINDEX: where the highest of the last period "
        "inputs came, counted in inputs since the first.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before; lookback
period - 1):
    the index of max(window) among the inputs, the newest of equal ones
)text" TAVREL_EXTREME_INDEX_TEXT
        R"text(NaN while a NaN is in the window; infinities are ordered as numbers.
Inputs of NaN before the first number are warm-up.)text";
    static constexpr const char* talib = "MAXINDEX";
    static constexpr Request request{
        .name = "maxindex",
        .text = "index of the highest of period inputs, since the first (TA-Lib's MAXINDEX)",
        .pane = &panes::index,
    };
    // The count comes first because WindowExtremes::state() saves its report before its queues.
    static constexpr const char* saved = "the count of leading NaN inputs; the maxima's queue";
};

template <>
struct Description<standard::RollingMinimumIndex> : Named<"RollingMinimumIndex", "period">,
                                                    WindowExtremesDescription {
    static constexpr const char* summary =
        "Rolling minimum's index, TA-Lib's MININDEX: where the lowest of the last period "
        "inputs came, counted in inputs since the first.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before; lookback
period - 1):
    the index of min(window) among the inputs, the newest of equal ones
)text" TAVREL_EXTREME_INDEX_TEXT
        R"text(NaN while a NaN is in the window; infinities are ordered as numbers.
Inputs of NaN before the first number are warm-up.)text";
    static constexpr const char* talib = "MININDEX";
    static constexpr Request request{
        .name = "minindex",
        .text = "index of the lowest of period inputs, since the first (TA-Lib's MININDEX)",
        .pane = &panes::index,
    };
    static constexpr const char* saved = "the count of leading NaN inputs; the minima's queue";
};

// The names in Gives must follow the Orders of RollingExtremes, std::less and then std::greater:
// the first result is the lowest.
template <>
struct Description<standard::RollingExtremes>
    : Named<"RollingExtremes", "period">, Gives<"min", "max">, WindowExtremesDescription {
    static constexpr const char* summary =
        "Rolling extremes, TA-Lib's MINMAX: (min, max), the lowest and the highest of the "
        "last period inputs.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before; lookback
period - 1):
    return min(window), max(window)
Both are NaN while a NaN is in the window; infinities are ordered as
numbers. Inputs of NaN before the first number are warm-up. reset()
forgets every input; the period stays.)text";
    static constexpr const char* talib = "MINMAX";
    static constexpr Request request{
        .name = "minmax",
        .text = "lowest and highest of period inputs (TA-Lib's MINMAX)",
        .style = Style::band,
    };
    // No count of leading NaN inputs is listed, because ExtremeValue saves nothing.
    static constexpr const char* saved = "the minima's queue, then the maxima's";
};

// As in RollingExtremes the lowest comes first, so the two results line up with min_index and
// max_index.
template <>
struct Description<standard::RollingExtremeIndices> : Named<"RollingExtremeIndices", "period">,
                                                      Gives<"min_index", "max_index">,
                                                      WindowExtremesDescription {
    static constexpr const char* summary =
        "Rolling extremes' indices, TA-Lib's MINMAXINDEX: (min_index, max_index), where the "
        "lowest and the highest of the last period inputs came, counted in inputs since the "
        "first.";
    static constexpr const char* definition =
        R"text(Equivalent to, once `period` inputs have come (NaN before; lookback
period - 1):
    return the index of min(window), the index of max(window)
each the newest of equal ones.
)text" TAVREL_EXTREME_INDEX_TEXT
        R"text(Both are NaN while a NaN is in the window; infinities are ordered as
numbers. Inputs of NaN before the first number are warm-up.)text";
    static constexpr const char* talib = "MINMAXINDEX";
    static constexpr Request request{
        .name = "minmaxindex",
        .text = "indices of the lowest and highest of period inputs (TA-Lib's MINMAXINDEX)",
        .pane = &panes::index,
    };
    // The count is there once and not per queue, since both queues share one ExtremeIndex.
    static constexpr const char* saved =
        "the count of leading NaN inputs; the minima's queue, then the maxima's";
};

#undef TAVREL_EXTREME_INDEX_TEXT

}  // namespace tavrel
