#pragma once

#include "rf_rssi_command.h"
#include "worker_kit.h"

#include <QVector>

class SerialPortCtrl;

/// Outcome of one collection exchange. `PortFailed` is the port failing under the exchange (adapter
/// unplugged): every later exchange would fail at once too, unlike `Failed` (time-out, bad frame,
/// refusal, or a stop that cut the wait short).
struct RfRssiResult {
    enum Status { Ok, Failed, PortFailed };
    Status status = Failed;
    QVector<int> values; ///< a report's values, on Ok

    bool ok() const { return status == Ok; }
    bool portFailed() const { return status == PortFailed; }
};

/// The three exchanges with the receiver board: start, stop, read one report. Time-outs are in
/// milliseconds. The caller owns the link for the duration of each call (exchanges must not overlap);
/// a stop token given to a call cuts its wait short, and the call then fails.
class RfRssiCommandControl {
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 2000;
    /// How long one wait on the link lasts before the stop token is looked at again.
    static constexpr int STOP_CHECK_MS = 50;

    explicit RfRssiCommandControl(SerialPortCtrl& link, const RfRssiCommand& cmd = RfRssiCommand());

    /// Empties the receive store, sends the start frame with the smaller index first and waits for the
    /// 5-byte reply; Ok when the board confirmed the start.
    RfRssiResult startCollection(int start_index, int end_index, int scan_time, int timeout_ms = DEFAULT_TIMEOUT_MS,
                                 const work::StopToken& stop = {});
    /// Empties the receive store, sends the stop frame and waits for the 5-byte reply.
    RfRssiResult stopCollection(int timeout_ms = DEFAULT_TIMEOUT_MS, const work::StopToken& stop = {});
    /// The next report, read on from what arrived since the last call: bytes before the head 5A 02 are
    /// dropped; a bad report is consumed and fails, so the next call starts after it.
    RfRssiResult getCollectionRpt(int start_index, int end_index, int timeout_ms = DEFAULT_TIMEOUT_MS,
                                  const work::StopToken& stop = {});

private:
    struct Reply {
        RfRssiResult::Status status = RfRssiResult::Failed;
        QByteArray bytes;
    };
    Reply exchange(const QByteArray& frame, int timeout_ms, const work::StopToken& stop);

    SerialPortCtrl& link_;
    RfRssiCommand cmd_;
};
