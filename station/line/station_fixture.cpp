/*
 * Drives one fixture through a per-unit cycle as a state machine. The station's periodic device
 * scan advances it through poll(), and the download and RF test controllers advance it through
 * their signals. A unit starts when its boot loader path appears (after a scanned label, when the
 * plan takes ids that way); it is flashed and optionally verified, then the fixture waits for the
 * test link, runs the plan's tests one at a time, and emits the record before waiting for the unit
 * to leave. addStep appends each phase's outcome to the record as it ends, timed from the previous
 * step. The RF objects exist only during one unit's tests and are torn down in finishTests, which
 * always ends in record().
 */
#include "station_fixture.h"

#include "deadline_timer.h"
#include "device_download.h"
#include "line_sink.h"
#include "rf_owner.h"
#include "rf_test_ctrl.h"
#include "rf_test_log_ctrl.h"
#include "rf_test_serial_ctrl.h"
#include "rf_test_usb_ctrl.h"
#include "texts.h"

#include <QDateTime>
#include <QTimer>

#include <QJsonArray>

#include <climits>

namespace {

using station::PlanTest;
using station::UnitRecord;

} // namespace

// The test's request supplies the RF settings and the fixture overrides only the link. intf is 0
// when the fixture has no USB path (the serial port startTests opens in that case) and 1
// otherwise.
RfTestParams StationFixture::testParams(const station::PlanFixture& f, const PlanTest& t) {
    RfTestParams p = t.request.toParams();
    p.intf = f.usb.isEmpty() ? 0 : 1;
    p.port = f.port;
    p.baud = f.baud;
    p.parity = f.parity;
    p.dbit = f.dbit;
    p.stop = f.stop;
    return p;
}

// A linear scan of the snapshot; with duplicate paths the first entry wins.
bool StationFixture::Presence::has(const QByteArray& path) const {
    for (const auto& [p, serial] : hid)
        if (p == path)
            return true;
    return false;
}

// An empty serial number (present, but none reported) is distinct from nullopt (path absent); the
// WaitGone check in poll relies on that difference.
std::optional<QString> StationFixture::Presence::serialOf(const QByteArray& path) const {
    for (const auto& [p, serial] : hid)
        if (p == path)
            return serial;
    return std::nullopt;
}

StationFixture::StationFixture(Context ctx, QObject* parent) : QObject(parent), m_ctx(std::move(ctx)) {}

// The test controller is shut down before it is destroyed, the same order finishTests uses.
StationFixture::~StationFixture() {
    if (m_ctrl)
        m_ctrl->shutdown();
    m_ctrl.reset();
    m_download.reset(); // stops and joins its worker
}

namespace {
// A unit's progress: the download (with its verify) is most of it, the RF tests share the rest.
constexpr int kDownloadShare = 60;
// Progress bands: the download's 0..100 is scaled into 0..kDownloadShare, waiting for RF mode sits
// at 60, and the tests share 65..100.
constexpr int kRfModeAt = 60;
// With 4 tests, test i begins at 65 + 35·i/4 in integer arithmetic: 65, 73, 82 and 91.
constexpr int kTestsFrom = 65;
} // namespace

// changed is emitted on every call, and stopped on every call with Stopped, even when the state
// does not change.
void StationFixture::setState(State s) {
    m_state = s;
    emit changed(m_ctx.index);
    if (s == State::Stopped)
        emit stopped(m_ctx.index);
}

void StationFixture::beginStep(const QString& step, int percent) {
    emit stepStarted(m_ctx.index, step);
    setProgress(percent);
}

// Repeated values are not re-emitted; startUnit sets m_progress to -1 so that the first unit's 0
// is still announced.
void StationFixture::setProgress(int percent) {
    if (percent == m_progress)
        return;
    m_progress = percent;
    emit progressChanged(m_ctx.index, percent);
}

// A new label replaces a waiting one; the old one is returned so the caller can report it.
std::optional<QString> StationFixture::setLabel(const QString& id) {
    std::optional<QString> replaced = std::move(m_label);
    m_label = id;
    emit changed(m_ctx.index);
    return replaced;
}

