/*
 * Computes a repeatable received level for one channel and one dwell by combining a noise floor,
 * the strongest Wi-Fi access point caught during the dwell and the strongest BLE advertising
 * packet overlapping it, added as powers rather than as dB. Every random choice comes from
 * uniform(), which hashes the key with three integers, so the same inputs always give the same
 * result; gaussian() turns two such draws into a normal value. Each access point decides per 250
 * ms period whether it is busy, the same way for every channel and sample. reading() rounds the
 * final level into the range of a signed byte.
 */
#include "rssi_board_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

namespace {
constexpr double kNone = -std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

// Scrambles all 64 bits so that inputs differing in one bit give unrelated outputs; uniform()
// nests it to fold four values into one hash.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

struct AccessPoint {
    int centre_mhz;
    double peak_dbm;   ///< what a 2 MHz receiver sees at the centre while it sends
    double busy_share; ///< share of 250 ms periods with traffic
    double busy_duty;  ///< share of air time it sends during such a period
};
// Beacons keep even a quiet access point on the air now and then.
constexpr double kQuietDuty = 0.03;
constexpr double kBusyPeriodS = 0.25;
constexpr double kFrameS = 0.0015;
constexpr AccessPoint kAccessPoints[3] = {
    {2412, -52.0, 0.55, 0.55},
    {2437, -63.0, 0.80, 0.70},
    {2462, -71.0, 0.35, 0.40},
};

struct Advertiser {
    double interval_s;
    double level_dbm;
};
constexpr Advertiser kAdvertisers[] = {
    {0.020, -58.0}, {0.100, -48.0}, {0.1525, -67.0}, {0.21125, -74.0}, {1.000, -42.0},
};
constexpr double kAdvPacketS = 0.000376;
constexpr double kAdvHopS = 0.0005;     ///< from one advertising channel to the next
constexpr double kAdvMaxDelayS = 0.010; ///< the random delay added to every advertising event

/// Attenuation of an 802.11 channel's spectrum at `offset` MHz from its centre, in dB (0 at the centre).
double wifiMask(double offset) {
    // Worked values: 5 MHz off gives -2*(5/9)^2, about -0.62 dB; 10 MHz gives -2 - 9 = -11 dB;
    // beyond 30 MHz the channel adds nothing and the caller skips it.
    offset = std::abs(offset);
    if (offset <= 9.0)
        return -2.0 * (offset / 9.0) * (offset / 9.0);
    if (offset <= 11.0)
        return -2.0 - 18.0 * (offset - 9.0) / 2.0;
    if (offset <= 20.0)
        return -20.0 - 8.0 * (offset - 11.0) / 9.0;
    if (offset <= 30.0)
        return -28.0 - 12.0 * (offset - 20.0) / 10.0;
    return kNone;
}

// Adds two levels as milliwatts: -95 and -95 dBm give about -92 dBm; kNone stands for no signal
// and leaves the other level unchanged.
double powerSum(double a_dbm, double b_dbm) {
    if (a_dbm == kNone)
        return b_dbm;
    if (b_dbm == kNone)
        return a_dbm;
    return 10.0 * std::log10(std::pow(10.0, a_dbm / 10.0) + std::pow(10.0, b_dbm / 10.0));
}
} // namespace

double RssiBoardScene::uniform(std::uint64_t a, std::uint64_t b, std::uint64_t c) const {
    const std::uint64_t h = mix(key_ ^ mix(a ^ mix(b ^ mix(c))));
    // The top 53 bits over 2^53 give a value in [0, 1) that a double holds exactly.
    return static_cast<double>(h >> 11) / 9007199254740992.0; // 2^53
}

