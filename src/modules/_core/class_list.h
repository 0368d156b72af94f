// The classes of the tavrel package's own native module, tavrel._core,
// written once: the registration order here is the order of its __all__,
// and of tavrel's after _tavrel's classes.
#pragma once

#include "core/description.h"
#include "modules/_tavrel/class_list.h"
#include "standard/acceleration_bands.h"
#include "standard/accumulation_distribution.h"
#include "standard/arnaud_legoux_moving_average.h"
#include "standard/aroon.h"
#include "standard/aroon_oscillator.h"
#include "standard/average_absolute_deviation.h"
#include "standard/average_day_range.h"
#include "standard/average_directional_index.h"
#include "standard/average_directional_index_rating.h"
#include "standard/awesome_oscillator.h"
#include "standard/balance_of_power.h"
#include "standard/bollinger_bands.h"
#include "standard/bollinger_ratios.h"
#include "standard/center_of_gravity_oscillator.h"
#include "standard/chaikin_money_flow.h"
#include "standard/chaikin_oscillator.h"
#include "standard/chaikin_volatility.h"
#include "standard/chande_kroll_stop.h"
#include "standard/chande_momentum_oscillator.h"
#include "standard/choppiness_index.h"
#include "standard/commodity_channel_index.h"
#include "standard/connors_relative_strength_index.h"
#include "standard/coppock_curve.h"
#include "standard/correlation_trend_indicator.h"
#include "standard/cumulative_sum.h"
#include "standard/derivative_oscillator.h"
#include "standard/detrended_price_oscillator.h"
#include "standard/directional_movement.h"
#include "standard/directional_movement_index.h"
#include "standard/donchian_channels.h"
#include "standard/ease_of_movement.h"
#include "standard/efficiency_ratio.h"
#include "standard/elder_force_index.h"
#include "standard/elder_ray_index.h"
#include "standard/extended_moving_average_convergence_divergence.h"
#include "standard/fast_stochastic_oscillator.h"
#include "standard/fisher_transform.h"
#include "standard/forecast_oscillator.h"
#include "standard/fractal_adaptive_moving_average.h"
#include "standard/heikin_ashi.h"
#include "standard/hilbert_cycle.h"
#include "standard/hull_moving_average.h"
#include "standard/ichimoku_kinko_hyo.h"
#include "standard/intraday_momentum_index.h"
#include "standard/kaufman_adaptive_moving_average.h"
#include "standard/kdj_stochastic_oscillator.h"
#include "standard/keltner_channels.h"
#include "standard/klinger_volume_oscillator.h"
#include "standard/know_sure_thing.h"
#include "standard/linear_regression.h"
#include "standard/market_facilitation_index.h"
#include "standard/mass_index.h"
#include "standard/mcginley_dynamic.h"
#include "standard/mesa_adaptive_moving_average.h"
#include "standard/momentum.h"
#include "standard/money_flow_index.h"
#include "standard/moving_average.h"
#include "standard/moving_average_convergence_divergence.h"
#include "standard/multiple_exponential_moving_average.h"
#include "standard/normalized_average_true_range.h"
#include "standard/on_balance_volume.h"
#include "standard/parabolic_sar.h"
#include "standard/percentage_volume_oscillator.h"
#include "standard/premier_stochastic_oscillator.h"
#include "standard/price_oscillator.h"
#include "standard/price_transforms.h"
#include "standard/qstick.h"
#include "standard/rates_of_change.h"
#include "standard/relative_volatility_index.h"
#include "standard/relative_volume.h"
#include "standard/rogers_satchell_volatility.h"
#include "standard/rolling_comoments.h"
#include "standard/rolling_extremes.h"
#include "standard/rolling_kurtosis.h"
#include "standard/rolling_midpoint.h"
#include "standard/rolling_order_statistics.h"
#include "standard/rolling_standard_deviation.h"
#include "standard/rolling_sum.h"
#include "standard/schaff_trend_cycle.h"
#include "standard/squeeze_momentum.h"
#include "standard/standard_true_range.h"
#include "standard/stochastic_momentum_index.h"
#include "standard/stochastic_oscillator.h"
#include "standard/stochastic_relative_strength_index.h"
#include "standard/super_trend.h"
#include "standard/swing_index.h"
#include "standard/swiss_army_knife_filters.h"
#include "standard/tillson_moving_average.h"
#include "standard/triangular_moving_average.h"
#include "standard/triple_exponential_rate_of_change.h"
#include "standard/true_strength_index.h"
#include "standard/ultimate_oscillator.h"
#include "standard/unsmoothed_chande_momentum_oscillator.h"
#include "standard/variable_index_dynamic_average.h"
#include "standard/variable_period_moving_average.h"
#include "standard/vertical_horizontal_filter.h"
#include "standard/volume_trends.h"
#include "standard/volume_weighted_average_price.h"
#include "standard/volume_weighted_moving_average.h"
#include "standard/vortex_indicator.h"
#include "standard/wave_trend_oscillator.h"
#include "standard/weighted_moving_average.h"
#include "standard/wilder_average_true_range.h"
#include "standard/wilder_moving_average.h"
#include "standard/wilder_relative_strength_index.h"
#include "standard/williams_accumulation_distribution.h"
#include "standard/williams_fractal.h"
#include "standard/williams_percent_range.h"
#include "standard/zero_lag_exponential_moving_average.h"
#include "standard/zig_zag.h"

