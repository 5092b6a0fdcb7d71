#pragma once

#include "rf_test_params.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

/// One RF test as asked for, by the command line or a station plan: each field that is not set takes the
/// face's default. The one home of the test's rules: what applies to which mode, the ranges, the mapping to
/// the transports' parameters, and the pass/fail judgement.
struct RfTestRequest {
    enum Mode { Tx = 0, Rx = 1, Carrier = 2 };

    Mode mode = Tx;
    std::optional<qint64> freq;             ///< MHz, 2402 when not set
    std::optional<qint64> power;            ///< dBm (tx, carrier)
    std::optional<qint64> length;           ///< tx
    std::optional<qint64> payload;          ///< tx
    std::optional<qint64> phy;              ///< 1-based (tx, rx)
    std::optional<qint64> modulation_index; ///< rx
    std::optional<qint64> packets;          ///< tx: the test then ends by itself
    std::optional<qint64> repeat;           ///< tx with packets
    std::optional<bool> no_reply;           ///< tx, carrier
    std::optional<double> seconds;          ///< not set: until stopped (or, counted, by itself)
    std::optional<bool> rssi;               ///< rx
    std::optional<qint64> expected;         ///< rx: packets sent to the device
    std::optional<double> per_max;          ///< rx: percent
    std::optional<double> rssi_min;         ///< rx: dBm

    /// Why a request is refused. `key` names the field as the plan does ("modulation_index", "per_max").
    struct Problem {
        enum Kind {
            NotForMode,   ///< the field does not apply to the mode
            OutOfRange,   ///< outside `low` to `high`
            NotAChannel,  ///< a frequency between two channels
            Needs,        ///< the field needs `needs` set too
            EndsByItself, ///< seconds given to a counted transmission
            NotForSweep,  ///< a sweep gives the field itself, or does not take the mode ("mode")
            Missing,      ///< a sweep needs the field
            Reversed,     ///< a sweep's `to` below its `from`
        };
        Kind kind = OutOfRange;
        QString key;
        QString range; ///< the field's values for people ("0 to 255", "2402, 2404 ... 2480 MHz")
        QString needs;
        double low = 0;
        double high = 0;
    };
    /// The first problem: fields that do not apply to the mode first, then values, in the fields' order.
    std::optional<Problem> check() const;
    /// The values a field takes, for people; `mode` decides the PHY's.
    static QString rangeOf(const QString& key, Mode mode);

    /// The test's parameters; the link's are left at their defaults.
    RfTestParams toParams() const;
    int frequency() const { return static_cast<int>(freq.value_or(2402)); }
    bool readsRssi() const { return rssi.value_or(false) || rssi_min.has_value(); }

    static QString modeName(Mode mode); ///< "tx", "rx", "carrier"
    static std::optional<Mode> modeOf(const QString& name);

    /// What a test came to, as the controller's owner gathered it.
    struct Outcome {
        QString failed_step; ///< the first step that did not succeed; empty when none
        int failed_code = 1; ///< its code: 0 no reply, -1 failure
        std::optional<int> received;
        std::optional<double> rssi;
        bool rssi_unavailable = false; ///< the RSSI reply said that none is available
        std::optional<double> window_s;
        int signal = 0; ///< the signal that stopped the test before its end; 0 when none
    };
    struct Verdict {
        QStringList fails;   ///< empty: the test passed
        QJsonObject figures; ///< received, rssi, expected, per, window_s: what is known of them
        std::optional<double> per;
        bool pass() const { return fails.isEmpty(); }
    };
    /// The judgement against this request's limits, the same for the command line and the station.
    Verdict judge(const Outcome& outcome) const;

    /// Packet error rate in percent: the share of `expected` packets not received (0 when more came).
    static double packetErrorRate(qint64 expected, qint64 received);
};