double RssiBoardScene::gaussian(std::uint64_t a, std::uint64_t b, std::uint64_t c) const {
    // The floor of 1e-12 keeps log() finite, which caps the magnitude at about 7.4; u2 uses a
    // different first argument and c + 1, so it is a separate draw.
    const double u1 = std::max(uniform(a, b, c), 1e-12);
    const double u2 = uniform(a ^ 0x5555, b, c + 1);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

double RssiBoardScene::wifi(int mhz, double t0_s, double dwell_s, std::uint64_t sample) const {
    double strongest = kNone;
    for (int i = 0; i < 3; ++i) {
        const AccessPoint& ap = kAccessPoints[i];
        const double mask = wifiMask(mhz - ap.centre_mhz);
        if (mask == kNone)
            continue;
        // Busy or quiet is keyed by the 250 ms period the dwell starts in: t0 of 0.6 s is period 2
        // for every channel and sample.
        const auto period = static_cast<std::uint64_t>(std::max(0.0, t0_s) / kBusyPeriodS);
        const bool busy = uniform(0xA0 + i, period, 17) < ap.busy_share;
        const double duty = busy ? ap.busy_duty : kQuietDuty;
        // The chance that at least one frame falls into the dwell grows with the dwell.
        const double caught = 1.0 - std::pow(1.0 - duty, 1.0 + dwell_s / kFrameS);
        // Example: duty 0.55 and a 1.5 ms dwell give 1 - 0.45^2, about 0.80; a zero dwell leaves
        // the chance at the duty itself.
        if (uniform(0xB0 + i, sample, mhz) >= caught)
            continue;
        const double fading = 2.0 * gaussian(0xC0 + i, sample, mhz);
        // Overlapping access points are not summed; only the strongest one caught counts.
        strongest = std::max(strongest, ap.peak_dbm + mask + fading);
    }
    return strongest;
}

double RssiBoardScene::advertising(int mhz, double t0_s, double dwell_s) const {
    // Only the three advertising channels can see advertisers; hop is the channel's position in
    // kAdvertisingMhz and delays each packet by 0.5 ms per step.
    int hop = -1;
    for (int i = 0; i < 3; ++i)
        if (kAdvertisingMhz[i] == mhz)
            hop = i;
    if (hop < 0)
        return kNone;
    const double t1_s = t0_s + dwell_s;
    double strongest = kNone;
    for (std::uint64_t d = 0; d < sizeof kAdvertisers / sizeof kAdvertisers[0]; ++d) {
        const Advertiser& adv = kAdvertisers[d];
        const double phase = uniform(0xD0, d, 1) * adv.interval_s;
        // reach is how long after an event's nominal time its packet can still be on the air, so
        // first starts early enough to include late packets; on the third channel it is 1 + 10 +
        // 0.376 ms.
        const double reach = hop * kAdvHopS + kAdvMaxDelayS + kAdvPacketS;
        const auto first = static_cast<long long>(std::floor((t0_s - phase - reach) / adv.interval_s));
        const auto last = static_cast<long long>(std::floor((t1_s - phase) / adv.interval_s));
        // Clamping at 0 means no advertising event happens before scene time 0.
        for (long long j = std::max(0LL, first); j <= last; ++j) {
            const double sent = phase + j * adv.interval_s +
                                uniform(0xE0, d, static_cast<std::uint64_t>(j)) * kAdvMaxDelayS + hop * kAdvHopS;
            // A packet counts when [sent, sent + 0.376 ms) overlaps the dwell [t0, t1).
            if (sent < t1_s && sent + kAdvPacketS > t0_s)
                strongest = std::max(strongest, adv.level_dbm + 1.5 * gaussian(0xF0 + d, j, hop));
        }
    }
    return strongest;
}

double RssiBoardScene::level(int mhz, double t0_s, double dwell_s, std::uint64_t sample) const {
    const double floor_dbm = kNoiseFloorDbm + 1.2 * gaussian(0x10, sample, mhz);
    return powerSum(powerSum(floor_dbm, wifi(mhz, t0_s, dwell_s, sample)), advertising(mhz, t0_s, dwell_s));
}

int RssiBoardScene::reading(int mhz, double t0_s, double dwell_s, std::uint64_t sample) const {
    // Example: -95.4 dBm reads -95; anything above 127 reads 127.
    return static_cast<int>(std::clamp(std::lround(level(mhz, t0_s, dwell_s, sample)), -128L, 127L));
}

} // namespace sim
