/*
 * Carries out the three board exchanges over the serial link. startCollection and stopCollection
 * send a frame through exchange, which hands the wait to awaitReply; outcome then turns the reply
 * it found into a result. getCollectionRpt scans the receive store for a report by itself. Both
 * waiting loops re-read the link's receive store against a deadline on the injected clock, wait at
 * most STOP_CHECK_MS at a time so the stop token is checked, and turn an I/O error into
 * PortFailed. Used bytes are taken off with link_.read, so each call carries on from what the last
 * one left.
 */
#include "rf_rssi_command_ctrl.h"

#include "serial_port_ctrl.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
// A failed result carries no values; it is used for bad arguments, time-outs, stops and damaged
// reports.
RfRssiResult failed() {
    return RfRssiResult{RfRssiResult::Failed, {}};
}

// Turns milliseconds into the clock's seconds in double, so 50 gives 0.05 rather than 0, and 2000
// gives 2.0.
double seconds(int ms) {
    return ms / 1000.0;
}
} // namespace

// A non-Ok status (Failed or PortFailed) passes through unchanged. Otherwise the reply bytes are
// parsed again for their result code: success gives Ok, the failure code gives Refused, and
// anything else gives Failed.
RfRssiResult RfRssiCommandControl::outcome(const Reply& r) {
    if (r.status != RfRssiResult::Ok)
        return RfRssiResult{r.status, {}};
    const auto found = RfRssiCommand::findReply(r.bytes);
    if (found && found->second.result == RfRssiCommand::RESULT_SUCCESS)
        return RfRssiResult{RfRssiResult::Ok, {}};
    return RfRssiResult{
        found && found->second.result == RfRssiCommand::RESULT_FAIL ? RfRssiResult::Refused : RfRssiResult::Failed, {}};
}

// An empty std::function cannot be called, so the default reads steady_clock as seconds since its
// epoch; only differences of its values are used.
RfRssiCommandControl::Clock RfRssiCommandControl::orSteady(Clock clock) {
    if (clock)
        return clock;
    return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
}

RfRssiCommandControl::RfRssiCommandControl(SerialPortCtrl& link, const RfRssiCommand& cmd, Clock clock)
    : link_(link), cmd_(cmd), clock_(orSteady(std::move(clock))) {}

// With a deadline of 10.0 and a clock of 9.9996, 0.4 ms is left, which rounds to 0, so the wait
// ends.
long long RfRssiCommandControl::msLeft(double deadline) const {
    // Rounded, so that a clock moved on by exactly the time-out ends the wait despite binary fractions.
    return std::llround((deadline - clock_()) * 1000.0);
}

// The range is ordered here, so start 30 and end 10 send 10..30. An empty frame from getStartCmd,
// or a negative time-out, fails without touching the link.
RfRssiResult RfRssiCommandControl::startCollection(int start_index, int end_index, int scan_time, int timeout_ms,
                                                   const work::StopToken& stop) {
    const QByteArray frame =
        cmd_.getStartCmd(std::min(start_index, end_index), std::max(start_index, end_index), scan_time);
    if (frame.isEmpty() || timeout_ms < 0)
        return failed();
    // Stale bytes are dropped so that an earlier start reply still in the store cannot be taken
    // for this one.
    link_.clearRxBuffer();
    return outcome(exchange(frame, RfRssiCommand::CMD_START, timeout_ms, stop, nullptr));
}

RfRssiResult RfRssiCommandControl::stopCollection(int timeout_ms, const work::StopToken& stop, bool* start_seen) {
    if (timeout_ms < 0)
        return failed();
    return outcome(exchange(cmd_.getStopCmd(), RfRssiCommand::CMD_STOP, timeout_ms, stop, start_seen));
}

RfRssiCommandControl::Reply RfRssiCommandControl::exchange(const QByteArray& frame, int command, int timeout_ms,
                                                           const work::StopToken& stop, bool* start_seen) {
    // An I/O error on send means the port is gone. Any other failed send gives a default Reply,
    // which is Failed, and no wait follows.
    const SerialResult sent = link_.send(frame);
    if (sent.isIoError())
        return Reply{RfRssiResult::PortFailed, {}};
    if (!sent.ok())
        return {};
    return awaitReply(command, timeout_ms, stop, start_seen);
}

RfRssiCommandControl::Reply RfRssiCommandControl::awaitReply(int command, int timeout_ms, const work::StopToken& stop,
                                                             bool* start_seen) {
    // The same reply length is used when waiting for a stop reply.
    const int len = cmd_.getStartCmdRptLen();
    const double deadline = clock_() + seconds(timeout_ms);
    for (;;) {
        const QByteArray store = link_.rxStore();
        if (const auto found = RfRssiCommand::findReply(store)) {
            const auto [at, reply] = *found;
            // Taking the store through the end of the reply also removes a reply of the other
            // command, so the next pass does not find it again.
            link_.read(at + len, 0); // what came before it, and the reply
            if (reply.command == command)
                return Reply{RfRssiResult::Ok, store.mid(at, len)};
            // When a start reply turns up while the stop reply is awaited, whether it confirmed
            // the start is recorded, and the loop goes on.
            if (start_seen && reply.command == RfRssiCommand::CMD_START)
                *start_seen = reply.result == RfRssiCommand::RESULT_SUCCESS;
            continue;
        }
        // Nothing before the last bytes can begin a reply any more.
        if (store.size() >= len)
            link_.read(store.size() - (len - 1), 0);
        // This is checked only after the store was scanned, so a reply that has already arrived is
        // returned even after the deadline or a stop.
        const long long left = msLeft(deadline);
        if (left <= 0 || stop.stopRequested())
            return {};
        // Each wait is capped at STOP_CHECK_MS. With 120 ms left it waits 50 ms; with 30 ms left
        // it waits 30 ms.
        const SerialResult more =
            link_.waitForMore(seconds(static_cast<int>(std::min<long long>(left, STOP_CHECK_MS))));
        if (more.isIoError())
            return Reply{RfRssiResult::PortFailed, {}};
    }
}

RfRssiResult RfRssiCommandControl::getCollectionRpt(int start_index, int end_index, int timeout_ms,
                                                    const work::StopToken& stop) {
    if (timeout_ms < 0)
        return failed();
    const QByteArray head = cmd_.getCollectionRptHead();
    // A report is parsed only once this many bytes, counted from the head, are in the store.
    const int size = cmd_.getReportCollectionLen(start_index, end_index);
    const double deadline = clock_() + seconds(timeout_ms);
    for (;;) {
        // A report is looked for only once a head is in the store. Until enough bytes have
        // arrived, the loop falls through to wait.
        if (link_.clearRxBufferTo(head, false)) {
            const QByteArray store = link_.rxStore();
            if (store.size() >= size) {
                const auto value = cmd_.checkAndGetCollectionValue(store.left(size));
                if (value.ok) {
                    // Exactly the report is taken, so any bytes after it are left for the next
                    // call.
                    link_.read(size, 0);
                    return RfRssiResult{RfRssiResult::Ok, value.values};
                }
                // Not a report after all: only its head byte goes, so a report that begins inside it is
                // still found by the next call.
                link_.read(1, 0);
                return failed();
            }
        }
        // A report already complete in the store is returned before the deadline or the stop token
        // is checked.
        const long long left = msLeft(deadline);
        if (left <= 0 || stop.stopRequested())
            return failed();
        const SerialResult more =
            link_.waitForMore(seconds(static_cast<int>(std::min<long long>(left, STOP_CHECK_MS))));
        if (more.isIoError())
            return RfRssiResult{RfRssiResult::PortFailed, {}};
    }
}
