#pragma once
// The running engine behind the simulated ECUs: a three-minute drive cycle
// (idle, pull away, town speed, motorway, brake to a stop) repeated for ever,
// with a cold start that warms the coolant over the first minutes. Every value
// is a smooth function of the time since the engine started, so a test that
// moves a FakeClock gets the same numbers on every run.
namespace vq::sim {

enum class Ignition { spark, compression };

struct EngineState {
    double rpm = 0;
    double speed_kmh = 0;
    double throttle_percent = 0;  // absolute throttle position
    double pedal_percent = 0;
    double load_percent = 0;
    double maf_gps = 0;  // mass air flow, g/s
    double map_kpa = 0;  // intake manifold absolute pressure
    double coolant_c = 0;
    double oil_c = 0;
    double intake_c = 0;
    double ambient_c = 0;
    double barometric_kpa = 0;
    double module_volts = 0;  // control-module supply (alternator charging)
    double fuel_level_percent = 0;
    double timing_advance_deg = 0;
    double short_trim_percent = 0;
    double long_trim_percent = 0;
    double o2_volts = 0;
    double fuel_rate_lph = 0;
    double rail_pressure_kpa = 0;  // diesel common rail, gauge
    double run_time_s = 0;
    double distance_km = 0;  // driven since the engine started
};

EngineState engine_state(double seconds_since_start, Ignition ignition);

// Length of one drive cycle, seconds.
inline constexpr double DRIVE_CYCLE_S = 180.0;

}  // namespace vq::sim
