#pragma once

#include "rf_test_request.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

/// One RF test run on channel after channel: the receiver or timed transmitter test of `test` (its own
/// parameters, `seconds` the dwell on each channel, its limits judged per channel) from `from` to `to` MHz in
/// steps of `step` MHz. The one home of a sweep's rules, for the face, the command line and the station.
struct RfSweepRequest {
    RfTestRequest test; ///< mode rx or tx; no freq, packets or repeat: the sweep gives the frequency, the dwell ends it
    qint64 from = 2402; ///< MHz
    qint64 to = 2480;   ///< MHz
    qint64 step = 2;    ///< MHz

    /// The first problem: the test's own fields as RfTestRequest::check finds them, then the sweep's. The
    /// sweep's keys are "from", "to", "step" and, for what a sweep does not take, "mode", "freq", "packets",
    /// "repeat" (NotForSweep) and "seconds" (Missing).
    std::optional<RfTestRequest::Problem> check() const;
    /// The values of the sweep's own keys, for people.
    static QString rangeOf(const QString& key);

    /// The frequencies in the order they are tested.
    std::vector<int> frequencies() const;
    /// The single test on `mhz`.
    RfTestRequest requestFor(int mhz) const;

    /// What one channel came to.
    struct Channel {
        int channel = 0; ///< 0 to 39
        int mhz = 2402;
        RfTestRequest::Outcome outcome;
        RfTestRequest::Verdict verdict;
        bool stopped = false; ///< a stop cut its dwell short
        bool pass() const { return verdict.pass(); }
        /// channel, mhz, the verdict's figures (received, per, rssi, window_s...), pass and, when failed, reasons.
        QJsonObject toJson() const;
        /// One row under csvHeader(): figures not known are empty cells, the reasons one quoted cell.
        QString csvRow() const;
    };
    /// "channel,mhz,received,per,rssi,window_s,pass,reasons"
    static QString csvHeader();
    /// The judgement of one channel against the test's limits; a channel cut short fails.
    Channel judge(int mhz, const RfTestRequest::Outcome& outcome, bool stopped) const;

    /// The whole sweep: channels that did not run are not passes.
    struct Summary {
        int channels = 0; ///< asked for
        int passed = 0;
        int failed = 0;
        int not_run = 0;
        std::optional<double> worst_per; ///< rx with expected
        int worst_per_mhz = 0;
        std::optional<double> weakest_rssi; ///< rx with RSSI
        int weakest_rssi_mhz = 0;
        bool pass() const { return failed == 0 && not_run == 0 && channels > 0; }
        QJsonObject toJson() const;
    };
    Summary summarize(const std::vector<Channel>& ran) const;
};
