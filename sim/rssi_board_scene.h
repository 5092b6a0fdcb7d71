#pragma once

#include <cstdint>

namespace sim {

/// The radio surroundings the simulated receiver board measures: a noise floor, three Wi-Fi access
/// points on channels 1, 6 and 11 (2412, 2437, 2462 MHz, 22 MHz wide) that are busy in bursts, and BLE
/// advertisers that send on the three advertising channels (2402, 2426, 2480 MHz) at their intervals.
/// A pure function of its key and the arguments, so the same scans come out on every run.
class RssiBoardScene {
public:
    static constexpr std::uint64_t kDefaultKey = 0x52F1A7C3D905E6B1ull;
    static constexpr double kNoiseFloorDbm = -95.0;

    explicit RssiBoardScene(std::uint64_t key = kDefaultKey) : key_(key) {}

    /// The level in dBm a receiver dwelling on `mhz` from `t0_s` for `dwell_s` (scene time in seconds)
    /// reports; `sample` tells measurements apart for the random parts.
    double level(int mhz, double t0_s, double dwell_s, std::uint64_t sample) const;
    /// level() rounded and held to the range of a signed byte.
    int reading(int mhz, double t0_s, double dwell_s, std::uint64_t sample) const;

    /// The access points' centres and the advertising channels, for tests.
    static constexpr int kWifiMhz[3] = {2412, 2437, 2462};
    static constexpr int kAdvertisingMhz[3] = {2402, 2426, 2480};

    // The parts level() adds up; -inf when nothing of that kind was on the air during the dwell.
    double wifi(int mhz, double t0_s, double dwell_s, std::uint64_t sample) const;
    double advertising(int mhz, double t0_s, double dwell_s) const;

private:
    double uniform(std::uint64_t a, std::uint64_t b, std::uint64_t c) const;
    double gaussian(std::uint64_t a, std::uint64_t b, std::uint64_t c) const;

    std::uint64_t key_;
};

} // namespace sim