// Each case reads the same snapshot. The boot loader and USB paths come from the plan's fixture as
// UTF-8 so they compare with the HID paths.
void StationFixture::poll(const Presence& presence) {
    const QByteArray boot_loader = fixture().boot_loader.toUtf8();
    const QByteArray usb = fixture().usb.toUtf8();
    switch (m_state) {
    case State::WaitUnit: {
        const auto serial = presence.serialOf(boot_loader);
        // Only a Scan plan needs a label, and the label is consumed by startUnit, so each unit
        // needs a fresh scan.
        const bool needs_label = m_ctx.plan.unit_id == station::UnitIdSource::Scan && !m_label;
        const bool waiting = serial && needs_label && !m_draining;
        if (waiting != m_board_waiting) {
            m_board_waiting = waiting;
            emit changed(m_ctx.index);
        }
        // While draining, a waiting fixture stops at once, even with a board present.
        if (m_draining)
            setState(State::Stopped);
        else if (serial && !needs_label && m_ctx.may_start())
            startUnit(*serial);
        break;
    }
    case State::WaitRfMode: {
        // Without a USB path the fixture's serial port must exist again; otherwise the USB test
        // device's HID path must be present.
        const bool back = usb.isEmpty() ? m_ctx.port_exists(fixture().port) : presence.has(usb);
        if (back) {
            addStep(QStringLiteral("rf_mode"), UnitRecord::kPass);
            startTests();
        } else if (m_ctx.clock_ms() >= m_rf_deadline_ms) {
            addStep(QStringLiteral("rf_mode"), UnitRecord::kFail,
                    QStringLiteral("not back in RF test mode within %1 s").arg(m_ctx.plan.rf_wait_seconds));
            record();
        }
        break;
    }
    case State::WaitGone: {
        // The unit is what it was last seen as: its boot loader (a download that failed) or its test
        // firmware. A boot loader with another serial number is the next unit already.
        const auto serial = presence.serialOf(boot_loader);
        // If the download succeeded, a boot loader at the path is a new unit. Otherwise the unit
        // is gone when the path is empty, or when both serials are known and differ: serial "A"
        // then "B" counts as gone, while "A" then "" does not, because "" cannot be told apart.
        const bool boot_loader_gone =
            m_rebooted || !serial || (!serial->isEmpty() && !m_unit_serial.isEmpty() && *serial != m_unit_serial);
        // Without a USB path there is nothing to watch, so the serial port's presence is not
        // checked here.
        const bool rf_gone = !m_tests_began || usb.isEmpty() || !presence.has(usb);
        if (boot_loader_gone && rf_gone)
            setState(m_draining ? State::Stopped : State::WaitUnit);
        else if (m_draining)
            setState(State::Stopped); // the record is written; nothing is left to do with it
        break;
    }
    default:
        break;
    }
}

// Units in Flashing, WaitRfMode or Testing go on; their record() moves them to WaitGone, and the
// next poll stops them because m_draining is set.
void StationFixture::drain() {
    m_draining = true;
    if (m_state == State::WaitUnit || m_state == State::WaitGone)
        setState(State::Stopped);
}

// Each busy state is ended in a way that still reaches record(); with m_abandoning set, record()
// finishes in Stopped.
void StationFixture::abandon() {
    m_draining = true;
    m_abandoning = true;
    switch (m_state) {
    case State::Flashing:
        m_download->stop(); // ends with ResultStopped, recorded as abandoned
        break;
    case State::WaitRfMode:
        addStep(QStringLiteral("rf_mode"), UnitRecord::kAbandoned, QStringLiteral("stopped by the operator"));
        record();
        break;
    case State::Testing:
        // Without a scope the fixture is between tests: the queued runTest sees m_abandoning and
        // calls finishTests.
        if (m_test_scope)
            endTest(m_test, false);
        break;
    case State::WaitUnit:
    case State::WaitGone:
        setState(State::Stopped);
        break;
    case State::Stopped:
        break;
    }
}

// Resets the per-unit record and flags, then creates a new download for this unit.
void StationFixture::startUnit(const QString& serial) {
    m_record = UnitRecord();
    m_record.time = QDateTime::currentDateTimeUtc();
    m_record.fixture = m_ctx.index;
    m_record.boot_loader = fixture().boot_loader;
    m_record.firmware = m_ctx.firmware;
    // The unit id comes from the scanned label, or else from the boot loader serial. A Mac plan,
    // or an empty serial, leaves the id empty for startTests to fill from the MAC.
    if (m_ctx.plan.unit_id == station::UnitIdSource::Scan) {
        setUnitId(*m_label, "scan");
        m_label.reset();
        m_board_waiting = false;
    } else if (!serial.isEmpty() && m_ctx.plan.unit_id != station::UnitIdSource::Mac) {
        setUnitId(serial, "boot_loader_serial");
    }
    m_unit_clock.start();
    m_step_clock.start();
    m_in_verify = false;
    m_unit_serial = serial;
    m_rebooted = false;
    m_tests_began = false;
    // Forces the next setProgress(0) to emit, even when the previous progress was 0.
    m_progress = -1;
    setState(State::Flashing);
    emit unitStarted(m_ctx.index);
    beginStep(QStringLiteral("flash"), 0);

    HidFind::Entry entry;
    entry.path = fixture().boot_loader.toUtf8();
    entry.name = fixture().boot_loader;
    m_download = std::make_unique<DeviceDownload>(entry, m_ctx.texts, m_ctx.lock_dir);
    connect(m_download.get(), &DeviceDownload::phaseChanged, this, &StationFixture::onPhase);
    connect(m_download.get(), &DeviceDownload::finished, this, &StationFixture::onDownloadFinished);
    // For example, a download at 50 % shows as 50·60/100 = 30 %.
    connect(m_download.get(), &DeviceDownload::progressChanged, this,
            [this](int percent) { setProgress(percent * kDownloadShare / 100); });
    m_download->start(m_ctx.images, m_ctx.plan.verify);
}

