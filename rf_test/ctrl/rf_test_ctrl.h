#pragma once

#include "hci_debug_constant_tone_v1.h"
#include "hci_debug_read_rssi.h"
#include "hci_le_end.h"
#include "hci_le_rx_v2.h"
#include "hci_le_tx_v2.h"
#include "hci_reset_command.h"
#include "hci_tx_packet_count.h"
#include "hci_tx_power.h"
#include "rf_sweep_request.h"
#include "rf_test_log_ctrl.h"
#include "worker_kit.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

class RfTestOwner;
class RfTransport;
class SerialControl;
class UsbControl;

/// Runs the transmitter (mode 0), receiver (mode 1) and carrier (mode 2) tests on worker threads over the
/// transport of the owner's chosen interface, checks every reply and writes both logs. With USB and
/// auto-open on, the test worker becomes a production loop: open the next plugged-in device, test it,
/// wait until it is unplugged.
///
/// Threads: one test worker per start and one read-count thread per press, both in one worker group that
/// owns them; startTest, stopTest, startReadRxCont and shutdown belong to the user-interface thread.
/// Rules that keep them apart:
/// - two test workers never run at once: startTest is refused while one runs, and the auto-open loop ends
///   as soon as it tells the face that the test is over (a failed receiver or carrier start, also the
///   restart after a count reading), so a later Start begins a fresh loop instead of one beside it;
/// - exchanges on the link never overlap: a test run, a count reading with its restart, stopTest's final
///   exchange, each automatic open and each disconnect poll hold one link lock; a second read-count press
///   is refused while a count reading runs, and stopTest waits for it;
/// - so the disconnect poll of the auto-open loop can never swallow a reply meant for another exchange.
/// stopTest and shutdown ask every worker to stop and join them. A stop is seen between steps; the pauses
/// (no-reply waits, the pause after an automatic open, a counted transmission in no-reply mode) wake at
/// once; a wait that reads the device for the end of a counted transmission sees it within one read of
/// at most 0.1 s.
///
/// A timed test (a reception, a carrier, a transmission without a count) is measured by the controller's
/// clock: the owner learns when the device confirmed the start and, once the ending command is sent, how long
/// the device tested (setTestStarted, setTestWindow). The pause after an automatic open runs on that clock too.
///
/// A sweep (startSweep) runs the receiver or timed transmitter test on channel after channel on one worker:
/// each channel as a single test with the sweep's frequency, its dwell counted on the controller's clock from
/// the device's start confirmation, then ended on the device as stopTest ends it (a reception's count and
/// RSSI read), its result judged and handed to the owner (setSweepChannel). A channel whose exchange fails is
/// a failed channel and the next one begins with its reset, as every test does; a link that has gone ends the
/// sweep. stopTest cuts the running channel's dwell short and returns once that channel has been ended on the
/// device and reported; setSweepEnded follows the last channel in every case.
///
/// Workers call the owner until they have ended, so the owner calls shutdown() before it goes away.
class TestControl {
public:
    /// Steady seconds; injected by tests.
    using Clock = std::function<double()>;

    static constexpr double no_rpt_wait = 0.1;
    static constexpr double auto_open_wait = 1.0;
    static constexpr double reply_timeout = 0.1;
    static constexpr double min_tx_end_wait = 0.01;

    struct StartResult {
        bool ok = false;
        bool auto_stop = false; ///< the test ends by itself
    };

    /// Without a clock the steady clock is used.
    TestControl(RfTestOwner& owner, SerialControl& serial_ctrl, UsbControl& usb_ctrl, rf_test::LogControl& log_ctrl,
                Clock clock = {});
    ~TestControl();
    TestControl(const TestControl&) = delete;
    TestControl& operator=(const TestControl&) = delete;

    /// Starts the test worker; refused (ok false) while one still runs.
    StartResult startTest();
    /// Starts a sweep with the owner's link and test settings, the sweep's mode and frequencies; refused
    /// while a test runs or when the request is not valid (RfSweepRequest::check).
    bool startSweep(const RfSweepRequest& sweep);
    /// Stops the workers and, when the link is open and the test is still running on the device, ends it
    /// there once. Blocks until all that is done.
    void stopTest();
    /// Reads the receiver's packet count (and RSSI) on a new thread and restarts reception; false when a
    /// count reading is still in progress.
    bool startReadRxCont();
    /// Stops and joins every worker without talking to the device.
    void shutdown();

    bool isRunning() const { return run_.load(); }
    bool isTestEnded() const { return test_ended_.load(); }
    bool isReadingCount() const { return reading_.load(); }
    bool isSweeping() const { return sweeping_.load(); }
    /// The controller's clock now, in the seconds of setTestStarted.
    double now() const { return clock_(); }
    /// Milliseconds from now until `seconds` after `started_at_s` (a setTestStarted time); 0 or less once
    /// that time has passed.
    double msUntil(double started_at_s, double seconds) const;

