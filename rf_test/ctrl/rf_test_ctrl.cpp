#include "rf_test_ctrl.h"

#include "rf_test_owner.h"
#include "rf_test_serial_ctrl.h"
#include "rf_test_usb_ctrl.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>

using rf_test::LogItems;

namespace {

const QByteArray kUsbPrefix = QByteArray::fromHex("0A30");
constexpr int kTxEndReportLen = 9;
// Nothing found: a short rest, so a loop over an instant (virtual) enumeration does not eat a core.
constexpr auto kOpenRetryPause = std::chrono::milliseconds(20);
// Between disconnect polls: lets a read-count press take the link lock.
constexpr auto kPollPause = std::chrono::milliseconds(5);
// Slices of the long waits, so a stop is seen within one of them.
constexpr double kWaitSlice = 0.1;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace

TestControl::TestControl(RfTestOwner& owner, SerialControl& serial_ctrl, UsbControl& usb_ctrl,
                         rf_test::LogControl& log_ctrl)
    : owner_(owner), serial_ctrl_(serial_ctrl), usb_ctrl_(usb_ctrl), log_ctrl_(log_ctrl) {}

TestControl::~TestControl() {
    shutdown();
}

double TestControl::txEndWait(const HciLeTxV2& cmd, int packets) {
    return std::max(min_tx_end_wait, cmd.getSendUsedTimes() * packets * 5);
}

QByteArray TestControl::_checkUsbRealData(const QByteArray& reply) {
    if (reply.size() > 2 && reply.startsWith(kUsbPrefix))
        return reply.mid(2);
    return QByteArray();
}

// ---- user-interface thread ----

TestControl::StartResult TestControl::startTest() {
    if (run_)
        return {};
    if (worker_.joinable())
        worker_.join(); // ended: it cleared the run state last
    const QVariantList values = owner_.getParam({"intf", "tmode", "aopen", "tx_pack"});
    const int intf = values.value(0).toInt();
    const int mode = values.value(1).toInt();
    const bool loop = intf == 1 && values.value(2).toBool();
    const bool auto_stop = mode == 0 && values.value(3).toInt() > 0 && !loop;
    started_mode_ = mode;
    stop_ = false;
    run_ = true;
    worker_ = std::thread([this, mode, loop] { workerMain(mode, loop); });
    return {true, auto_stop};
}

void TestControl::stopTest() {
    stopping_ = true;
    stop_ = true;
    while (run_)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    joinWorkers();
    {
        std::lock_guard<std::mutex> lock(link_mutex_);
        const QVariantList values = owner_.getParam({"intf", "tx_nrpt", "rx_ovrd", "rx_rssi", "c_nrpt"});
        link_intf_ = values.value(0).toInt();
        const bool open = usb() ? usb_ctrl_.isOpen() : serial_ctrl_.isOpen();
        if (open && !test_ended_) {
            switch (started_mode_) {
            case 0:
                testEnd(values.value(1).toBool(), false, false);
                break;
            case 1:
                countReading(values.value(2).toBool(), values.value(3).toBool());
                break;
            default:
                step(reset_cmd, QStringLiteral("Reset Command"), {}, values.value(4).toBool(), false);
                break;
            }
            test_ended_ = true; // once is enough, also when a second Stop follows
        }
    }
    stopping_ = false;
}

bool TestControl::startReadRxCont() {
    if (reading_)
        return false;
    if (reader_.joinable())
        reader_.join();
    reading_ = true;
    reader_ = std::thread([this] { readCountMain(); });
    return true;
}

void TestControl::shutdown() {
    stopping_ = true;
    stop_ = true;
    joinWorkers();
    stopping_ = false;
}

void TestControl::joinWorkers() {
    if (worker_.joinable())
        worker_.join();
    if (reader_.joinable())
        reader_.join();
}

// ---- workers ----

void TestControl::workerMain(int mode, bool loop) {
    if (loop) {
        autoOpenLoop();
    } else {
        std::lock_guard<std::mutex> lock(link_mutex_);
        link_intf_ = owner_.paramInt(QStringLiteral("intf"));
        runTest(mode, false);
    }
    stop_ = false;
    run_ = false;
}

void TestControl::autoOpenLoop() {
    bool connected = false;
    while (run_ && !stopPending()) {
        if (!connected) {
            UsbOpenResult opened;
            {
                std::lock_guard<std::mutex> lock(link_mutex_);
                opened = usb_ctrl_.findAndOpenUsbDevice(true);
            }
            if (!opened.ok) {
                std::this_thread::sleep_for(kOpenRetryPause);
                continue;
            }
            connected = true;
            // Nothing runs on a device just opened: a stop before its test starts must not send it the
            // ending command that the previous device still owed.
            test_ended_ = true;
            owner_.setDevStatus(1);
            if (!pause(auto_open_wait))
                break;
            std::lock_guard<std::mutex> lock(link_mutex_);
            link_intf_ = 1;
            if (runTest(owner_.paramInt(QStringLiteral("tmode")), true))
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
                std::this_thread::sleep_for(kPollPause);
            }
        }
    }
}