// Phases below the image count are the writes, so with 2 images, phases 0 and 1 flash and a later
// phase begins the verify. m_in_verify makes this happen once per unit.
void StationFixture::onPhase(int phase) {
    if (m_in_verify || !m_ctx.plan.verify || phase < static_cast<int>(m_ctx.images.size()))
        return;
    m_in_verify = true;
    addStep(QStringLiteral("flash"), UnitRecord::kPass);
    emit stepStarted(m_ctx.index, QStringLiteral("verify"));
}

void StationFixture::onDownloadFinished(int result) {
    // The outcome belongs to whichever step was running: verify once onPhase has begun it, flash
    // otherwise.
    const QString step = m_in_verify ? QStringLiteral("verify") : QStringLiteral("flash");
    const QString where = m_download->lastStep();
    if (result == dfu::ResultSuccess) {
        m_rebooted = true;
        addStep(step, UnitRecord::kPass);
    } else if (result == dfu::ResultStopped) {
        addStep(step, UnitRecord::kAbandoned, QStringLiteral("stopped by the operator at %1").arg(where));
    } else {
        addStep(step, UnitRecord::kFail, QStringLiteral("failed at %1").arg(where));
    }
    // The controller has ended; its worker is joined once the signal's handling is over.
    m_download.release()->deleteLater();
    // A failed download, or a plan with no tests, ends the unit here.
    if (result != dfu::ResultSuccess || m_ctx.plan.tests.empty()) {
        record();
        return;
    }
    // A successful download still ends the unit if the operator abandoned meanwhile, without
    // waiting for RF mode.
    if (m_abandoning) {
        record();
        return;
    }
    setState(State::WaitRfMode);
    beginStep(QStringLiteral("rf_mode"), kRfModeAt);
    // A steady-clock deadline in milliseconds: for example, 2.5 s of rf_wait_seconds adds 2500 ms.
    m_rf_deadline_ms = m_ctx.clock_ms() + static_cast<qint64>(m_ctx.plan.rf_wait_seconds * 1000);
}

// The objects are built in dependency order: the log sinks, then the owner (with the first test's
// settings), then the log and link controls that reference them. The test controller is created
// only once the link is open.
void StationFixture::startTests() {
    setState(State::Testing);
    m_tests_began = true;
    const station::PlanFixture& f = fixture();
    const RfTestParams first = testParams(f, m_ctx.plan.tests.front());
    m_test_log = std::make_unique<LineSink>();
    m_tran_log = std::make_unique<LineSink>();
    m_owner = std::make_unique<RfOwner>(first, f.usb.toUtf8(), m_ctx.texts, m_ctx.lock_dir);
    m_log = std::make_unique<rf_test::LogControl>(*m_test_log, *m_tran_log, m_ctx.texts);
    m_serial = std::make_unique<SerialControl>(*m_owner);
    m_usb = std::make_unique<UsbControl>(*m_owner);
    beginStep(QStringLiteral("rf_link"), kTestsFrom);
    bool opened = false;
    QString why;
    // The link is the serial port when the fixture has no USB path, and the USB device otherwise;
    // the same choice as in testParams.
    if (f.usb.isEmpty()) {
        m_owner->setPort(f.port);
        opened = m_serial->open();
        if (!opened)
            why = QStringLiteral("cannot open %1: %2").arg(f.port, m_owner->serialDev().lastError());
    } else {
        const UsbOpenResult r = m_usb->findAndOpenUsbDevice(false);
        opened = r.ok;
        if (!opened)
            why = QStringLiteral("%1: %2").arg(f.usb, m_ctx.texts.str(UsbControl::errorKey(r.code)));
    }
    // finishTests tears down whatever was built and records the rf_link failure.
    if (!opened) {
        addStep(QStringLiteral("rf_link"), UnitRecord::kFail, why);
        finishTests();
        return;
    }
    QJsonObject figures;
    const QString mac = m_owner->mac();
    if (!mac.isEmpty()) {
        m_record.mac = mac;
        // The MAC becomes the id only if none was set and the plan does not require the boot
        // loader serial. A Mac plan reaches this with an empty id; a Scan plan keeps its label,
        // and the MAC is only recorded.
        if (m_record.unit.isEmpty() && m_ctx.plan.unit_id != station::UnitIdSource::BootLoaderSerial)
            setUnitId(mac, "mac");
    }
    if (!m_owner->deviceInfo().isEmpty())
        figures.insert(QStringLiteral("device"), m_owner->deviceInfo());
    addStep(QStringLiteral("rf_link"), UnitRecord::kPass, QString(), figures);
    m_ctrl = std::make_unique<TestControl>(*m_owner, *m_serial, *m_usb, *m_log);
    runTest(0);
}

