#include "rf_test_ctrl.h"

#include "rf_test_owner.h"
#include "rf_test_serial_ctrl.h"
#include "rf_test_usb_ctrl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using rf_test::LogItems;

namespace {

constexpr int kTxEndReportLen = 9;
// Nothing found: a short rest, so a loop over an instant (virtual) enumeration does not eat a core.
constexpr auto kOpenRetryPause = std::chrono::milliseconds(20);
// Between disconnect polls: lets a read-count press take the link lock.
constexpr auto kPollPause = std::chrono::milliseconds(5);
// The longest single read of the end-of-transmission wait: a stop is seen after it.
constexpr double kReadSlice = 0.1;
// How often a pause on the controller's clock looks at it.
constexpr double kClockSlice = 0.05;
// A sweep's dwell ends at its deadline: a microsecond absorbs the binary fractions of an injected clock.
constexpr double kDwellSlack = 1e-6;
// The last stretch of a dwell is watched rather than slept: a sleep overshoots by the kernel's slack and the
// wake-up, a tenth of a percent of a short dwell.
constexpr double kDwellSpin = 0.002;

using SteadyClock = std::chrono::steady_clock;

} // namespace

TestControl::TestControl(RfTestOwner& owner, SerialControl& serial_ctrl, UsbControl& usb_ctrl,
                         rf_test::LogControl& log_ctrl, Clock clock)
    : owner_(owner), serial_ctrl_(serial_ctrl), usb_ctrl_(usb_ctrl), log_ctrl_(log_ctrl),
      clock_(clock ? std::move(clock) : Clock([] {
          return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
      })) {}

bool TestControl::pauseOnClock(const work::StopToken& stop, double seconds) const {
    // Whole milliseconds, so that a clock moved on by exactly the pause ends it despite binary fractions.
    return pauseUntil(stop, clock_() + seconds, 0.0005, 0);
}

bool TestControl::pauseUntil(const work::StopToken& stop, double until_s, double slack_s, double spin_s) const {
    for (;;) {
        const double left = until_s - clock_();
        if (left <= slack_s)
            return true;
        if (left > spin_s) {
            if (!stop.waitSeconds(std::min(left - spin_s, kClockSlice)))
                return false;
        } else if (stop.stopRequested()) {
            return false;
        } else {
            std::this_thread::yield();
        }
    }
}

RfTestParams TestControl::params() const {
    RfTestParams p = owner_.params();
    std::lock_guard<std::mutex> lock(sweep_mutex_);
    if (sweep_) {
        p.tmode = sweep_->mode;
        p.tx_freq = p.rx_freq = sweep_->mhz;
        p.tx_pack = 0; // timed: the dwell ends each channel
        p.tx_times = 1;
        p.rx_rssi = p.rx_rssi || sweep_->rssi;
    }
    return p;
}

double TestControl::msUntil(double started_at_s, double seconds) const {
    return (started_at_s + seconds - now()) * 1000.0;
}

TestControl::~TestControl() {
    shutdown();
}

double TestControl::txEndWait(const HciLeTxV2& cmd, int packets) {
    return std::max(min_tx_end_wait, cmd.getSendUsedTimes() * packets * 5);
}

RfTransport& TestControl::transport(int intf) {
    if (intf == 1)
        return usb_ctrl_;
    return serial_ctrl_;
}

// ---- user-interface thread ----

TestControl::StartResult TestControl::startTest() {
    if (run_)
        return {};
    const RfTestParams p = params();
    const int mode = p.tmode;
    const bool loop = p.intf == 1 && p.aopen;
    const bool auto_stop = mode == 0 && p.tx_pack > 0 && !loop;
    started_mode_ = mode;
    run_ = true;
    RfTransport* link = &transport(p.intf);
    test_stop_ = workers_.start([this, mode, loop, link](const work::StopToken& stop) {
        if (loop) {
            autoOpenLoop(stop);
        } else {
            std::lock_guard<std::mutex> lock(link_mutex_);
            runTest(Run{link, stop}, mode, false);
        }
        run_ = false;
    });
    return {true, auto_stop};
}

