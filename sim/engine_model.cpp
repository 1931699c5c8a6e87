/*
 * Computes a whole engine state from elapsed time and ignition type alone; the only thing
 * remembered between calls is the distance of one full cycle. A piecewise speed curve comes first,
 * its slope gives acceleration, and pedal, load, air flow and fuel rate build on one another. The
 * assignments in engine_state therefore depend on their order.
 */
#include "sim/engine_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vq::sim {

namespace {

constexpr double AMBIENT_C = 21.0;
constexpr double WARM_C = 90.0;

// Eases from 0 to 1 with zero slope at both ends; outside the range it stays at 0 or 1. The two
// bounds must differ.
double smoothstep(double from, double to, double x) {
    const double u = std::clamp((x - from) / (to - from), 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}

// Vehicle speed over one cycle; the small waves vanish at their ends so the
// pieces join without jumps.
double cycle_speed(double p) {
    using std::numbers::pi;
    if (p < 20) return 0;
    if (p < 40) return 50 * smoothstep(20, 40, p);
    if (p < 70) return 50 + 1.5 * std::sin(3 * pi * (p - 40) / 30);
    if (p < 90) return 50 + 50 * smoothstep(70, 90, p);
    if (p < 130) return 100 + 2 * std::sin(4 * pi * (p - 90) / 40);
    if (p < 160) return 100 * (1 - smoothstep(130, 160, p));
    return 0;
}

double speed_at(double t) {
    return cycle_speed(std::fmod(t, DRIVE_CYCLE_S));
}

// Kilometres covered in one full cycle, integrated once.
double distance_per_cycle() {
    // Midpoint rule in 0.05 s slices; km/h times seconds, divided by 3600, is kilometres.
    static const double km = [] {
        double sum = 0;
        constexpr double step = 0.05;
        for (double p = 0; p < DRIVE_CYCLE_S; p += step) sum += cycle_speed(p + step / 2) * step;
        return sum / 3600.0;
    }();
    return km;
}

double distance_at(double t) {
    // Whole cycles use the cached distance and only the remainder is integrated, so the cost stays
    // bounded for long runs: t = 400 is two cycles plus 40 s.
    const double cycles = std::floor(t / DRIVE_CYCLE_S);
    const double rest = t - cycles * DRIVE_CYCLE_S;
    double km = cycles * distance_per_cycle();
    constexpr double step = 0.05;
    // The last slice is cut to what remains, so distance does not jump by a full step.
    for (double p = 0; p < rest; p += step)
        km += cycle_speed(std::min(p + step / 2, rest)) * std::min(step, rest - p) / 3600.0;
    return km;
}

double gear_ratio(double speed_kmh, Ignition ignition) {
    // rpm per km/h in gears 1..6; diesels run longer gears.
    static constexpr std::array<double, 6> SPARK{110, 62, 43, 33, 27, 23};
    static constexpr std::array<double, 6> DIESEL{95, 52, 35, 27, 21, 18};
    static constexpr std::array<double, 5> UPSHIFT{18, 32, 50, 68, 90};
    // At 60 km/h three thresholds are passed, so index 3 applies: 33 * 60 = 1980 rpm for spark, 27
    // * 60 = 1620 for diesel.
    std::size_t gear = 0;
    while (gear < UPSHIFT.size() && speed_kmh > UPSHIFT[gear]) ++gear;
    return ignition == Ignition::spark ? SPARK[gear] : DIESEL[gear];
}

}  // namespace

EngineState engine_state(double t, Ignition ignition) {
    t = std::max(t, 0.0);
    const bool diesel = ignition == Ignition::compression;
    EngineState s;
    s.run_time_s = t;
    s.ambient_c = AMBIENT_C;
    s.barometric_kpa = 101;
    // Exponential warm-up: after 240 s the coolant is near 65 °C, while the oil lags with its
    // longer time constant.
    s.coolant_c = WARM_C - (WARM_C - AMBIENT_C) * std::exp(-t / 240.0);
    s.oil_c = WARM_C - (WARM_C - AMBIENT_C) * std::exp(-t / 420.0);
    s.speed_kmh = speed_at(t);
    // Difference across a one-second window centred on t, hence already a rate per second.
    const double accel = speed_at(t + 0.5) - speed_at(std::max(t - 0.5, 0.0));  // km/h per s

    // Needs coolant_c set above. A spark engine at t = 0 idles at 760 + 39 * 4 = 916 rpm.
    const double idle = (diesel ? 820.0 : 760.0) + 12 * std::sin(t * 1.3) +
                        std::max(0.0, 60 - s.coolant_c) * 4;  // fast idle while cold
    // Idle is also the floor while moving: 5 km/h in first gear would give only 550 rpm.
    s.rpm =
        s.speed_kmh < 3 ? idle : std::max(idle, s.speed_kmh * gear_ratio(s.speed_kmh, ignition));

    // Braking makes the sum negative, which the clamp turns into a released pedal.
    s.pedal_percent = std::clamp(accel * 9 + s.speed_kmh * 0.12, 0.0, 100.0);
    s.throttle_percent = diesel ? 100.0 : std::clamp(14 + s.pedal_percent * 0.8, 0.0, 100.0);
    s.load_percent = std::clamp(19 + s.pedal_percent * 0.9 + s.speed_kmh * 0.08, 0.0, 100.0);
    s.maf_gps = s.rpm * s.load_percent / 100.0 * (diesel ? 0.021 : 0.0125);
    // Spark runs from 26 to 98 kPa, below barometric; diesel starts at 101 and rises with load as
    // boost.
    s.map_kpa = diesel ? 101 + s.load_percent * 1.1 : 26 + s.load_percent * 0.72;
    s.intake_c = AMBIENT_C + 9 * (1 - std::exp(-t / 300.0)) - std::min(s.speed_kmh * 0.03, 4.0);
    s.module_volts = 14.2 + 0.04 * std::sin(t / 7.0);
    s.fuel_level_percent = std::max(5.0, 62.7 - t * 0.0015);
    s.timing_advance_deg = 8 + s.rpm / 300.0 - s.load_percent * 0.05;
    s.short_trim_percent = 1.5 * std::sin(t * 0.9);
    s.long_trim_percent = 2.3;
    s.o2_volts = 0.45 + 0.38 * std::sin(t * 6.0);
    // Stoichiometric petrol 14.7:1 at 745 g/l; diesel runs lean, 25:1 at 832 g/l.
    s.fuel_rate_lph = diesel ? s.maf_gps * 3600 / (25.0 * 832) : s.maf_gps * 3600 / (14.7 * 745);
    s.rail_pressure_kpa = diesel ? 28000 + s.rpm * 22 : 0;
    s.distance_km = distance_at(t);
    return s;
}

}  // namespace vq::sim