void TestControl::readCountMain() {
    {
        std::lock_guard<std::mutex> lock(link_mutex_);
        // A stop that came first does the count reading itself.
        if (!stopPending()) {
            const QVariantList values = owner_.getParam({"intf", "aopen", "rx_rssi", "rx_ovrd"});
            link_intf_ = values.value(0).toInt();
            const bool ok = countReading(values.value(3).toBool(), values.value(2).toBool());
            // A failed restart with auto-open on tells the face that the test is over; a running auto-open
            // loop ends with it, as after a failed start.
            if (ok && !stopPending() && receiverTest(values.value(1).toBool(), false) && run_)
                stop_ = true;
        }
    }
    reading_ = false;
}

bool TestControl::runTest(int mode, bool auto_open) {
    switch (mode) {
    case 0:
        return transmitterTest(auto_open);
    case 1:
        return receiverTest(auto_open, true);
    case 2:
        return carrierTest();
    default:
        return false;
    }
}

bool TestControl::transmitterTest(bool auto_open) {
    const QVariantList values = owner_.getParam({"tx_pack", "tx_times", "tx_nrpt"});
    const int packets = values.value(0).toInt();
    const int times = packets > 0 ? std::max(1, values.value(1).toInt()) : 1;
    const bool no_reply = values.value(2).toBool();

    const auto setTxParams = [this] {
        const QVariantList p = owner_.getParam({"tx_freq", "tx_dlen", "tx_payload", "tx_phy"});
        le_tx_cmd.setChannelFreq(p.value(0).toInt());
        le_tx_cmd.setDataLen(p.value(1).toInt());
        le_tx_cmd.setPacketPaload(p.value(2).toInt());
        le_tx_cmd.setPhyIdx(p.value(3).toInt());
    };
    double wait_s = 0;
    if (packets > 0) {
        setTxParams();
        wait_s = txEndWait(le_tx_cmd, packets);
    }

    bool last_failed = false;
    for (int rep = 0; rep < times; ++rep) {
        test_ended_ = false;
        if (rep == 0)
            log_ctrl_.clear();
        bool ok = step(reset_cmd, QStringLiteral("Reset Command"), {}, no_reply, false);
        if (stopPending())
            return false;
        if (ok) {
            tx_pow_cmd.setPower(owner_.paramInt(QStringLiteral("tx_pow")));
            ok =
                step(tx_pow_cmd, QStringLiteral("Tx Power Command"), {{"pow", tx_pow_cmd.getPower()}}, no_reply, false);
            if (stopPending())
                return false;
        }
        if (ok) {
            tx_pack_cont_cmd.setPacketCount(packets);
            ok = step(tx_pack_cont_cmd, QStringLiteral("Tx Packect Count Command"),
                      {{"pack", tx_pack_cont_cmd.getPacketCount()}}, no_reply, false);
            if (stopPending())
                return false;
        }
        if (ok) {
            setTxParams();
            const LogItems items{{"freq", *HciChannelCommand::getChannelFreq(le_tx_cmd.getChannelValue())},
                                 {"dlen", le_tx_cmd.getDataLen()},
                                 {"payload", le_tx_cmd.getPacketPaload()},
                                 {"phy", le_tx_cmd.getPhy()}};
            ok = step(le_tx_cmd, QStringLiteral("LE Transmitter Command"), items, no_reply, false);
            if (stopPending())
                return false;
        }
        if (ok && packets > 0) {
            if (!txEndWaitStep(wait_s, no_reply))
                return false; // stopped while the device transmits: stopTest ends it
            test_ended_ = true;
        } else if (!ok && packets == 0) {
            testEnd(no_reply, false, false); // silence the device
            test_ended_ = true;
        }
        last_failed = !ok;
        if (stopPending())
            return false;
    }
    if (!auto_open && (packets > 0 || last_failed)) {
        owner_.setStopTest();
        return true;
    }
    return false;
}

