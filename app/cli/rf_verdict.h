#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class RfOwner;

/// What one RF test came to, as the owner gathered it from the controller.
struct RfOutcome {
    int mode = 0;        ///< 0 tx, 1 rx, 2 carrier
    QString failed_step; ///< the first step that did not succeed; empty when none
    int failed_code = 1; ///< its code: 0 no reply, -1 failure
    std::optional<int> received;
    std::optional<double> rssi;
    bool rssi_unavailable = false; ///< the RSSI reply said that none is available
    std::optional<double> window_s;
    int signal = 0; ///< the signal that stopped the test before its end; 0 when none

    static RfOutcome of(int mode, const RfOwner& owner);
};

/// A test's limits; each one that is set must hold.
struct RfLimits {
    std::optional<qint64> expected;
    std::optional<double> per_max;
    std::optional<double> rssi_min;
};

/// The judgement of one RF test, the same for the command line and the station.
struct RfVerdict {
    QStringList fails;   ///< empty: the test passed
    QJsonObject figures; ///< received, rssi, expected, per, window_s: what is known of them
    std::optional<double> per;

    bool pass() const { return fails.isEmpty(); }
    static RfVerdict judge(const RfOutcome& outcome, const RfLimits& limits);
};
