#pragma once

// Stand-ins for the RF test face and the main window: they record everything the transports, the log and
// the controller hand them, from any thread.

#include "main_services.h"
#include "rf_test_owner.h"
#include "serial_port_ctrl.h"
#include "usb_hid.h"
#include "usb_hid_find.h"

#include <QRegularExpression>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// A rich-text fragment as it reads on the screen: tags dropped, "<br>" as a line end.
inline QString plainText(QString html) {
    html.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html;
}

/// Polls `done` until it holds or `timeout_ms` passed.
inline bool waitFor(const std::function<bool()>& done, int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class FakeOwner : public RfTestOwner {
public:
    struct DeviceCall {
        QStringList names;
        int position = 0;
        bool open = false;
    };
    /// One entry of a log: a fragment, or a clear (`clear` true, fragment empty).
    struct LogEntry {
        QString html;
        bool clear = false;
    };

    FakeOwner() {
        params_ = QVariantMap{
            {"intf", 0},       {"tmode", 0},       {"aopen", false},  {"port", QString()}, {"baud", 115200},
            {"parity", 0},     {"dbit", 8},        {"stop", 1.0},     {"vid", 0x046D},     {"pid", 0xC077},
            {"interface", -1}, {"usb", QString()}, {"tx_freq", 2440}, {"tx_dlen", 37},     {"tx_payload", 0},
            {"tx_phy", 0},     {"tx_pow", 0},      {"tx_pack", 0},    {"tx_times", 1},     {"tx_nrpt", false},
            {"rx_freq", 2440}, {"rx_phy", 0},      {"rx_modi", 0},    {"rx_rssi", false},  {"rx_ovrd", false},
            {"c_freq", 2440},  {"c_pow", 0},       {"c_nrpt", false},
        };
    }

    void set(const QString& key, const QVariant& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        params_[key] = value;
    }

    // ---- RfTestOwner ----
    QVariantList getParam(const QStringList& keys) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        QVariantList out;
        for (const QString& key : keys)
            out << params_.value(key);
        return out;
    }
    SerialPortCtrl& serialDev() override { return serial_dev; }
    HidDevice& usbDev() override { return usb_dev; }
    HidFind& usbFind() override { return usb_find; }
    QStringList findUsbDevices() override {
        const QVariantList v = getParam({"vid", "pid", "interface"});
        usb_find.findIdDeviceList(v.value(0).toInt(), v.value(1).toInt(), v.value(2).toInt());
        std::lock_guard<std::mutex> lock(mutex_);
        ++find_calls_;
        return usb_find.getDeviceNames();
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
        statuses_.push_back(status);
        status_times_.push_back(std::chrono::steady_clock::now());
    }
    void setTestLogView(const QString& fragment, bool clear) override {
        std::lock_guard<std::mutex> lock(mutex_);
        test_log_.push_back({fragment, clear});
    }
    void setTranLogView(const QString& fragment, bool clear) override {
        std::lock_guard<std::mutex> lock(mutex_);
        tran_log_.push_back({fragment, clear});
    }

    // ---- what was recorded ----
    template <class F> auto locked(F f) const -> decltype(f()) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }
    int stopTestCalls() const {
        return locked([&] { return stop_test_calls_; });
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
    std::vector<LogEntry> testLogEntries() const {
        return locked([&] { return test_log_; });
    }
    std::vector<LogEntry> tranLogEntries() const {
        return locked([&] { return tran_log_; });
    }
    /// The log as the face would show it now: fragments since the last clear, one paragraph each.
    QStringList testLog() const { return shown(testLogEntries()); }
    QStringList tranLog() const { return shown(tranLogEntries()); }
    int testLogClears() const { return clears(testLogEntries()); }
    int tranLogClears() const { return clears(tranLogEntries()); }
    void clearRecords() {
        std::lock_guard<std::mutex> lock(mutex_);
        test_log_.clear();
        tran_log_.clear();
        device_calls_.clear();
        version_views_.clear();
        statuses_.clear();
        status_times_.clear();
        stop_test_calls_ = 0;
        find_calls_ = 0;
    }

    SerialPortCtrl serial_dev;
    HidDevice usb_dev;
    HidFind usb_find;

private:
    static QStringList shown(const std::vector<LogEntry>& entries) {
        QStringList out;
        for (const auto& e : entries) {
            if (e.clear)
                out.clear();
            if (!e.html.isEmpty())
                out << plainText(e.html);
        }
        return out;
    }
    static int clears(const std::vector<LogEntry>& entries) {
        int n = 0;
        for (const auto& e : entries)
            n += e.clear ? 1 : 0;
        return n;
    }

    mutable std::mutex mutex_;
    QVariantMap params_;
    int stop_test_calls_ = 0;
    int find_calls_ = 0;
    std::vector<int> statuses_;
    std::vector<std::chrono::steady_clock::time_point> status_times_;
    std::vector<DeviceCall> device_calls_;
    std::vector<QStringList> version_views_;
    std::vector<LogEntry> test_log_;
    std::vector<LogEntry> tran_log_;
};

class FakeMainServices : public MainServices {
public:
    struct Box {
        QString title;
        QString text;
        int mode = 0;
        int icon = 0;
    };
    void setUpdatedView() override {}
    void setStatusView(const QString&) override {}
    bool setMessageBoxView(const QString& title, const QString& text, int mode, int icon, const QString&,
                           const MessageCall&, QWidget*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back({title, text, mode, icon});
        return true;
    }
    void setSelectChildFace(int) override {}

    std::vector<Box> boxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
};
