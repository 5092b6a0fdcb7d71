#pragma once

#include "dfu_download_ctrl.h"
#include "rf_test_params.h"
#include "station_plan.h"
#include "unit_record.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DeviceDownload;
class LineSink;
class RfOwner;
class SerialControl;
class TestControl;
class Texts;
class UsbControl;
namespace rf_test {
class LogControl;
}

/// One fixture of the station: it waits for a unit's boot loader at its path, flashes and verifies it, waits
/// for the unit to come back in RF test mode, runs the plan's tests on the fixture's link, hands the unit's
/// record over and waits for the unit to go away; then the next one.
///
/// User-interface thread only; the download and the tests run on their controllers' workers.
class StationFixture : public QObject {
    Q_OBJECT
public:
    enum class State { WaitUnit, Flashing, WaitRfMode, Testing, WaitGone, Stopped };

    /// What the station's device scan saw: the boot loaders and other HID devices by path, with the serial
    /// number each reports.
    struct Presence {
        std::vector<std::pair<QByteArray, QString>> hid; ///< path, serial number
        bool has(const QByteArray& path) const;
        std::optional<QString> serialOf(const QByteArray& path) const;
    };
    struct Context {
        const station::Plan& plan;
        int index = 0;
        const Texts& texts;
        std::vector<DfuControl::Image> images;
        std::vector<station::UnitRecord::Firmware> firmware;
        /// May a new unit start? (the --units count)
        std::function<bool()> may_start;
        /// Checks a serial port's presence.
        std::function<bool(const QString& port)> port_exists;
        /// Where the device locks of the boot loaders and the USB test links live.
        QString lock_dir;
        /// Milliseconds on a steady clock: how long a unit may take to come back in RF test mode.
        std::function<qint64()> clock_ms;
    };

    explicit StationFixture(Context ctx, QObject* parent = nullptr);
    ~StationFixture() override;

    State state() const { return m_state; }
    bool busy() const {
        return m_state == State::Flashing || m_state == State::WaitRfMode || m_state == State::Testing;
    }
    const station::PlanFixture& fixture() const { return m_ctx.plan.fixtures[m_ctx.index]; }
    /// The settings test `t` runs with on fixture `f`: the test's own and the fixture's link.
    static RfTestParams testParams(const station::PlanFixture& f, const station::PlanTest& t);

    /// Looks at what is plugged in now: a new unit, a unit back in RF test mode, a unit gone.
    void poll(const Presence& presence);
    /// No new unit; the one in progress goes on to its record.
    void drain();
    /// The unit in progress is stopped cleanly and recorded as abandoned.
    void abandon();

    /// With a plan that takes the unit's id from a scanned label: the label of the next unit on this
    /// fixture; the label it replaces, if one was waiting.
    std::optional<QString> setLabel(const QString& id);
    const std::optional<QString>& label() const { return m_label; }
    /// A board is in the fixture, but no label was scanned for it yet.
    bool waitsForLabel() const { return m_board_waiting; }
    /// The unit in progress (or the last one): its id, its steps so far.
    const station::UnitRecord& unit() const { return m_record; }
    /// How far the unit in progress is, 0..100.
    int progress() const { return m_progress; }

signals:
    void unitStarted(int fixture);
    /// The unit's record is ready to be written; the fixture waits for the unit to leave meanwhile.
    void unitDone(const station::UnitRecord& record);
    void stopped(int fixture);
    /// A step began ("flash", "verify", a test's name), for the live view.
    void stepStarted(int fixture, const QString& step);
    void progressChanged(int fixture, int percent);
    /// The state, the label or the board waiting for one changed.
    void changed(int fixture);

private:
    void startUnit(const QString& serial);
    void onPhase(int phase);
    void onDownloadFinished(int result);
    void startTests();
    void runTest(size_t i);
    void endTest(size_t i, bool ended_by_itself);
    void finishTests();
    /// A sweep's step: every channel's figures, the summary's, and a failure per channel that failed.
    void sweepFigures(const RfSweepRequest& sweep, QStringList& fails, QJsonObject& figures) const;
    void addStep(const QString& name, const char* result, const QString& detail = QString(),
                 const QJsonObject& figures = QJsonObject());
    void setUnitId(const QString& id, const char* from);
    void record();
    void setState(State s);
    void beginStep(const QString& step, int percent);
    void setProgress(int percent);

    Context m_ctx;
    State m_state = State::WaitUnit;
    bool m_draining = false;
    bool m_abandoning = false;
    station::UnitRecord m_record;
    QElapsedTimer m_unit_clock;
    QElapsedTimer m_step_clock;
    qint64 m_rf_deadline_ms = 0;
    bool m_in_verify = false;
    QString m_unit_serial;      ///< the unit's boot loader serial number
    bool m_rebooted = false;    ///< the download succeeded: the unit left its boot loader
    bool m_tests_began = false; ///< the unit came back in RF test mode
    std::unique_ptr<DeviceDownload> m_download;
    // The RF tests of one unit; the controller goes first.
    std::unique_ptr<LineSink> m_test_log;
    std::unique_ptr<LineSink> m_tran_log;
    std::unique_ptr<RfOwner> m_owner;
    std::unique_ptr<rf_test::LogControl> m_log;
    std::unique_ptr<SerialControl> m_serial;
    std::unique_ptr<UsbControl> m_usb;
    std::unique_ptr<TestControl> m_ctrl;
    QPointer<QObject> m_test_scope; ///< the running test's connections; deleted when it ends
    std::optional<QString> m_label;
    bool m_board_waiting = false;
    int m_progress = 0;
    size_t m_test = 0;
};
