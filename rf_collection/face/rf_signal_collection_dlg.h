#pragma once

#include "face_services.h"
#include "rf_rssi_collection_owner.h"
#include "serial_port_ctrl.h"
#include "serial_port_find.h"

#include <QDialog>
#include <QVector>

#include <memory>
#include <vector>

class ExtendedComboBox;
class MyQComboBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class RfRssiCollectionControl;
class RfRssiPaint;
class SerialPane;

namespace Ui {
class RfSignalCollection;
}

/// Face 3, the RF signal collection page: the serial port to the receiver board, the channel range, scan
/// time, scan count and dBm range, start and stop, the live chart and its picture.
///
/// The collection worker reaches the face only through the owner calls, each forwarded by a queued
/// signal; scans and ends of any collection but the current one are dropped. The link is opened and
/// closed through the controller, which keeps it away from a worker that is still ending.
class RfSignalCollectionDlg : public QDialog, public RfRssiCollectionOwner {
    Q_OBJECT
public:
    static constexpr int CHANNEL_NUM = 40;
    static constexpr int MAX_SCAM_TIMES = 20;
    static constexpr int MAX_LAST_NUM = 100;
    static constexpr int MIN_RSSI = -110;
    static constexpr int MAX_RSSI = 0;

    RfSignalCollectionDlg(const FaceServices& services, SerialPortFind& find, QWidget* parent = nullptr);
    ~RfSignalCollectionDlg() override;

    // Face life cycle.
    void initFaceConfig();
    void initFaceView(bool first = true);
    void reflashView();

    // RfRssiCollectionOwner, called from the collection worker.
    const Texts& texts() const override;
    void requestMessage(const MessageRequest& request) override;
    void setCollectionUpdated(int collection, const QVector<int>& values) override;
    void setCollectionReted(const RfRssiCollectionEnd& end) override;

    /// The save button's action.
    void savePicture();

    // What the face shows, for tests.
    bool isPortOpen() const { return m_port_open; }
    bool isCollecting() const { return m_collecting; }
    RfRssiPaint* chart() const { return m_chart; }
    SerialPane* serialPane() const { return m_serial_pane; }
    MyQComboBox* portBox() const;
    ExtendedComboBox* baudBox() const;
    QComboBox* parityBox() const;
    QComboBox* dataBitsBox() const;
    QComboBox* stopBitsBox() const;
    ExtendedComboBox* startBox() const { return m_sidx_cbx; }
    ExtendedComboBox* endBox() const { return m_eidx_cbx; }
    ExtendedComboBox* scanTimeBox() const { return m_scan_t_cbx; }
    ExtendedComboBox* scanCountBox() const { return m_max_n_cbx; }
    ExtendedComboBox* minRssiBox() const { return m_min_rssi_cbx; }
    ExtendedComboBox* maxRssiBox() const { return m_max_rssi_cbx; }
    QPushButton* openButton() const;
    QPushButton* startButton() const;
    QGroupBox* portGroup() const;
    QGroupBox* channelGroup() const;
    QGroupBox* scanTimeGroup() const;
    SerialPortCtrl& link() { return m_link; }
    RfRssiCollectionControl* controller() const { return m_ctrl.get(); }

signals:
    // Worker to user-interface thread.
    void collectionUpdated(int collection, const QVector<int>& values);
    void collectionReted(const RfRssiCollectionEnd& end);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void selectStoredChoices();
    void setOpenButtonView();
    void setStartButtonView();
    void setStatus();
    void setCollectIdle();
    void setPortClosed();
    void showError(const char* title_key, const char* text_key);
    /// The port exists but the user may not open its node: says so, with the fix.
    void showAccessDenied(const QString& node);
    void showPortRefused(const QString& name);
    template <class T> void store(const char* key, const T& value);

    void onPortButton();
    void onStartButton();
    void stopCollection();
    /// Stores what the user changed of the line.
    void onLineEdited(const SerialLine& line);
    void onStartChosen(int index);
    void onEndChosen(int index);
    void onMinChosen(int index);
    void onMaxChosen(int index);
    void onScans(int collection, const QVector<int>& values);
    void onEnd(const RfRssiCollectionEnd& end);

    FaceServices m_services;
    SerialPortFind& m_find;
    std::unique_ptr<Ui::RfSignalCollection> m_ui;
    RfRssiPaint* m_chart = nullptr;
    SerialPane* m_serial_pane = nullptr;
    ExtendedComboBox* m_sidx_cbx = nullptr;
    ExtendedComboBox* m_eidx_cbx = nullptr;
    ExtendedComboBox* m_scan_t_cbx = nullptr;
    ExtendedComboBox* m_max_n_cbx = nullptr;
    ExtendedComboBox* m_min_rssi_cbx = nullptr;
    ExtendedComboBox* m_max_rssi_cbx = nullptr;

    bool m_port_open = false;
    bool m_collecting = false;
    bool m_view_ready = false;
    int m_collection = 0; ///< the collection whose scans are shown
    QString m_pic_dir;

    // Settings, as stored.
    SerialLine m_line;
    int m_sidx = 0;
    int m_eidx = 39;
    int m_scan_t = 0;
    int m_max_n = 30;
    int m_min_rssi = -110;
    int m_max_rssi = -20;

    SerialPortCtrl m_link; ///< before the controller: it outlives the workers
    std::unique_ptr<RfRssiCollectionControl> m_ctrl;
};
