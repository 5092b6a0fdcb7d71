#include "rf_rssi_command_ctrl.h"

#include "serial_port_ctrl.h"

#include <algorithm>
#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

RfRssiResult failed() {
    return RfRssiResult{RfRssiResult::Failed, {}};
}

/// Milliseconds left until `deadline`, at most `slice`.
int sliceLeft(Clock::time_point deadline, int slice) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, slice));
}

double seconds(int ms) {
    return ms / 1000.0;
}
} // namespace

RfRssiCommandControl::RfRssiCommandControl(SerialPortCtrl& link, const RfRssiCommand& cmd) : link_(link), cmd_(cmd) {}

RfRssiResult RfRssiCommandControl::startCollection(int start_index, int end_index, int scan_time, int timeout_ms,
                                                   const work::StopToken& stop) {
    const QByteArray frame =
        cmd_.getStartCmd(std::min(start_index, end_index), std::max(start_index, end_index), scan_time);
    if (frame.isEmpty())
        return failed();
    const Reply r = exchange(frame, timeout_ms, stop);
    if (r.status != RfRssiResult::Ok)
        return RfRssiResult{r.status, {}};
    return cmd_.checkStartCmdRpt(r.bytes) ? RfRssiResult{RfRssiResult::Ok, {}} : failed();
}

RfRssiResult RfRssiCommandControl::stopCollection(int timeout_ms, const work::StopToken& stop) {
    const Reply r = exchange(cmd_.getStopCmd(), timeout_ms, stop);
    if (r.status != RfRssiResult::Ok)
        return RfRssiResult{r.status, {}};
    return cmd_.checkStopCmdRpt(r.bytes) ? RfRssiResult{RfRssiResult::Ok, {}} : failed();
}

// Sends `frame` and waits for the 5-byte reply, in slices so that a stop is seen.
RfRssiCommandControl::Reply RfRssiCommandControl::exchange(const QByteArray& frame, int timeout_ms,
                                                           const work::StopToken& stop) {
    if (timeout_ms < 0)
        return {};
    link_.clearRxBuffer();
    const SerialResult sent = link_.send(frame);
    if (sent.isIoError())
        return Reply{RfRssiResult::PortFailed, {}};
    if (!sent.ok())
        return {};
    const int size = cmd_.getStartCmdRptLen();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const SerialResult got = link_.read(size, seconds(sliceLeft(deadline, STOP_CHECK_MS)));
        if (got.isIoError())
            return Reply{RfRssiResult::PortFailed, {}};
        if (got.ok())
            return Reply{RfRssiResult::Ok, got.data};
        if (Clock::now() >= deadline || stop.stopRequested())
            return {};
    }
}

RfRssiResult RfRssiCommandControl::getCollectionRpt(int start_index, int end_index, int timeout_ms,
                                                    const work::StopToken& stop) {
    if (timeout_ms < 0)
        return failed();
    const QByteArray head = cmd_.getCollectionRptHead();
    const int size = cmd_.getReportCollectionLen(start_index, end_index);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const double wait = seconds(sliceLeft(deadline, STOP_CHECK_MS));
        // With the head already at the front, a plain read hands out a report that is all there at once;
        // readAt would first pause one poll interval, which limits the reads to 200 a second while a fast
        // board sends far more. Both keep a partial report in the store for the next slice.
        const SerialResult got =
            link_.clearRxBufferTo(head, false) ? link_.read(size, wait) : link_.readAt(head, size, true, wait);
        if (got.isIoError())
            return RfRssiResult{RfRssiResult::PortFailed, {}};
        if (got.ok()) {
            const auto value = cmd_.checkAndGetCollectionValue(got.data);
            return value.ok ? RfRssiResult{RfRssiResult::Ok, value.values} : failed();
        }
        if (Clock::now() >= deadline || stop.stopRequested())
            return failed();
    }
}