bool TestControl::receiverTest(bool auto_open, bool first_start) {
    test_ended_ = false;
    const QVariantList values = owner_.getParam({"rx_ovrd", "rx_rssi", "rx_freq", "rx_phy", "rx_modi"});
    const bool quiet = values.value(0).toBool();
    if (first_start)
        log_ctrl_.clear();
    bool ok = step(reset_cmd, QStringLiteral("Reset Command"), {}, false, quiet);
    if (ok && !stopPending()) {
        le_rx_cmd.setChannelFreq(values.value(2).toInt());
        le_rx_cmd.setPhyIdx(values.value(3).toInt());
        le_rx_cmd.setModulationIndex(values.value(4).toInt());
        const LogItems items{{"freq", *HciChannelCommand::getChannelFreq(le_rx_cmd.getChannelValue())},
                             {"phy", le_rx_cmd.getPhy()},
                             {"modi", le_rx_cmd.getModulationIndex()}};
        ok = step(le_rx_cmd, QStringLiteral("LE Receiver Command"), items, false, quiet);
    }
    if (stopPending())
        return false;
    if (!ok) {
        countReading(quiet, values.value(1).toBool()); // also ends a reception that did start
        if (auto_open) {
            owner_.setStopTest();
            return true;
        }
    }
    return false;
}

bool TestControl::carrierTest() {
    test_ended_ = false;
    const QVariantList values = owner_.getParam({"c_nrpt", "c_pow", "c_freq"});
    const bool no_reply = values.value(0).toBool();
    log_ctrl_.clear();
    bool ok = step(reset_cmd, QStringLiteral("Reset Command"), {}, no_reply, false);
    if (ok && !stopPending()) {
        tx_pow_cmd.setPower(values.value(1).toInt());
        ok = step(tx_pow_cmd, QStringLiteral("Tx Power Command"), {{"pow", tx_pow_cmd.getPower()}}, no_reply, false);
    }
    if (ok && !stopPending()) {
        carrier_cmd.setChannelFreq(values.value(2).toInt());
        ok = step(carrier_cmd, QStringLiteral("Carrier Command"),
                  {{"freq", *HciChannelCommand::getChannelFreq(carrier_cmd.getChannelValue())}}, no_reply, false);
    }
    if (!ok) {
        owner_.setStopTest();
        test_ended_ = true;
        return true;
    }
    return false;
}

// ---- steps ----

bool TestControl::countReading(bool quiet, bool rssi) {
    test_ended_ = true;
    const auto [ok, count] = testEnd(false, true, quiet);
    if (ok && rssi && count > 0)
        return rssiRead(quiet);
    return ok;
}

std::pair<bool, int> TestControl::testEnd(bool no_reply, bool want_count, bool quiet) {
    const QString name = QStringLiteral("LE Test End Command");
    const Exchange r = exchange(le_end_cmd, name, {}, no_reply, quiet);
    const bool read = usb() || !no_reply;
    if (want_count && read && r.code == 1) {
        if (!quiet)
            log_ctrl_.setCmdTestResult(1, false);
        log_ctrl_.setLogDataView(!quiet, {{"rx", r.check.count}});
        return {true, r.check.count};
    }
    logResult(r.code, quiet, name, true);
    return {r.code == 1, read ? r.check.count : 0};
}

