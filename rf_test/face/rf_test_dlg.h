#pragma once

#include "face_services.h"
#include "language_ctrl.h"
#include "messages.h"
#include "rf_test_owner.h"
#include "rf_test_settings.h"
#include "serial_port_ctrl.h"
#include "serial_port_find.h"
#include "usb_hid.h"
#include "usb_hid_find.h"

#include <QDialog>
#include <QMetaType>

#include <memory>
#include <vector>

class ExtendedComboBox;
class LogPane;
class LogSink;
class MyQComboBox;
class QCheckBox;
class QGroupBox;
class RfSweepResults;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class SerialControl;
class SerialPane;
class Splitter;
class TestControl;
class UsbControl;

namespace rf_test {
class LogControl;
}

namespace Ui {
class RfTestWidget;
}

/// Face 0, the RF test page: the link to the device under test (serial port or USB HID), the settings of
/// the three tests, Start/Stop and the two logs. It owns the links, the transports, the log and the test
/// controller, and serves them as their owner.
///
/// Workers reach the page only through the queued operations of RfTestOwner and the two log panes; the
/// settings mirror hands out copies under its lock, so params() is safe from any thread.
class RfTestDlg : public QDialog, public RfTestOwner {
    Q_OBJECT
public:
    RfTestDlg(const FaceServices& services, SerialPortFind& ports, QWidget* parent = nullptr);
    ~RfTestDlg() override;

    // Face life cycle.
    void initFaceConfig();
    void initFaceView(bool first);
    void reflashFaceView();

    /// The current values of parameter keys (`intf`, `tx_pack`, ...), in the given order.
    QVariantList getParam(const QStringList& keys) const { return m_settings.values(keys); }

    // RfTestOwner
    RfTestParams params() const override { return m_settings.snapshot(); }
    const Texts& texts() const override { return m_services.language; }
    void requestMessage(const MessageRequest& request) override;
    SerialPortCtrl& serialDev() override { return m_serial_dev; }
    HidDevice& usbDev() override { return m_usb_dev; }
    HidFind& usbFind() override { return m_usb_find; }
    std::vector<HidFind::Entry> findUsbDevices() override;
    void setUsbDevVersionView(const QString& version, const QString& mac, const QString& pair_mac) override;
    void setUsbDeviceAndOpen(const QStringList& names, int position, bool open) override;
    void setStopTest() override;
    void setDevStatus(int status) override;
    void setLinkProblem(const QString& text) override;
    void setSweepChannel(const RfSweepRequest::Channel& channel) override;
    void setSweepEnded(const SweepEnd& end) override;

    /// The sweep the settings ask for: the transmitter or receiver tab's test over the sweep's channels.
    RfSweepRequest sweepRequest() const;
    /// Asks for a file and writes the sweep's table to it as CSV.
    void exportSweep();
    QGroupBox* sweepBox() const { return m_sweep_box; }
    RfSweepResults* sweepResults() const { return m_sweep_results; }
    QComboBox* sweepFromBox() const { return m_sw_from; }
    QComboBox* sweepToBox() const { return m_sw_to; }
    QComboBox* sweepStepBox() const { return m_sw_step; }
    QLineEdit* sweepDwellEdit() const { return m_sw_dwell; }
    QLineEdit* sweepExpectedEdit() const { return m_sw_expected; }
    QLineEdit* sweepPerMaxEdit() const { return m_sw_per_max; }
    QLineEdit* sweepRssiMinEdit() const { return m_sw_rssi_min; }
    bool isSweeping() const { return m_sweeping; }

    /// Where the test information log and the communication log are shown; any thread may append.
    LogSink& testLogSink() const;
    LogSink& tranLogSink() const;

    bool isOpen() const { return m_open; }
    bool isStart() const { return m_started; }

    /// The log menu for the current logs: null when both are empty. The caller owns it.
    QMenu* makeLogMenu();
    /// Asks for a file and writes both logs to it (the log menu's entry).
    void saveLogFile();
    /// The file text of both logs in the current language.
    QString logFileText() const;

    /// The page's parts, for tests and the main window.
    Ui::RfTestWidget* ui() const { return m_ui.get(); }
    Splitter* splitter() const { return m_splitter; }
    SerialPane* serialPane() const { return m_serial_pane; }
    MyQComboBox* portBox() const;
    ExtendedComboBox* baudBox() const;
    MyQComboBox* interfaceBox() const { return m_intf_cbx; }
    MyQComboBox* deviceBox() const { return m_dev_cbx; }
    ExtendedComboBox* txFreqBox() const { return m_tx_freq_cbx; }
    ExtendedComboBox* txDataLenBox() const { return m_tx_dlen_cbx; }
    ExtendedComboBox* txPowerBox() const { return m_tx_pow_cbx; }
    ExtendedComboBox* rxFreqBox() const { return m_rx_freq_cbx; }
    ExtendedComboBox* carrierFreqBox() const { return m_c_freq_cbx; }
    ExtendedComboBox* carrierPowerBox() const { return m_c_pow_cbx; }
    TestControl* controller() const { return m_ctrl.get(); }
    QString lastSaveDir() const { return m_save_dir; }

signals:
    // Worker to user-interface thread.
    void devVersionRequested(const QString& version, const QString& mac, const QString& pair_mac);
    void usbDeviceRequested(const QStringList& names, int position, bool open);
    void stopTestRequested();
    void sweepChannelRequested(const RfSweepRequest::Channel& channel);
    void sweepEndedRequested(const RfTestOwner::SweepEnd& end);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString str(const char* key) const { return m_services.language.str(key); }
    QVariant param(const char* key) const { return m_settings.value(QString::fromLatin1(key)); }
    /// Stores a setting when it differs from the stored one, here and in the settings store.
    void store(const char* key, const QVariant& value) { m_settings.set(QString::fromLatin1(key), value); }