bool TestControl::startSweep(const RfSweepRequest& sweep) {
    if (run_ || sweep.check() || sweep.frequencies().empty())
        return false;
    const RfTestParams p = owner_.params();
    RfTransport* link = &transport(p.intf);
    started_mode_ = sweep.test.mode;
    run_ = true;
    sweeping_ = true;
    test_stop_ = workers_.start([this, sweep, link](const work::StopToken& stop) {
        sweepMain(stop, sweep, link);
        sweeping_ = false;
        run_ = false;
    });
    return true;
}

void TestControl::stopTest() {
    workers_.shutdown(); // the test worker (a sweep's ends its channel) and a count reading: stopped and joined
    std::lock_guard<std::mutex> lock(link_mutex_);
    const RfTestParams p = params();
    endOnDevice(Run{&transport(p.intf), {}}, started_mode_, p);
}

void TestControl::endOnDevice(const Run& run, int mode, const RfTestParams& p) {
    if (!run.link->isOpen() || test_ended_)
        return;
    switch (mode) {
    case 0:
        testEnd(run, p.tx_nrpt, false, false);
        break;
    case 1:
        countReading(run, p.rx_ovrd, p.rx_rssi);
        break;
    default:
        step(run, reset_cmd, QStringLiteral("Reset Command"), {}, p.c_nrpt, false);
        markEnded();
        break;
    }
    test_ended_ = true; // once is enough, also when a second Stop follows
}

bool TestControl::startReadRxCont() {
    if (reading_ || sweeping_)
        return false;
    reading_ = true;
    workers_.start([this, test_stop = test_stop_](const work::StopToken& stop) { readCountMain(stop, test_stop); });
    return true;
}

void TestControl::shutdown() {
    workers_.shutdown();
}

// ---- workers ----

void TestControl::autoOpenLoop(const work::StopToken& stop) {
    bool connected = false;
    while (!stop.stopRequested()) {
        if (!connected) {
            UsbOpenResult opened;
            {
                std::lock_guard<std::mutex> lock(link_mutex_);
                opened = usb_ctrl_.findAndOpenUsbDevice(true);
            }
            if (!opened.ok) {
                stop.waitFor(kOpenRetryPause);
                continue;
            }
            connected = true;
            // Nothing runs on a device just opened: a stop before its test starts must not send it the
            // ending command that the previous device still owed.
            test_ended_ = true;
            owner_.setDevStatus(1);
            if (!pauseOnClock(stop, auto_open_wait))
                break;
            std::lock_guard<std::mutex> lock(link_mutex_);
            if (runTest(Run{&usb_ctrl_, stop}, params().tmode, true))
                break; // the face has left its started state: the loop ends with it
        } else {
            bool gone;
            {
                std::lock_guard<std::mutex> lock(link_mutex_);
                gone = usb_ctrl_.checkDeviceDisConnect();
            }
            if (gone) {
                owner_.setUsbDeviceAndOpen({}, 0, false);
                owner_.setDevStatus(-1);
                connected = false;
            } else {
                stop.waitFor(kPollPause);
            }
        }
    }
}

void TestControl::readCountMain(const work::StopToken& stop, const work::StopSource& test_stop) {
    {
        std::lock_guard<std::mutex> lock(link_mutex_);
        // A stop that came first does the count reading itself.
        if (!stop.stopRequested()) {
            const RfTestParams p = params();
            const Run run{&transport(p.intf), stop};
            const bool ok = countReading(run, p.rx_ovrd, p.rx_rssi);
            // A failed restart with auto-open on tells the face that the test is over; a running auto-open
            // loop ends with it, as after a failed start.
            if (ok && !run.stopped() && receiverTest(run, p.aopen, false) && run_)
                test_stop.requestStop();
        }
    }
    reading_ = false;
}

