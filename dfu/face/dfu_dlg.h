#pragma once

#include "dfu_dld_file_dlg.h"
#include "dfu_download_ctrl.h"
#include "dfu_owner.h"
#include "face_services.h"
#include "log_sink.h"
#include "messages.h"
#include "usb_hid_find.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <vector>

class MyQComboBox;
class Programs;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTextBrowser;
class Splitter;

namespace Ui {
class DfuWidget;
}

/// Face 1, the firmware download page: the chip's USB device, the program area, the program set it is
/// given, edited through DownloadFileDlg, the download mode, and the start button that runs or
/// stops the download controller while its log, progress and result are shown.
///
/// The controller's worker reaches the face only through the download log, whose lines a LogPane queues
/// to the log view, and setProgressView and setResult, each forwarded by a queued signal. While a download
/// runs, every control that could change the set is disabled.
class DfuDialog : public QDialog, public DownloadFileDlg::Face, public dfu::DfuOwner {
    Q_OBJECT
public:
    static constexpr int kProductId = 0xC081;
    /// A stop pressed sooner after the start is ignored.
    static constexpr int kMinRunMs = 1200;
    enum Column : int { ColAddr = 0, ColSize, ColCrc, ColPath, ColCount };

    /// `pgs` is the program set the face edits and downloads; it and the services outlive the face. The
    /// boot loaders' device locks live in `lock_dir`.
    DfuDialog(const FaceServices& services, Programs& pgs, QWidget* parent = nullptr,
              QString lock_dir = HidDevice::defaultLockDir());
    ~DfuDialog() override;

    /// The face's time: the stop rule, the download log's times and the erase time-outs. Set it before the
    /// first initFaceView; by default the system's.
    void setClock(LogClock clock) { m_clock = std::move(clock); }

    // Face life cycle.
    void initConfig();
    void initFaceView(bool first);
    void reflashView();

    // DownloadFileDlg::Face
    void setSaveProgramsToConfig() override;
    void resetProgramsView() override;

    // dfu::DfuOwner, called from the download worker
    void setProgressView(qint64 total = 100, qint64 position = 0) override;
    void setResult(int result) override;
    dfu::LogControl& log_ctrl() override { return *m_log; }
    const Texts& texts() const override;

    /// Program area size in bytes for an area index (0 256K, 2 1M, anything else 512K).
    static qint64 areaSize(int index);
    /// What a download writes: each image's address and unpadded data, in set order.
    static std::vector<DfuControl::Image> downloadImages(const Programs& pgs);

    /// Opens the program file dialog for image `index` (-1 adds one); the dialog deletes itself on close.
    DownloadFileDlg* openProgramDialog(int index);
    void deleteProgram();

    // What the face shows, for tests.
    bool isBusy() const { return m_busy; }
    bool isHover() const { return m_hover; }
    QString deviceName() const { return m_dev; }
    const std::vector<HidFind::Entry>& devices() const { return m_devices; }
    MyQComboBox* deviceBox() const { return m_dev_cbx; }
    QComboBox* areaBox() const;
    QComboBox* modeBox() const;
    QPushButton* startButton() const;
    QPushButton* addButton() const;
    QPushButton* editButton() const;
    QPushButton* deleteButton() const;
    QTableWidget* programTable() const;
    QLabel* resultLabel() const;
    QTextBrowser* logView() const;
    QProgressBar* progressBar() const;
    Splitter* splitter() const { return m_splitter; }
    DfuControl* controller() const { return m_ctrl.get(); }

signals:
    // Worker to user-interface thread.
    /// `run` numbers the starts: what arrives from an earlier run is dropped.
    void progressViewRequested(int run, int value);
    void resultRequested(int run, int result);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void findDevices();
    void setColumnsWidth(bool first);
    void setStartButtonView();
    void setControlsEnabled(bool on);
    void setStatus();
    void startDownload();
    void stopDownload();
    void refuseStart(const char* key, const QColor& color);
    QString str(const char* key) const;

    void onDeviceChosen(int index);
    void onAreaChosen(int index);
    void onModeChosen(int index);
    void onEditClicked();
    void onProgress(int run, int value);
    void onResult(int run, int result);

    const FaceServices m_services;
    const Messages m_messages;
    Programs& m_pgs;
    std::unique_ptr<Ui::DfuWidget> m_ui;
    Splitter* m_splitter = nullptr;
    MyQComboBox* m_dev_cbx = nullptr;

    bool m_busy = false;
    bool m_hover = false;
    bool m_view_ready = false;
    bool m_widths_set = false;
    bool m_texts_ready = false;
    HidFind m_find;
    std::vector<HidFind::Entry> m_devices;
    QString m_dev;
    int m_size = 1;
    int m_mode = 1;
    std::atomic<int> m_last_progress{0};
    /// Counts the start presses; read by the worker when it reports.
    std::atomic<int> m_run{0};
    LogClock m_clock = LogClock::system();
    const QString m_lock_dir;
    /// Steady seconds of the last start; negative before the first.
    double m_started = -1.0;

    std::unique_ptr<dfu::LogControl> m_log;
    std::unique_ptr<DfuControl> m_ctrl;
};
