/*
 * Fakes of the RF test controller's surroundings. RecordingSink keeps every log fragment and clear
 * under a mutex, so workers can write while a test reads, and replays them as a view would show
 * them. FakeOwner answers the owner interface: it serves settings from its own store, hands out
 * transports and logs as public members, and records every status, result, reading and sweep
 * callback under one mutex. Tests change settings through set(), then read copies of the records
 * through locked(), and reset part of them with clearRecords().
 */
#pragma once

// A stand-in for the RF test face: the owner of the transports and the controller, with its own settings
// store, and two log sinks that record every fragment from any thread.

#include "face_config.h"
#include "log_sink.h"
#include "messages.h"
#include "rf_test_owner.h"
#include "rf_test_settings.h"
#include "serial_port_ctrl.h"
#include "test_text.h"
#include "usb_hid.h"
#include "usb_hid_find.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

/// One log as a sink: every fragment and clear, in order.
class RecordingSink : public LogSink {
public:
    /// One entry: a fragment, or a clear (`clear` true, fragment empty).
    struct Entry {
        // The fragment as HTML; empty for a clear.
        QString html;
        bool clear = false;
    };
    // May be called from any thread; the lock keeps entries in arrival order.
    void append(const QString& fragment, bool clear) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({fragment, clear});
    }
    // Returns a copy taken under the lock, so callers iterate without holding it.
    std::vector<Entry> entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    /// The log as a view would show it now: fragments since the last clear, one paragraph each.
    QStringList shown() const {
        // Replays the copy: a clear drops every paragraph before it, and the clear's own empty
        // fragment adds nothing. For example, entries a, clear, b show only b.
        QStringList out;
        for (const auto& e : entries()) {
            if (e.clear)
                out.clear();
            if (!e.html.isEmpty())
                out << htmlToText(e.html);
        }
        return out;
    }
    // Counts every clear recorded, including clears that a later clear has hidden from shown().
    int clears() const {
        int n = 0;
        for (const auto& e : entries())
            n += e.clear ? 1 : 0;
        return n;
    }
    // Forgets all entries, clears included, whereas a recorded clear is kept and replayed by
    // shown().
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

class FakeOwner : public RfTestOwner {
public:
    // The arguments of one setUsbDeviceAndOpen call.
    struct DeviceCall {
        QStringList names;
        int position = 0;
        bool open = false;
    };

    // Members are built in declaration order, so cfg_ and settings_ exist before the body writes
    // the defaults; messages_ uses the same texts that texts() returns.
    FakeOwner(MainServices& services, const Texts& texts) : texts_(texts), messages_(services, texts) {
        // What the tests assume unless they say otherwise.
        set("tx_freq", 2440);
        set("rx_freq", 2440);
        set("c_freq", 2440);
        set("tx_pack", 0);
        set("rx_rssi", false);
        set("interface", -1);
    }

    /// Changes one setting as the face would (any parameter key of RfTestSettings).
    void set(const QString& key, const QVariant& value) {
        // An unknown key aborts the whole run instead of being stored, so a misspelt key in a test
        // cannot pass unnoticed.
        if (!RfTestSettings::binding(key))
            qFatal("no RF test setting %s", qPrintable(key));
        settings_.set(key, value);
    }

    /// Runs after every search, before its result is handed back (another search of the shared finder).
    std::function<void()> after_find;

