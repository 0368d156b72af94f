// How a core presents itself as a class, said without any Python: each core's
// header specialises Description for it, and the binding layer builds the
// class from that.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <tuple>

namespace tavrel {

// Members of a Description<Core>, most often derived from Named<...> below:
//   name        the class name
//   parameters  std::array of the constructor's parameter names, bound to the
//               parameters of Core::create in order (absent: no constructor)
//   defaults    optional std::tuple of the values the last parameters take
//               when not given, in order: `static constexpr std::tuple
//               defaults{0.02, 0.2};` (absent: every parameter is required)
//   queries     optional std::tuple of Query: read-only methods without
//               arguments, beside the core's own next, reset and period
//   immutable   optional, true for values that never change once built
//   fields      optional std::array of the names of the bar fields that next()
//               takes as separate floats, in the order of the members of the
//               struct of doubles it takes (open, high, low, close, volume order)
//   outputs     optional std::array naming the results of a next() that gives
//               several, in order (the columns of a data frame from feed)
//   summary     one line saying what it computes (the first line of the
//               class's documentation)
//   definition  optional text defining its results exactly, in the
//               arithmetic order the core keeps (the class's documentation)
//   talib       optional name of the TA-Lib function whose values it gives
//   lookback    optional formula of lookback() in the integer parameters, as
//               Python writes it (isqrt, max), where it is no linear one; the
//               catalogue checks it against lookback() at a few values
//   request     optional Request: how the command line asks for it and
//               charts it
//   windowed    optional, true where its periods size a window it keeps
//               (a ring or a queue), so that its memory grows with them
//   saved       what its snapshot holds after the parameters, in order (the
//               guide's table of the snapshot format); every class with a
//               constructor has one, "none" where it holds nothing
// tavrel._core.descriptions() gives them to Python, where the command
// line's catalogue is built from them at run time and tools/generate.py
// writes the stubs, the class reference of the README and the guide, and
// the guide's table of the snapshot format.
template <class Core>
struct Description;

// Values drawn across a chart pane, at most a few.
struct Levels {
    constexpr Levels() = default;
    constexpr Levels(std::initializer_list<double> given) {
        for (const double value : given) values[count++] = value;
    }
    std::array<double, 3> values{};
    std::size_t count = 0;
};

// The whole range a pane's values can take, which its axis then shows.
struct Limits {
    double lowest = 0.0;
    double highest = 0.0;
    bool given = false;
};
constexpr Limits range(double lowest, double highest) noexcept {
    return {lowest, highest, true};
}

// Where the command line's chart draws a request: over the prices, or in a
// pane of its own below them, shared by every request naming the same Pane.
struct Pane {
    const char* name = "price";
    const char* title = "";  // the label on its axis
    Levels levels{};         // reference lines across it
    Limits limits{};
};

// How a chart draws a request's results: one line each; a thin pale line
// under the smoother series of its pane; a dot per bar (a stop that jumps
// from one side of the price to the other); a filled range from the first
// result to the last with the others as lines inside it; the last result as
// bars around zero under the others, in a pane of the request's own.
enum class Style : unsigned char { line, faint, dots, band, histogram };

// What a single-price request feeds its object: the prices of a field, or
// their simple returns (a request of bars is fed the bar fields it reads).
enum class Feed : unsigned char { prices, returns };

namespace panes {
// Over the prices: where a request that names no pane draws.
inline constexpr Pane price{};
}  // namespace panes

// How the command line asks for a class: `name:period,...`, the integer
// parameters in order, then the float ones, which may be left out.
struct Request {
    const char* name;
    const char* text;  // one line for the help
    const Pane* pane = &panes::price;
    Style style = Style::line;
    Feed feed = Feed::prices;
    // The most integer parameters a request writes (KnowSureThing's nine).
    static constexpr std::size_t largest_periods = 9;
    // The integer parameters as the request names them, when not the class's
    // names, and the request's position of each of the class's, when it
    // writes them in another order.
    std::array<const char*, largest_periods> periods{};
    std::array<std::size_t, largest_periods> order{0, 1, 2, 3, 4, 5, 6, 7, 8};
    // The value of each written period a request may leave out where the class
    // has no default (the frozen original classes): TA-Lib's function's default.
    // 0 where it must be written.
    std::array<std::size_t, largest_periods> defaults{};
    // The value of a float parameter left out where the class has no default.
    double rate = 0.0;
    const char* alias = nullptr;  // an earlier name, still understood
    // How many results, from the first, the chart draws (0: all): those after
    // them, such as a trend's sign beside its stop, go to the columns only.
    std::size_t drawn = 0;
};

// The panes of the command line's chart below the prices, each shared by the
// requests that draw in it.
namespace panes {
inline constexpr Pane relative_strength{"rsi", "RSI", {30.0, 70.0}, range(0.0, 100.0)};
inline constexpr Pane true_range{"range", "true range", {}, {}};
inline constexpr Pane macd{"macd", "MACD", {0.0}, {}};
inline constexpr Pane deviation{"std", "std. deviation", {}, {}};
inline constexpr Pane rate_of_change{"roc", "rate of change", {0.0}, {}};
inline constexpr Pane sharpe{"sharpe", "Sharpe ratio", {0.0}, {}};
inline constexpr Pane williams{"willr", "Williams %R", {-80.0, -20.0}, range(-100.0, 0.0)};
inline constexpr Pane stochastic{"stoch", "stochastic", {20.0, 80.0}, range(0.0, 100.0)};
inline constexpr Pane commodity_channel{"cci", "CCI", {-100.0, 100.0}, {}};
inline constexpr Pane directional{"adx", "ADX, DI", {25.0}, range(0.0, 100.0)};
inline constexpr Pane aroon{"aroon", "Aroon", {30.0, 70.0}, range(0.0, 100.0)};
inline constexpr Pane on_balance_volume{"obv", "on-balance volume", {}, {}};
inline constexpr Pane accumulation{"ad", "accumulation/distribution", {}, {}};
inline constexpr Pane money_flow{"mfi", "MFI", {20.0, 80.0}, range(0.0, 100.0)};
inline constexpr Pane momentum{"mom", "momentum", {0.0}, {}};
inline constexpr Pane sum{"sum", "sum", {}, {}};
inline constexpr Pane index{"index", "index since the first input", {}, {}};
inline constexpr Pane percent_change{"roc-percent", "ROC, %", {0.0}, {}};
inline constexpr Pane change_ratio{"rocr", "ROCR", {1.0}, {}};
inline constexpr Pane change_ratio_percent{"rocr100", "ROCR100", {100.0}, {}};
inline constexpr Pane balance_of_power{"bop", "balance of power", {0.0}, {}};
inline constexpr Pane normalized_true_range{"natr", "NATR, %", {}, {}};
inline constexpr Pane chande_momentum{"cmo", "CMO", {-50.0, 50.0}, range(-100.0, 100.0)};
inline constexpr Pane aroon_oscillator{"aroonosc", "Aroon oscillator", {0.0}, range(-100.0, 100.0)};
inline constexpr Pane directional_movement{"dm", "directional movement", {}, {}};
inline constexpr Pane ultimate{"ultosc", "ultimate oscillator", {30.0, 70.0}, range(0.0, 100.0)};
inline constexpr Pane chaikin{"adosc", "Chaikin A/D oscillator", {0.0}, {}};
inline constexpr Pane percentage_oscillator{"ppo", "PPO, %", {0.0}, {}};
inline constexpr Pane cycle_period{"dcperiod", "cycle period", {}, {}};
inline constexpr Pane phasor{"phasor", "phasor", {0.0}, {}};
inline constexpr Pane cycle_phase{"dcphase", "cycle phase", {0.0, 180.0}, range(-45.0, 315.0)};
inline constexpr Pane sine_wave{"sine", "sine wave", {0.0}, range(-1.0, 1.0)};
inline constexpr Pane trend_mode{"trendmode", "trend mode", {}, range(0.0, 1.0)};
inline constexpr Pane regression_slope{"slope", "regression slope", {0.0}, {}};
inline constexpr Pane variance{"var", "variance", {}, {}};
inline constexpr Pane correlation{"correl", "correlation", {0.0}, range(-1.0, 1.0)};
inline constexpr Pane beta{"beta", "beta", {0.0, 1.0}, {}};
inline constexpr Pane regression_angle{"angle", "regression angle", {0.0}, range(-90.0, 90.0)};
inline constexpr Pane money_flow_ratio{"cmf", "Chaikin money flow", {0.0}, range(-1.0, 1.0)};
inline constexpr Pane force{"efi", "force index", {0.0}, {}};
inline constexpr Pane ease_of_movement{"emv", "ease of movement", {0.0}, {}};
inline constexpr Pane volume_index{"volume-index", "volume index", {1000.0}, {}};
inline constexpr Pane volume_trend{"pvt", "price volume trend", {0.0}, {}};
inline constexpr Pane volume_oscillator{"pvo", "PVO, %", {0.0}, {}};
inline constexpr Pane band_width{"bbw", "band width, %", {}, {}};
inline constexpr Pane percent_b{"percentb", "%B", {0.0, 1.0}, {}};
inline constexpr Pane absolute_deviation{"avgdev", "average deviation", {}, {}};
inline constexpr Pane cumulative_sum{"cumsum", "cumulative sum", {}, {}};
inline constexpr Pane mass{"massi", "mass index", {27.0, 26.5}, {}};
inline constexpr Pane day_range{"adr", "average range", {}, {}};
inline constexpr Pane awesome{"ao", "awesome/accelerator oscillator", {0.0}, {}};
inline constexpr Pane qstick{"qstick", "Qstick", {0.0}, {}};
inline constexpr Pane bar_strength{"ibs", "internal bar strength", {0.2, 0.8}, range(0.0, 1.0)};
inline constexpr Pane efficiency{"er", "efficiency ratio", {0.3}, range(0.0, 1.0)};
inline constexpr Pane choppiness{"chop", "choppiness", {38.2, 61.8}, range(0.0, 100.0)};
inline constexpr Pane vertical_horizontal{"vhf", "vertical horizontal filter", {}, {}};
inline constexpr Pane true_strength{"tsi", "TSI", {-25.0, 0.0, 25.0}, range(-100.0, 100.0)};
inline constexpr Pane vortex{"vortex", "vortex VI+, VI-", {1.0}, {}};
inline constexpr Pane swing_index{"si", "swing index", {0.0}, {}};
inline constexpr Pane accumulative_swing_index{"asi", "accumulative swing index", {0.0}, {}};
inline constexpr Pane williams_accumulation{"wad", "Williams A/D", {}, {}};
inline constexpr Pane intraday_momentum{"imi", "IMI", {30.0, 70.0}, range(0.0, 100.0)};
inline constexpr Pane derivative_oscillator{"dosc", "derivative oscillator", {0.0}, {}};
inline constexpr Pane detrended{"dpo", "detrended price", {0.0}, {}};
inline constexpr Pane centre_of_gravity{"cg", "centre of gravity", {}, {}};
inline constexpr Pane fractal{"fractal", "fractal", {}, range(0.0, 100.0)};
inline constexpr Pane zig_zag{"zigzag", "zig zag", {}, {}};
inline constexpr Pane premier{"pso", "premier stochastic", {-0.9, 0.0, 0.9}, range(-1.0, 1.0)};
inline constexpr Pane kdj{"kdj", "KDJ", {20.0, 50.0, 80.0}, {}};
inline constexpr Pane cycle_filter{"swak", "high-pass, band-pass", {0.0}, {}};
inline constexpr Pane elder_ray{"eri", "Elder ray", {0.0}, {}};
inline constexpr Pane wave_trend{"wavetrend", "WaveTrend", {-60.0, 0.0, 60.0}, {}};
inline constexpr Pane stochastic_momentum{"smi", "SMI", {-40.0, 0.0, 40.0}, {}};
inline constexpr Pane chaikin_volatility{"cvi", "Chaikin volatility, %", {0.0}, {}};
inline constexpr Pane bar_volatility{"bar-volatility", "volatility of bars", {}, {}};
inline constexpr Pane klinger{"kvo", "Klinger volume oscillator", {0.0}, {}};
inline constexpr Pane market_facilitation{"marketfi", "market facilitation", {}, {}};
inline constexpr Pane relative_volume{"rvol", "relative volume", {1.0}, {}};
inline constexpr Pane percent_rank{"percentrank", "percent rank", {50.0}, range(0.0, 100.0)};
inline constexpr Pane kurtosis{"kurtosis", "excess kurtosis", {0.0}, {}};
inline constexpr Pane squeeze{"sqzmom", "squeeze momentum", {0.0}, {}};
inline constexpr Pane fisher{"fisher", "Fisher transform", {0.0}, {}};
inline constexpr Pane know_sure_thing{"kst", "KST", {0.0}, {}};
}  // namespace panes

// A text known at compile time, usable as a template argument.
template <std::size_t N>
struct Text {
    constexpr Text(const char (&text)[N]) noexcept { std::copy_n(text, N, value); }
    char value[N];
};

// The name and the constructor's parameter names, for a description to
// derive from: Description<Core> : Named<"Class", "period"> {}.
template <Text Name, Text... Parameters>
struct Named {
    static constexpr const char* name = Name.value;
    static constexpr std::array<const char*, sizeof...(Parameters)> parameters{Parameters.value...};
};

// The bar fields a core reads, for a description to derive from beside
// Named: Description<Core> : Named<...>, Takes<"high", "low"> {}.
template <Text... Fields>
struct Takes {
    static constexpr std::array<const char*, sizeof...(Fields)> fields{Fields.value...};
};

// The names of several results: Gives<"upper", "middle", "lower">.
template <Text... Outputs>
struct Gives {
    static constexpr std::array<const char*, sizeof...(Outputs)> outputs{Outputs.value...};
};

// A read-only method of the class, calling `Method` on the core.
template <auto Method>
struct Query {
    const char* name;
};

// The classes of one module, in registration order.
template <class... Cores>
struct ClassList {};

// Two class lists as one, in order.
template <class First, class Second>
struct JoinedLists;
template <class... First, class... Second>
struct JoinedLists<ClassList<First...>, ClassList<Second...>> {
    using type = ClassList<First..., Second...>;
};
template <class First, class Second>
using Joined = typename JoinedLists<First, Second>::type;

}  // namespace tavrel