bool TestControl::rssiRead(bool quiet) {
    const QString name = QStringLiteral("Read RSSI Command");
    const Exchange r = exchange(read_rssi_cmd, name, {}, false, quiet);
    logResult(r.code, quiet, name, false);
    if (r.code != 1)
        return false;
    const auto [valid, dbm] = read_rssi_cmd.getRssi();
    if (!valid)
        return false;
    log_ctrl_.setLogDataView(!quiet, {{"rssi", dbm}});
    return true;
}

std::optional<int> TestControl::txEndWaitStep(double wait_s, bool no_reply) {
    log_ctrl_.setStartCmdNoDatas(QStringLiteral("Wait LE Tx End"));
    int code = 0;
    if (!usb() && no_reply) {
        if (!pause(wait_s))
            return std::nullopt;
        code = 1;
    } else {
        // Read in slices so that a stop is seen while a long count is on the air.
        const auto start = Clock::now();
        QByteArray reply;
        for (;;) {
            if (stopPending())
                return std::nullopt;
            const double left = wait_s - secondsSince(start);
            if (left <= 0)
                break;
            const double slice = std::min(left, kWaitSlice);
            const auto slice_start = Clock::now();
            if (usb()) {
                const auto report = usb_ctrl_.read(std::max(1, static_cast<int>(std::lround(slice * 1000))));
                if (report) {
                    reply = report->left(kTxEndReportLen + 2);
                    break;
                }
            } else {
                reply = serial_ctrl_.read(kTxEndReportLen, slice);
                if (!reply.isEmpty())
                    break;
            }
            if (secondsSince(slice_start) < slice / 2) // the port failed at once: do not spin
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!reply.isEmpty()) {
            log_ctrl_.setResultView(reply);
            code = le_end_cmd.checkCmdReport(usb() ? _checkUsbRealData(reply) : reply).ok ? 1 : -1;
        }
    }
    log_ctrl_.setCmdTestResult(code, true);
    return code;
}

bool TestControl::step(HciCommand& cmd, const QString& name, const LogItems& items, bool no_reply, bool quiet) {
    const Exchange r = exchange(cmd, name, items, no_reply, quiet);
    logResult(r.code, quiet, name, true);
    return r.code == 1;
}

TestControl::Exchange TestControl::exchange(HciCommand& cmd, const QString& name, const LogItems& items, bool no_reply,
                                            bool quiet) {
    const bool over_usb = usb();
    if (over_usb)
        usb_ctrl_.clearReadBuffer();
    else
        serial_ctrl_.clearRxBuffer();
    const QByteArray packet = cmd.getCommandData();
    const QByteArray sent = over_usb ? kUsbPrefix + packet : packet;
    const bool sent_ok = over_usb ? usb_ctrl_.send(sent) : serial_ctrl_.send(sent);
    if (quiet)
        log_ctrl_.setStartCmdNoName(sent);
    else
        log_ctrl_.setStartCmdAndParamView(name, sent, items);
    if (!sent_ok)
        return {-1, {}};
    if (!over_usb && no_reply) {
        sleepSeconds(no_rpt_wait);
        return {1, {true, 0}};
    }
    const int len = cmd.report_data.getCommandDataLen();
    QByteArray reply;
    if (over_usb) {
        if (const auto report = usb_ctrl_.read(static_cast<int>(std::lround(reply_timeout * 1000))))
            reply = report->left(len + 2);
    } else {
        reply = serial_ctrl_.read(len, reply_timeout);
    }
    if (reply.isEmpty())
        return {0, {}};
    log_ctrl_.setResultView(reply);
    const HciReportCheck check = cmd.checkCmdReport(over_usb ? _checkUsbRealData(reply) : reply);
    return {check.ok ? 1 : -1, check};
}

void TestControl::logResult(int code, bool quiet, const QString& name, bool brk) {
    if (!quiet)
        log_ctrl_.setCmdTestResult(code, brk);
    else if (code == 0)
        log_ctrl_.setCmdTestResult(0, false, name);
}

bool TestControl::pause(double seconds) const {
    const auto start = Clock::now();
    for (;;) {
        if (stopPending())
            return false;
        const double left = seconds - secondsSince(start);
        if (left <= 0)
            return true;
        sleepSeconds(std::min(left, 0.01));
    }
}