    void buildView();
    void connectView();
    void showSettings();
    void refreshUsbList();
    void updateEnabling();
    void setOpenButtonView();
    void setStartButtonView();
    void setAutoOpenView();
    void setDevInfoView();
    /// Applies device information reported by a transport, in order with the other queued reports.
    void onDevInfo(const QString& version, const QString& mac, const QString& pair_mac);
    void clearDevInfo();
    void setStatusFromOpen();

    // Link and test.
    void onOpenClicked();
    void onStartClicked();
    /// The link is now `open`; `was` is what the face showed before.
    void applyOpenState(bool was, bool open);
    void enterStarted(bool auto_stop);
    void leaveStarted();
    bool linkIsOpen() const;
    void onUsbDevice(const QStringList& names, int position, bool open);

    // Editing.
    void onSetTabChanged(int index);
    void onModeTabChanged(int index);
    void onIdEdited(QLineEdit* edit, const char* key, const QString& text);
    void onIdFinished(QLineEdit* edit, const char* key);
    void onPackEdited(const QString& text);
    void onTimesEdited(const QString& text);
    void onNumberFinished(QLineEdit* edit, const char* key);
    void onAutoOpenToggled(bool on);
    void onLogMenuRequested();
    void buildSweepView();
    void connectSweepView();
    void showSweepSettings();
    void onSweepEnded(const RfTestOwner::SweepEnd& end);
    /// Asks for a file named like `proposed` (extension `ext`, added when missing) and writes `bytes` to it,
    /// with the success or failure box titled `title`.
    void saveToFile(const QString& title, const QString& ext, const QString& proposed, const QByteArray& bytes);

    const FaceServices m_services;
    SerialPortFind& m_port_find;
    const Messages m_messages;
    RfTestSettings m_settings;

    std::unique_ptr<Ui::RfTestWidget> m_ui;
    Splitter* m_splitter = nullptr;
    SerialPane* m_serial_pane = nullptr;
    MyQComboBox* m_intf_cbx = nullptr;
    MyQComboBox* m_dev_cbx = nullptr;
    ExtendedComboBox* m_tx_freq_cbx = nullptr;
    ExtendedComboBox* m_tx_dlen_cbx = nullptr;
    ExtendedComboBox* m_tx_pow_cbx = nullptr;
    ExtendedComboBox* m_rx_freq_cbx = nullptr;
    ExtendedComboBox* m_c_freq_cbx = nullptr;
    ExtendedComboBox* m_c_pow_cbx = nullptr;
    LogPane* m_test_pane = nullptr;
    LogPane* m_tran_pane = nullptr;
    QGroupBox* m_sweep_box = nullptr;
    QComboBox* m_sw_from = nullptr;
    QComboBox* m_sw_to = nullptr;
    QComboBox* m_sw_step = nullptr;
    QLineEdit* m_sw_dwell = nullptr;
    QLineEdit* m_sw_expected = nullptr;
    QLineEdit* m_sw_per_max = nullptr;
    QLineEdit* m_sw_rssi_min = nullptr;
    std::vector<QLabel*> m_sw_labels; ///< from, to, step, dwell, expected, PER limit, RSSI limit
    RfSweepResults* m_sweep_results = nullptr;
    int m_sweep_tab = -1;

    bool m_view_built = false;
    bool m_showing = false; ///< the face sets its controls itself: nothing is stored back
    bool m_open = false;
    bool m_started = false;
    bool m_auto_stop = false;
    bool m_sweeping = false;
    int m_started_mode = 0;
    int m_set_tab = 0;
    int m_mode_tab = 0;
    QString m_save_dir;

    QString m_version, m_mac, m_pair_mac; ///< user-interface thread only

    SerialPortCtrl m_serial_dev;
    HidDevice m_usb_dev;
    HidFind m_usb_find;
    std::unique_ptr<rf_test::LogControl> m_log;
    std::unique_ptr<SerialControl> m_serial_ctrl;
    std::unique_ptr<UsbControl> m_usb_ctrl;
    std::unique_ptr<TestControl> m_ctrl;
};

Q_DECLARE_METATYPE(RfSweepRequest::Channel)
Q_DECLARE_METATYPE(RfTestOwner::SweepEnd)