void TestControl::sweepMain(const work::StopToken& stop, const RfSweepRequest& sweep, RfTransport* link) {
    std::lock_guard<std::mutex> lock(link_mutex_);
    const std::vector<int> frequencies = sweep.frequencies();
    const int mode = sweep.test.mode;
    const double dwell = sweep.test.seconds.value_or(0);
    RfTestOwner::SweepEnd end;
    end.channels = static_cast<int>(frequencies.size());
    link_gone_ = false;
    log_ctrl_.clear();
    for (const int mhz : frequencies) {
        if (stop.stopRequested())
            break;
        {
            std::lock_guard<std::mutex> sweep_lock(sweep_mutex_);
            sweep_ = SweepSettings{mode, mhz, sweep.test.readsRssi()};
        }
        outcome_.emplace();
        runTest(Run{link, stop}, mode, false);
        // The dwell counts from the device's confirmation, as a single timed test's does.
        bool cut = stop.stopRequested();
        if (started_at_ && !cut)
            cut = !pauseUntil(stop, *started_at_ + dwell, kDwellSlack, kDwellSpin);
        // Ended on the device whatever happened, also after a stop: nothing stays on the air.
        endOnDevice(Run{link, {}}, mode, params());
        const RfTestRequest::Outcome outcome = *outcome_;
        outcome_.reset();
        ++end.ran;
        owner_.setSweepChannel(sweep.judge(mhz, outcome, cut));
        if (link_gone_ || !link->isOpen()) {
            end.link_gone = true;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> sweep_lock(sweep_mutex_);
        sweep_.reset();
    }
    end.stopped = stop.stopRequested();
    owner_.setSweepEnded(end);
}

bool TestControl::runTest(const Run& run, int mode, bool auto_open) {
    started_at_.reset(); // a device pulled mid-test left its start behind; this run measures its own
    switch (mode) {
    case 0:
        return transmitterTest(run, auto_open);
    case 1:
        return receiverTest(run, auto_open, true);
    case 2:
        return carrierTest(run);
    default:
        return false;
    }
}

bool TestControl::transmitterTest(const Run& run, bool auto_open) {
    const RfTestParams start = params();
    const int packets = start.tx_pack;
    const int times = packets > 0 ? std::max(1, start.tx_times) : 1;
    const bool no_reply = start.tx_nrpt;

    const auto setTxParams = [this] {
        const RfTestParams p = params();
        le_tx_cmd.setChannelFreq(p.tx_freq);
        le_tx_cmd.setDataLen(p.tx_dlen);
        le_tx_cmd.setPacketPaload(p.tx_payload);
        le_tx_cmd.setPhyIdx(p.tx_phy);
    };
    double wait_s = 0;
    if (packets > 0) {
        setTxParams();
        wait_s = txEndWait(le_tx_cmd, packets);
    }

    bool last_failed = false;
    for (int rep = 0; rep < times; ++rep) {
        test_ended_ = false;
        if (rep == 0 && !sweeping_)
            log_ctrl_.clear();
        bool ok = step(run, reset_cmd, QStringLiteral("Reset Command"), {}, no_reply, false);
        if (run.stopped())
            return false;
        if (ok) {
            tx_pow_cmd.setPower(params().tx_pow);
            ok = step(run, tx_pow_cmd, QStringLiteral("Tx Power Command"), {{"pow", tx_pow_cmd.getPower()}}, no_reply,
                      false);
            if (run.stopped())
                return false;
        }
        if (ok) {
            tx_pack_cont_cmd.setPacketCount(packets);
            ok = step(run, tx_pack_cont_cmd, QStringLiteral("Tx Packect Count Command"),
                      {{"pack", tx_pack_cont_cmd.getPacketCount()}}, no_reply, false);
            if (run.stopped())
                return false;
        }
        if (ok) {
            setTxParams();
            const LogItems items{{"freq", *HciChannelCommand::getChannelFreq(le_tx_cmd.getChannelValue())},
                                 {"dlen", le_tx_cmd.getDataLen()},
                                 {"payload", le_tx_cmd.getPacketPaload()},
                                 {"phy", le_tx_cmd.getPhy()}};
            ok = step(run, le_tx_cmd, QStringLiteral("LE Transmitter Command"), items, no_reply, false);
            if (ok && packets == 0)
                markStarted(run, no_reply);
            if (run.stopped())
                return false;
        }
        if (ok && packets > 0) {
            if (!txEndWaitStep(run, wait_s, no_reply))
                return false; // stopped while the device transmits: stopTest ends it
            test_ended_ = true;
        } else if (!ok && packets == 0) {
            testEnd(run, no_reply, false, false); // silence the device
            test_ended_ = true;
        }
        last_failed = !ok;
        if (run.stopped())
            return false;
    }
    if (!auto_open && !sweeping_ && (packets > 0 || last_failed)) {
        owner_.setStopTest();
        return true;
    }
    return false;
}

bool TestControl::receiverTest(const Run& run, bool auto_open, bool first_start) {
    test_ended_ = false;
    const RfTestParams p = params();
    const bool quiet = p.rx_ovrd;
    if (first_start && !sweeping_)
        log_ctrl_.clear();
    bool ok = step(run, reset_cmd, QStringLiteral("Reset Command"), {}, false, quiet);
    if (ok && !run.stopped()) {
        le_rx_cmd.setChannelFreq(p.rx_freq);
        le_rx_cmd.setPhyIdx(p.rx_phy);
        le_rx_cmd.setModulationIndex(p.rx_modi);
        const LogItems items{{"freq", *HciChannelCommand::getChannelFreq(le_rx_cmd.getChannelValue())},
                             {"phy", le_rx_cmd.getPhy()},
                             {"modi", le_rx_cmd.getModulationIndex()}};
        ok = step(run, le_rx_cmd, QStringLiteral("LE Receiver Command"), items, false, quiet);
        if (ok)
            markStarted(run, false);
    }
    if (run.stopped())
        return false;
    if (!ok) {
        countReading(run, quiet, p.rx_rssi); // also ends a reception that did start
        if (auto_open) {
            owner_.setStopTest();
            return true;
        }
    }
    return false;
}

bool TestControl::carrierTest(const Run& run) {
    test_ended_ = false;
    const RfTestParams p = params();
    const bool no_reply = p.c_nrpt;
    log_ctrl_.clear();
    bool ok = step(run, reset_cmd, QStringLiteral("Reset Command"), {}, no_reply, false);
    if (ok && !run.stopped()) {
        tx_pow_cmd.setPower(p.c_pow);
        ok = step(run, tx_pow_cmd, QStringLiteral("Tx Power Command"), {{"pow", tx_pow_cmd.getPower()}}, no_reply,
                  false);
    }
    if (ok && !run.stopped()) {
        carrier_cmd.setChannelFreq(p.c_freq);
        ok = step(run, carrier_cmd, QStringLiteral("Carrier Command"),
                  {{"freq", *HciChannelCommand::getChannelFreq(carrier_cmd.getChannelValue())}}, no_reply, false);
        if (ok)
            markStarted(run, no_reply);
    }
    if (!ok) {
        owner_.setStopTest();
        test_ended_ = true;
        return true;
    }
    return false;
}

// ---- steps ----

bool TestControl::countReading(const Run& run, bool quiet, bool rssi) {
    test_ended_ = true;
    const auto [ok, count] = testEnd(run, false, true, quiet);
    if (ok && rssi && count > 0)
        return rssiRead(run, quiet);
    return ok;
}

std::pair<bool, int> TestControl::testEnd(const Run& run, bool no_reply, bool want_count, bool quiet) {
    const QString name = QStringLiteral("LE Test End Command");
    const Exchange r = exchange(run, le_end_cmd, name, {}, no_reply, quiet);
    markEnded();
    const bool read = !(no_reply && run.link->honoursNoReply());
    if (want_count && read && r.code == 1) {
        if (!quiet)
            log_ctrl_.setCmdTestResult(1, false);
        log_ctrl_.setLogDataView(!quiet, {{"rx", r.check.count}});
        if (outcome_)
            outcome_->received = r.check.count;
        owner_.setRxCountRead(r.check.count);
        return {true, r.check.count};
    }
    logResult(r.code, quiet, name, true);
    return {r.code == 1, read ? r.check.count : 0};
}

bool TestControl::rssiRead(const Run& run, bool quiet) {
    const QString name = QStringLiteral("Read RSSI Command");
    const Exchange r = exchange(run, read_rssi_cmd, name, {}, false, quiet);
    logResult(r.code, quiet, name, false);
    if (r.code != 1)
        return false;
    const auto [valid, dbm] = read_rssi_cmd.getRssi();
    if (!valid) {
        if (outcome_)
            outcome_->rssi_unavailable = true;
        owner_.setRssiUnavailable();
        return false;
    }
    log_ctrl_.setLogDataView(!quiet, {{"rssi", dbm}});
    if (outcome_)
        outcome_->rssi = dbm;
    owner_.setRssiRead(dbm);
    return true;
}

std::optional<int> TestControl::txEndWaitStep(const Run& run, double wait_s, bool no_reply) {
    log_ctrl_.setStartCmdNoDatas(QStringLiteral("Wait LE Tx End"));
    RfTransport& link = *run.link;
    int code = 0;
    if (no_reply && link.honoursNoReply()) {
        if (!run.stop.waitSeconds(wait_s))
            return std::nullopt;
        code = 1;
    } else {
        // The link cannot be woken from a read: read in slices so that a stop is seen while a long count is
        // on the air.
        const auto deadline = SteadyClock::now() +
                              std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(wait_s));
        RfReply reply;
        for (;;) {
            if (run.stopped())
                return std::nullopt;
            const double left = std::chrono::duration<double>(deadline - SteadyClock::now()).count();
            if (left <= 0)
                break;
            reply = link.read(kTxEndReportLen, std::min(left, kReadSlice));
            if (reply.isOk() || reply.isGone())
                break; // a device that has gone sends no report
        }
        if (reply.isOk()) {
            log_ctrl_.setResultView(reply.wire);
            code = le_end_cmd.checkCmdReport(reply.event).ok ? 1 : -1;
        }
    }
    log_ctrl_.setCmdTestResult(code, true);
    noteStep(QStringLiteral("Wait LE Tx End"), code);
    return code;
}