    // ---- RfTestOwner ----
    RfTestParams params() const override { return settings_.snapshot(); }
    const Texts& texts() const override { return texts_; }
    void requestMessage(const MessageRequest& request) override { messages_.box(request); }
    SerialPortCtrl& serialDev() override { return serial_dev; }
    HidDevice& usbDev() override { return usb_dev; }
    HidFind& usbFind() override { return usb_find; }
    std::vector<HidFind::Entry> findUsbDevices() override {
        // Reads the settings at call time, so a set() between searches changes the vendor, product
        // and interface used.
        const RfTestParams p = params();
        const auto found = usb_find.findIdDeviceList(p.vid, p.pid, p.interface);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++find_calls_;
        }
        // The hook runs after the lock is released, so it may call back into this owner, for
        // example with another search, without deadlocking. The hook itself is read without the
        // lock.
        if (after_find)
            after_find();
        return found;
    }
    void setUsbDevVersionView(const QString& version, const QString& mac, const QString& pair_mac) override {
        std::lock_guard<std::mutex> lock(mutex_);
        version_views_.push_back({version, mac, pair_mac});
    }
    void setUsbDeviceAndOpen(const QStringList& names, int position, bool open) override {
        std::lock_guard<std::mutex> lock(mutex_);
        device_calls_.push_back({names, position, open});
    }
    void setStopTest() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stop_test_calls_;
    }
    void setDevStatus(int status) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Status and time are pushed under one lock, so statusTimes()[i] is the moment of
        // statuses()[i]. The monotonic clock makes the gaps between them measurable.
        statuses_.push_back(status);
        status_times_.push_back(std::chrono::steady_clock::now());
    }
    void setStepResult(const QString& name, int code) override {
        std::lock_guard<std::mutex> lock(mutex_);
        step_results_.push_back({name, code});
    }
    void setRxCountRead(int count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        rx_counts_.push_back(count);
    }
    void setRssiRead(double dbm) override {
        std::lock_guard<std::mutex> lock(mutex_);
        rssi_reads_.push_back(dbm);
    }
    void setLinkProblem(const QString& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        link_problems_ << text;
    }
    void setRssiUnavailable() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++rssi_unavailable_;
    }
    void setTestStarted(double at_s) override {
        std::lock_guard<std::mutex> lock(mutex_);
        starts_.push_back(at_s);
    }
    void setTestWindow(double seconds) override {
        std::lock_guard<std::mutex> lock(mutex_);
        windows_.push_back(seconds);
    }
    void setSweepChannel(const RfSweepRequest::Channel& channel) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sweep_channels_.push_back(channel);
    }
    void setSweepEnded(const SweepEnd& end) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sweep_ends_.push_back(end);
    }

    // ---- what was recorded ----
    template <class F> auto locked(F f) const -> decltype(f()) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }
    int stopTestCalls() const {
        return locked([&] { return stop_test_calls_; });
    }
    /// Every exchange's outcome as the controller reported it: (step name, code).
    std::vector<std::pair<QString, int>> stepResults() const {
        return locked([&] { return step_results_; });
    }
    std::vector<int> rxCounts() const {
        return locked([&] { return rx_counts_; });
    }
    std::vector<double> rssiReads() const {
        return locked([&] { return rssi_reads_; });
    }
    QStringList linkProblems() const {
        return locked([&] { return link_problems_; });
    }
    int rssiUnavailable() const {
        return locked([&] { return rssi_unavailable_; });
    }
    /// The start confirmations of timed tests, in the controller's seconds, and the windows reported.
    std::vector<double> starts() const {
        return locked([&] { return starts_; });
    }
    std::vector<double> windows() const {
        return locked([&] { return windows_; });
    }
    /// A sweep's channel results and its ends, in order.
    std::vector<RfSweepRequest::Channel> sweepChannels() const {
        return locked([&] { return sweep_channels_; });
    }
    std::vector<SweepEnd> sweepEnds() const {
        return locked([&] { return sweep_ends_; });
    }
    int findCalls() const {
        return locked([&] { return find_calls_; });
    }
    std::vector<int> statuses() const {
        return locked([&] { return statuses_; });
    }
    std::vector<std::chrono::steady_clock::time_point> statusTimes() const {
        return locked([&] { return status_times_; });
    }
    std::vector<DeviceCall> deviceCalls() const {
        return locked([&] { return device_calls_; });
    }
    std::vector<QStringList> versionViews() const {
        return locked([&] { return version_views_; });
    }
    /// The logs as the face would show them now.
    QStringList testLog() const { return test_log.shown(); }
    QStringList tranLog() const { return tran_log.shown(); }
    // Resets the logs, device calls, version views, statuses, and the stop and search counts. Step
    // results, reads, link problems, the unavailability count, start and window times, and sweep
    // records keep accumulating.
    void clearRecords() {
        test_log.reset();
        tran_log.reset();
        std::lock_guard<std::mutex> lock(mutex_);
        device_calls_.clear();
        version_views_.clear();
        statuses_.clear();
        status_times_.clear();
        stop_test_calls_ = 0;
        find_calls_ = 0;
    }

    // Public so tests can drive the transports and finder directly; the overrides above hand out
    // these same objects.
    SerialPortCtrl serial_dev;
    HidDevice usb_dev;
    HidFind usb_find;
    RecordingSink test_log;
    RecordingSink tran_log;

private:
    // Must stay declared before settings_, which is built from it.
    FaceConfig cfg_;
    RfTestSettings settings_{cfg_};
    const Texts& texts_;
    const Messages messages_;
    // Guards every record below it; the two logs have their own locks.
    mutable std::mutex mutex_;
    int stop_test_calls_ = 0;
    std::vector<std::pair<QString, int>> step_results_;
    std::vector<int> rx_counts_;
    std::vector<double> rssi_reads_;
    int rssi_unavailable_ = 0;
    QStringList link_problems_;
    std::vector<double> starts_;
    std::vector<double> windows_;
    std::vector<RfSweepRequest::Channel> sweep_channels_;
    std::vector<SweepEnd> sweep_ends_;
    int find_calls_ = 0;
    std::vector<int> statuses_;
    std::vector<std::chrono::steady_clock::time_point> status_times_;
    std::vector<DeviceCall> device_calls_;
    std::vector<QStringList> version_views_;
};