// Each test gets a fresh QObject as the context of its connections. Deleting it drops them, so a
// late signal from one test cannot end the next; endTest also checks the index.
void StationFixture::runTest(size_t i) {
    if (i >= m_ctx.plan.tests.size() || m_abandoning) {
        finishTests();
        return;
    }
    m_test = i;
    const PlanTest& t = m_ctx.plan.tests[i];
    // Moves the progress bar to this test's start, then reconfigures and resets the owner for the
    // test.
    beginStep(t.name, kTestsFrom + static_cast<int>((100 - kTestsFrom) * i / m_ctx.plan.tests.size()));
    m_owner->setParams(testParams(fixture(), t));
    m_owner->resetResults();
    auto* scope = new QObject(this);
    m_test_scope = scope;
    connect(m_owner.get(), &RfOwner::unplugged, scope, [this, i] { endTest(i, false); });
    if (t.sweep) {
        // A channel whose exchange fails is a failed channel: the sweep goes on, and ends by itself.
        connect(m_owner.get(), &RfOwner::sweepEnded, scope, [this, i] { endTest(i, true); });
        // A sweep that fails to start drops its connections first, so nothing can call endTest for
        // it.
        if (!m_ctrl->startSweep(*t.sweep)) {
            delete scope;
            addStep(t.name, UnitRecord::kFail, QStringLiteral("the sweep did not start"));
            finishTests();
        }
        return;
    }
    connect(m_owner.get(), &RfOwner::testEnded, scope, [this, i] { endTest(i, true); });
    connect(m_owner.get(), &RfOwner::stepFailed, scope, [this, i] { endTest(i, false); });
    // Tests the device ends by itself finish through testEnded or stepFailed. Only the others get
    // a deadline.
    const TestControl::StartResult started = m_ctrl->startTest();
    if (!started.ok) {
        delete scope;
        addStep(t.name, UnitRecord::kFail, QStringLiteral("the test did not start"));
        finishTests();
        return;
    }
    if (started.auto_stop)
        return;
    // The test's time counts from the device's confirmation that it began, not from the request: on a
    // loaded machine the steps before it would otherwise eat into a reception's window. A coarse timer
    // fires up to 5 % early: the deadline is kept to the millisecond instead.
    const double seconds = t.request.seconds.value_or(0);
    // The timer is a child of the scope and goes with it when the test ends.
    auto* deadline = new DeadlineTimer(scope);
    connect(deadline, &DeadlineTimer::reached, scope, [this, i] { endTest(i, false); });
    connect(m_owner.get(), &RfOwner::testStarted, scope, [this, deadline, seconds](double at_s) {
        // A test ended otherwise meanwhile may have let go of the controller: the deadline has then passed.
        deadline->start([this, at_s, seconds] { return m_ctrl ? m_ctrl->msUntil(at_s, seconds) : 0; });
    });
}