bool TestControl::step(const Run& run, HciCommand& cmd, const QString& name, const LogItems& items, bool no_reply,
                       bool quiet) {
    const Exchange r = exchange(run, cmd, name, items, no_reply, quiet);
    logResult(r.code, quiet, name, true);
    return r.code == 1;
}

TestControl::Exchange TestControl::exchange(const Run& run, HciCommand& cmd, const QString& name, const LogItems& items,
                                            bool no_reply, bool quiet) {
    const Exchange r = exchangeOnce(run, cmd, name, items, no_reply, quiet);
    noteStep(name, r.code);
    return r;
}

TestControl::Exchange TestControl::exchangeOnce(const Run& run, HciCommand& cmd, const QString& name,
                                                const LogItems& items, bool no_reply, bool quiet) {
    RfTransport& link = *run.link;
    link.clearInput();
    const QByteArray packet = cmd.getCommandData();
    sent_at_ = clock_();
    const bool sent_ok = link.send(packet);
    const QByteArray sent = link.wireForm(packet);
    if (quiet)
        log_ctrl_.setStartCmdNoName(sent);
    else
        log_ctrl_.setStartCmdAndParamView(name, sent, items);
    if (!sent_ok) {
        link_gone_ = true; // a link that takes no bytes has lost its device (or was closed)
        return {-1, {}};
    }
    if (no_reply && link.honoursNoReply()) {
        // The pause stands for the reply the device does not send; a stop cuts it short.
        run.stop.waitSeconds(no_rpt_wait);
        return {1, {true, 0}};
    }
    const RfReply reply = link.read(cmd.report_data.getCommandDataLen(), reply_timeout);
    if (reply.isGone())
        link_gone_ = true;
    if (!reply.isOk())
        return {0, {}};
    log_ctrl_.setResultView(reply.wire);
    const HciReportCheck check = cmd.checkCmdReport(reply.event);
    return {check.ok ? 1 : -1, check};
}

void TestControl::markStarted(const Run& run, bool no_reply) {
    // A device that does not reply starts when the command reaches it; the pause after it is ours.
    started_at_ = no_reply && run.link->honoursNoReply() ? sent_at_ : clock_();
    owner_.setTestStarted(*started_at_);
}

void TestControl::markEnded() {
    if (!started_at_)
        return;
    if (outcome_)
        outcome_->window_s = sent_at_ - *started_at_;
    owner_.setTestWindow(sent_at_ - *started_at_);
    started_at_.reset();
}

void TestControl::noteStep(const QString& name, int code) {
    if (outcome_ && code != 1 && outcome_->failed_step.isEmpty()) {
        outcome_->failed_step = name;
        outcome_->failed_code = code;
    }
    owner_.setStepResult(name, code);
}

void TestControl::logResult(int code, bool quiet, const QString& name, bool brk) {
    if (!quiet)
        log_ctrl_.setCmdTestResult(code, brk);
    else if (code == 0)
        log_ctrl_.setCmdTestResult(0, false, name);
}