namespace tavrel {

// Alphabetically.
using PackageClasses = ClassList<
    standard::AbsolutePriceOscillator, standard::AccelerationBands, standard::AcceleratorOscillator,
    standard::AccumulationDistribution, standard::ArnaudLegouxMovingAverage, standard::Aroon,
    standard::AroonOscillator, standard::AverageAbsoluteDeviation, standard::AverageDayRange,
    standard::AverageDirectionalIndex, standard::AverageDirectionalIndexRating,
    standard::AveragePrice, standard::AwesomeOscillator, standard::BalanceOfPower,
    standard::BandPassFilter, standard::Beta, standard::BollingerBandWidth,
    standard::BollingerBands, standard::BollingerPercentB, standard::ButterworthFilter,
    standard::CenterOfGravityOscillator, standard::ChaikinMoneyFlow, standard::ChaikinOscillator,
    standard::ChaikinVolatility, standard::ChandeKrollStop, standard::ChandeMomentumOscillator,
    standard::ChoppinessIndex, standard::CommodityChannelIndex,
    standard::ConnorsRelativeStrengthIndex, standard::CoppockCurve, standard::Correlation,
    standard::CorrelationTrendIndicator, standard::CumulativeSum, standard::DerivativeOscillator,
    standard::DetrendedPriceOscillator, standard::DirectionalMovementIndex,
    standard::DonchianChannels, standard::DoubleExponentialMovingAverage, standard::EaseOfMovement,
    standard::EfficiencyRatio, standard::ElderForceIndex, standard::ElderRayIndex,
    standard::ExtendedKnowSureThing, standard::ExtendedMovingAverageConvergenceDivergence,
    standard::ExtendedParabolicSar, standard::FastStochasticOscillator, standard::FisherTransform,
    standard::FixedMovingAverageConvergenceDivergence, standard::ForecastOscillator,
    standard::FractalAdaptiveMovingAverage, standard::GaussianFilter, standard::HeikinAshi,
    standard::HighPassFilter, standard::HilbertDominantCyclePeriod,
    standard::HilbertDominantCyclePhase, standard::HilbertPhasor, standard::HilbertSineWave,
    standard::HilbertTrendMode, standard::HilbertTrendline, standard::HullMovingAverage,
    standard::IchimokuKinkoHyo, standard::InternalBarStrength, standard::IntradayMomentumIndex,
    standard::KaufmanAdaptiveMovingAverage, standard::KdjStochasticOscillator,
    standard::KeltnerChannels, standard::KlingerVolumeOscillator, standard::KnowSureThing,
    standard::LinearRegression, standard::LinearRegressionAngle,
    standard::LinearRegressionIntercept, standard::LinearRegressionSlope,
    standard::MarketFacilitationIndex, standard::MassIndex, standard::McGinleyDynamic,
    standard::MedianPrice, standard::MesaAdaptiveMovingAverage, standard::MinusDirectionalMovement,
    standard::Momentum, standard::MoneyFlowIndex, standard::MovingAverage,
    standard::NegativeVolumeIndex, standard::NormalizedAverageTrueRange, standard::OnBalanceVolume,
    standard::ParabolicSar, standard::PercentagePriceOscillator,
    standard::PercentageVolumeOscillator, standard::PlusDirectionalMovement,
    standard::PositiveVolumeIndex, standard::PremierStochasticOscillator,
    standard::PriceVolumeTrend, standard::Qstick, standard::RateOfChangeFraction,
    standard::RateOfChangePercent, standard::RateOfChangeRatio, standard::RateOfChangeRatioPercent,
    standard::RefinedRelativeVolatilityIndex, standard::RelativeVolatilityIndex,
    standard::RelativeVolume, standard::RogersSatchellVolatility, standard::RollingExtremeIndices,
    standard::RollingExtremes, standard::RollingKurtosis, standard::RollingMaximumIndex,
    standard::RollingMedian, standard::RollingMidpoint, standard::RollingMidpointPrice,
    standard::RollingMinimumIndex, standard::RollingPercentRank, standard::RollingPercentile,
    standard::RollingStandardDeviation, standard::RollingSum, standard::RollingVariance,
    standard::SchaffTrendCycle, standard::SqueezeMomentum,
    standard::StandardExponentialMovingAverage,
    standard::StandardMovingAverageConvergenceDivergence, standard::StandardTrueRange,
    standard::StochasticMomentumIndex, standard::StochasticOscillator,
    standard::StochasticRelativeStrengthIndex, standard::SuperTrend, standard::TillsonMovingAverage,
    standard::TimeSeriesForecast, standard::TriangularMovingAverage,
    standard::TripleExponentialMovingAverage, standard::TripleExponentialRateOfChange,
    standard::TrueRangeChoppinessIndex, standard::TrueStrengthIndex,
    standard::TwoPoleHighPassFilter, standard::TypicalPrice, standard::UltimateOscillator,
    standard::UnsmoothedChandeMomentumOscillator, standard::VariableIndexDynamicAverage,
    standard::VariablePeriodMovingAverage, standard::VerticalHorizontalFilter,
    standard::VolumeWeightedAveragePrice, standard::VolumeWeightedMovingAverage,
    standard::VortexIndicator, standard::WaveTrendOscillator, standard::WeightedClosePrice,
    standard::WeightedMovingAverage, standard::WilderAccumulativeSwingIndex,
    standard::WilderAverageTrueRange, standard::WilderMovingAverage,
    standard::WilderRelativeStrengthIndex, standard::WilderSwingIndex,
    standard::WilliamsAccumulationDistribution, standard::WilliamsFractal,
    standard::WilliamsPercentRange, standard::ZeroLagExponentialMovingAverage, standard::ZigZag>;

// Every class whose core this module runs: _tavrel's, whose objects the
// array path and the snapshots take too, and its own.
using SteppedClasses = Joined<TavrelClasses, PackageClasses>;

}  // namespace tavrel
