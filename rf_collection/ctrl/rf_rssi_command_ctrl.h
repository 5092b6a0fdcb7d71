#pragma once

#include "rf_rssi_command.h"
#include "worker_kit.h"

#include <QVector>

#include <functional>

class SerialPortCtrl;

/// Outcome of one collection exchange. `PortFailed` is the port failing under the exchange (adapter
/// unplugged): every later exchange would fail at once too, unlike `Failed` (time-out, bad frame,
/// refusal, or a stop that cut the wait short).
struct RfRssiResult {
    /// `Refused`: the board answered with its failure code 0xAA.
    enum Status { Ok, Failed, PortFailed, Refused };
    Status status = Failed;
    QVector<int> values; ///< a report's values, on Ok

    bool ok() const { return status == Ok; }
    bool portFailed() const { return status == PortFailed; }
};

/// The three exchanges with the receiver board: start, stop, read one report. Time-outs are in
/// milliseconds. The caller owns the link for the duration of each call (exchanges must not overlap);
/// a stop token given to a call cuts its wait short, and the call then fails.
///
/// Replies are found by their form, not taken as the next bytes: a board that was scanning still has report
/// bytes on the line when it answers a stop, and lines pick up noise; both are dropped before the reply.
class RfRssiCommandControl {
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 2000;
    /// How long one wait on the link lasts before the stop token is looked at again.
    static constexpr int STOP_CHECK_MS = 50;

    /// Steady seconds that time-outs are measured in; injected by tests.
    using Clock = std::function<double()>;

    /// Without a clock the steady clock is used.
    explicit RfRssiCommandControl(SerialPortCtrl& link, const RfRssiCommand& cmd = RfRssiCommand(), Clock clock = {});
    /// `clock`, or the steady clock when it is empty.
    static Clock orSteady(Clock clock);

    /// Empties the receive store, sends the start frame with the smaller index first and waits for the
    /// start reply; Ok when the board confirmed the start, Refused when it answered 0xAA.
    RfRssiResult startCollection(int start_index, int end_index, int scan_time, int timeout_ms = DEFAULT_TIMEOUT_MS,
                                 const work::StopToken& stop = {});
    /// Sends the stop frame and waits for the stop reply. The receive store is not emptied first: a reply
    /// to an earlier attempt still on its way counts, and so, when `start_seen` is given, does a start reply
    /// that a stop overtook (it is then set to whether that reply confirmed the start).
    RfRssiResult stopCollection(int timeout_ms = DEFAULT_TIMEOUT_MS, const work::StopToken& stop = {},
                                bool* start_seen = nullptr);
    /// The next report, read on from what arrived since the last call: bytes before the head 5A 02 are
    /// dropped; what begins with the head but is no report (a damaged one, or noise that looks like a head)
    /// fails the call and loses only its head byte, so a report that begins inside it is still found.
    RfRssiResult getCollectionRpt(int start_index, int end_index, int timeout_ms = DEFAULT_TIMEOUT_MS,
                                  const work::StopToken& stop = {});

private:
    struct Reply {
        RfRssiResult::Status status = RfRssiResult::Failed;
        QByteArray bytes;
    };
    Reply exchange(const QByteArray& frame, int command, int timeout_ms, const work::StopToken& stop, bool* start_seen);
    static RfRssiResult outcome(const Reply& r);
    /// Waits for a reply of `command`, dropping report frames, noise and replies of the other command.
    Reply awaitReply(int command, int timeout_ms, const work::StopToken& stop, bool* start_seen);
    /// Whole milliseconds left until `deadline` (seconds of the clock); 0 or less once it has passed.
    long long msLeft(double deadline) const;

    SerialPortCtrl& link_;
    RfRssiCommand cmd_;
    const Clock clock_;
};
