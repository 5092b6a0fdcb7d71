#pragma once

#include "rf_test_owner.h"
#include "rf_test_request.h"
#include "rf_test_settings.h"
#include "serial_port_ctrl.h"
#include "usb_hid.h"
#include "usb_hid_find.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

class Texts;

/// The command line's owner of the RF test transports and controller, in place of the face: it holds the
/// links and one fixed set of test settings, reaches a USB device only by the path it was given, and
/// turns what the workers report into queued signals and figures the command reads at the end.
///
/// Threads: construction, the link accessors for opening and closing, and the result getters on the
/// command's thread; the RfTestOwner calls on the controller's workers as well.
class RfOwner : public QObject, public RfTestOwner {
    Q_OBJECT
public:
    /// `usb_path` is the only USB device this owner finds (empty: none).
    /// The USB link's device lock lives in `lock_dir`.
    RfOwner(const RfTestParams& params, const QByteArray& usb_path, const Texts& texts, const QString& lock_dir,
            QObject* parent = nullptr);

    /// The serial port to open, once its name is resolved. Before the test starts.
    void setPort(const QString& port);
    /// The next test's settings (between tests).
    void setParams(const RfTestParams& params);
    /// Forgets the figures and the failure of the test before.
    void resetResults();

    // RfTestOwner
    RfTestParams params() const override;
    const Texts& texts() const override { return m_texts; }
    void requestMessage(const MessageRequest& request) override;
    SerialPortCtrl& serialDev() override { return m_serial; }
    HidDevice& usbDev() override { return m_usb; }
    HidFind& usbFind() override { return m_find; }
    std::vector<HidFind::Entry> findUsbDevices() override;
    void setUsbDevVersionView(const QString& version, const QString& mac, const QString& pair_mac) override;
    void setUsbDeviceAndOpen(const QStringList& names, int position, bool open) override;
    void setStopTest() override;
    void setDevStatus(int status) override;
    void setStepResult(const QString& name, int code) override;
    void setRxCountRead(int count) override;
    void setRssiRead(double dbm) override;
    void setRssiUnavailable() override;
    void setTestStarted(double at_s) override;
    void setTestWindow(double seconds) override;
    void setSweepChannel(const RfSweepRequest::Channel& channel) override;
    void setSweepEnded(const SweepEnd& end) override;

    /// The first step that did not succeed, and its code (0 no reply, -1 failure); empty while none.
    QString firstFailure() const;
    int firstFailureCode() const;
    std::optional<int> rxCount() const;
    std::optional<double> rssi() const;
    /// The RSSI reply said "not available".
    bool rssiUnavailable() const;
    /// How long the device tested, from its start confirmation to the ending command; empty for a test that
    /// did not start or was not ended by a command.
    std::optional<double> window() const;
    /// What the test came to, for its judgement.
    RfTestRequest::Outcome outcome() const;
    /// The sweep's channel results so far, the one at `index` (sweepChannel's index), and how the sweep ended.
    std::vector<RfSweepRequest::Channel> sweepChannels() const;
    std::optional<RfSweepRequest::Channel> sweepResult(int index) const;
    SweepEnd sweepEnd() const;
    /// "version 01-02-0103-00000005, MAC C0 A1 00 12 34 56, pair MAC ..."; empty before a USB open.
    QString deviceInfo() const;
    /// The MAC the device reported when it was opened over USB ("C0 A1 00 12 34 56"); empty before.
    QString mac() const;

signals:
    /// The controller ended the test by itself (a counted transmission done, or a failed start).
    void testEnded();
    /// A step did not succeed.
    void stepFailed(const QString& name, int code);
    /// A step succeeded ("LE Receiver Command": the device receives from now on).
    void stepSucceeded(const QString& name);
    /// The device confirmed the start of a timed test at `at_s` (TestControl::now seconds).
    void testStarted(double at_s);
    /// A message the face would show in a box, as plain text.
    void message(const QString& text);
    void unplugged();
    /// A sweep's channel has ended; its result is sweepResult(index).
    void sweepChannel(int index);
    /// The sweep is over (sweepEnd()).
    void sweepEnded();

private:
    const Texts& m_texts;
    const QByteArray m_usb_path;
    SerialPortCtrl m_serial;
    HidDevice m_usb;
    HidFind m_find;
    mutable std::mutex m_mutex; ///< guards everything below
    RfTestParams m_params;
    QString m_failure;
    int m_failure_code = 1;
    std::optional<int> m_rx_count;
    std::optional<double> m_rssi;
    bool m_rssi_unavailable = false;
    std::optional<double> m_window;
    std::vector<RfSweepRequest::Channel> m_sweep;
    SweepEnd m_sweep_end;
    QString m_info;
    QString m_mac;
};