// Deadline, stepFailed, unplugged and abandon may all call this for one test; only the first call
// for the current test gets past the guard.
void StationFixture::endTest(size_t i, bool ended_by_itself) {
    if (!m_test_scope || i != m_test)
        return;
    // Later reports of this test go nowhere (the scope may be the one delivering this call: deleted later).
    m_test_scope->deleteLater();
    m_test_scope = nullptr;
    // A test that did not end by itself is ended on the device: a reception's count (and RSSI) is read.
    if (!ended_by_itself)
        m_ctrl->stopTest();
    // The controller is shut down after every test and used again by the next one.
    m_ctrl->shutdown(); // the test's worker has ended before the next test starts
    const PlanTest& t = m_ctx.plan.tests[i];
    QStringList fails;
    QJsonObject figures;
    if (t.sweep) {
        sweepFigures(*t.sweep, fails, figures);
    } else {
        // For a transmit test, the figures also hold the total packets sent, packets times repeat:
        // 1000 × 3 → 3000, with no repeat counting as 1.
        const RfTestRequest::Verdict verdict = t.request.judge(m_owner->outcome());
        fails = verdict.fails;
        figures = verdict.figures;
        // For example, 3.14159 becomes qRound64(314.159) / 100 = 3.14.
        if (verdict.per) // the records have always kept it to two places
            figures.insert(QStringLiteral("per"), qRound64(*verdict.per * 100) / 100.0);
        if (t.request.mode == RfTestRequest::Tx && t.request.packets)
            figures.insert(QStringLiteral("packets"), double(*t.request.packets) * t.request.repeat.value_or(1));
    }
    // An abandoned test keeps the figures measured so far.
    if (m_abandoning)
        addStep(t.name, UnitRecord::kAbandoned, QStringLiteral("stopped by the operator"), figures);
    else
        addStep(t.name, fails.isEmpty() ? UnitRecord::kPass : UnitRecord::kFail, fails.join(QStringLiteral("; ")),
                figures);
    // The first failing test ends the unit: its record names it; the rest would say nothing more.
    if (!fails.isEmpty() || m_abandoning)
        finishTests();
    else
        QTimer::singleShot(0, this, [this, i] { runTest(i + 1); });
}

// Each channel's JSON drops its reasons, which appear instead as a fail line such as "2405 MHz:
// …". The summary's pass flag is removed because the step's result already carries it.
void StationFixture::sweepFigures(const RfSweepRequest& sweep, QStringList& fails, QJsonObject& figures) const {
    const std::vector<RfSweepRequest::Channel> channels = m_owner->sweepChannels();
    const RfSweepRequest::Summary summary = sweep.summarize(channels);
    QJsonArray by_channel;
    for (const RfSweepRequest::Channel& c : channels) {
        QJsonObject o = c.toJson();
        o.remove(QStringLiteral("reasons"));
        if (c.verdict.per) // as a single test's
            o.insert(QStringLiteral("per"), qRound64(*c.verdict.per * 100) / 100.0);
        by_channel.append(o);
        if (!c.pass())
            fails << QStringLiteral("%1 MHz: %2").arg(c.mhz).arg(c.verdict.fails.join(QStringLiteral(", ")));
    }
    // Channels not run fail the sweep, for example "2 of 16 channels not run".
    if (summary.not_run > 0)
        fails << QStringLiteral("%1 of %2 channels not run").arg(summary.not_run).arg(summary.channels);
    figures = summary.toJson();
    figures.remove(QStringLiteral("pass"));
    figures.insert(QStringLiteral("by_channel"), by_channel);
}

// Tears down in reverse order of creation: controller, links, log control, owner, then the sinks
// the others reference. The links are closed before they are destroyed.
void StationFixture::finishTests() {
    if (m_ctrl)
        m_ctrl->shutdown();
    m_ctrl.reset();
    if (m_serial)
        m_serial->close();
    if (m_usb)
        m_usb->close();
    m_usb.reset();
    m_serial.reset();
    m_log.reset();
    m_owner.reset();
    m_tran_log.reset();
    m_test_log.reset();
    record();
}

// seconds runs from the previous addStep, or from the unit's start for the first step: 1500 ms
// gives 1.5.
void StationFixture::addStep(const QString& name, const char* result, const QString& detail,
                             const QJsonObject& figures) {
    UnitRecord::Step s;
    s.name = name;
    s.result = QLatin1String(result);
    s.seconds = m_step_clock.restart() / 1000.0;
    s.detail = detail;
    s.figures = figures;
    m_record.steps.push_back(s);
}

void StationFixture::setUnitId(const QString& id, const char* from) {
    m_record.unit = id;
    m_record.unit_from = QLatin1String(from);
}

// The state is WaitGone before unitDone is emitted; an abandoning fixture then goes straight to
// Stopped.
void StationFixture::record() {
    m_record.seconds = m_unit_clock.elapsed() / 1000.0;
    setProgress(100);
    setState(State::WaitGone);
    emit unitDone(m_record);
    if (m_abandoning)
        setState(State::Stopped);
}