    /// The end-of-transmission wait: five times the air time of `packets` packets, at least 0.01 s.
    static double txEndWait(const HciLeTxV2& cmd, int packets);

    HciResetCommand reset_cmd;
    HciTxPower tx_pow_cmd;
    HciTxPacketCount tx_pack_cont_cmd;
    HciLeTxV2 le_tx_cmd;
    HciLeRxV2 le_rx_cmd;
    HciDebugReadRssi read_rssi_cmd;
    HciDebugConstantToneV1 carrier_cmd;
    HciLeEnd le_end_cmd;

private:
    /// What the steps of one run work with: the transport of its interface and its stop token (none for
    /// stopTest's final exchange, which always completes).
    struct Run {
        RfTransport* link;
        work::StopToken stop;
        bool stopped() const { return stop.stopRequested(); }
    };
    /// What a sweep changes of the owner's settings while it runs; nothing otherwise.
    struct SweepSettings {
        int mode = 1;
        int mhz = 2402;
        bool rssi = false;
    };
    struct Exchange {
        int code = 0; ///< 1 success, 0 no reply, -1 failure
        HciReportCheck check;
    };

    RfTransport& transport(int intf);
    /// The owner's settings, with the running sweep's channel in them.
    RfTestParams params() const;
    /// Sleeps `seconds` of the controller's clock; false when a stop cut it short.
    bool pauseOnClock(const work::StopToken& stop, double seconds) const;
    /// Sleeps until the controller's clock reads `until_s` (to within `slack_s`), watching the clock without
    /// sleeping for the last `spin_s`; false when a stop cut it short.
    bool pauseUntil(const work::StopToken& stop, double until_s, double slack_s, double spin_s) const;

    // Workers. Everything below runs with link_mutex_ held unless it says otherwise.
    void autoOpenLoop(const work::StopToken& stop); ///< takes the lock itself, per pass
    void readCountMain(const work::StopToken& stop, const work::StopSource& test_stop); ///< takes the lock itself
    /// Runs one test; true when it told the face that the test is over.
    bool runTest(const Run& run, int mode, bool auto_open);
    bool transmitterTest(const Run& run, bool auto_open);
    bool receiverTest(const Run& run, bool auto_open, bool first_start);
    bool carrierTest(const Run& run);
    void sweepMain(const work::StopToken& stop, const RfSweepRequest& sweep, RfTransport* link);
    /// Ends the running test on the device as stopTest does: a transmission stopped, a reception's count
    /// (and RSSI) read, a carrier reset.
    void endOnDevice(const Run& run, int mode, const RfTestParams& p);

    bool countReading(const Run& run, bool quiet, bool rssi);
    std::pair<bool, int> testEnd(const Run& run, bool no_reply, bool want_count, bool quiet);
    bool rssiRead(const Run& run, bool quiet);
    /// The end-of-transmission wait; nothing when a stop cut it short.
    std::optional<int> txEndWaitStep(const Run& run, double wait_s, bool no_reply);
    bool step(const Run& run, HciCommand& cmd, const QString& name, const rf_test::LogItems& items, bool no_reply,
              bool quiet);
    Exchange exchange(const Run& run, HciCommand& cmd, const QString& name, const rf_test::LogItems& items,
                      bool no_reply, bool quiet);
    /// One exchange, without telling the owner its outcome.
    Exchange exchangeOnce(const Run& run, HciCommand& cmd, const QString& name, const rf_test::LogItems& items,
                          bool no_reply, bool quiet);
    void logResult(int code, bool quiet, const QString& name, bool brk);
    /// The timed test's start was confirmed by the exchange just made (in no-reply mode: when it was sent).
    void markStarted(const Run& run, bool no_reply);
    /// The command just sent ended the timed test: its window goes to the owner, once.
    void markEnded();
    /// The first exchange of the sweep's channel that did not succeed.
    void noteStep(const QString& name, int code);

    RfTestOwner& owner_;
    SerialControl& serial_ctrl_;
    UsbControl& usb_ctrl_;
    rf_test::LogControl& log_ctrl_;
    const Clock clock_;

    std::mutex link_mutex_;
    // With link_mutex_ held: when the last command left, and when the running timed test was confirmed.
    double sent_at_ = 0;
    std::optional<double> started_at_;
    // With link_mutex_ held: what the running sweep's channel came to so far, and whether its link has gone.
    std::optional<RfTestRequest::Outcome> outcome_;
    bool link_gone_ = false;
    std::optional<SweepSettings> sweep_; ///< guarded by sweep_mutex_
    mutable std::mutex sweep_mutex_;
    std::atomic<bool> sweeping_{false};
    std::atomic<bool> run_{false};
    std::atomic<bool> test_ended_{true}; ///< nothing runs on the device before the first start
    std::atomic<bool> reading_{false};
    std::atomic<int> started_mode_{0};
    work::StopSource test_stop_; ///< the running test worker's; user-interface thread only
    work::WorkerGroup workers_;  ///< last: its threads end before the members above go
};
