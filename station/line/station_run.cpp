/*
 * Prepares a station run and drives it. StationSetup reads and checks the plan, loads the images
 * one at a time, resolves the serial ports and picks the record journal. StationRun builds one
 * StationFixture per plan fixture and polls each of them from a timer-driven HID scan. Each
 * finished unit's record is appended to the journal, and the journal's written signal updates the
 * tally, the database worker and the owner. The run ends once every fixture has stopped and the
 * journal holds nothing pending, or once kRecordWaitMs has passed with records still unwritten.
 */
#include "station_run.h"

#include "flash_address.h"
#include "hid_backend.h"
#include "serial_port_find.h"
#include "texts.h"
#include "usb_hid.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

// An unreadable file yields a result with no plan and only a reason, with no key.
station::PlanResult StationSetup::readPlan(const QString& path) {
    QFile file(station::plainPath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        station::PlanResult r;
        r.error.reason = QStringLiteral("cannot read the plan: %1").arg(file.errorString());
        return r;
    }
    return station::parsePlan(file.readAll(), QFileInfo(file).absolutePath());
}

// For example, "plan.json: program.area: …" when the error has a key, and "plan.json: …" without
// one.
QString StationSetup::message(const QString& path, const station::PlanError& error) {
    return error.key.isEmpty() ? QStringLiteral("%1: %2").arg(path, error.reason)
                               : QStringLiteral("%1: %2: %3").arg(path, error.key, error.reason);
}

// Each refusal stores key and reason in *error and returns null, so error must not be null.
std::unique_ptr<StationSetup> StationSetup::prepare(const QString& path, const Texts& texts, station::PlanError* error,
                                                    std::shared_ptr<RecordJournal> keep,
                                                    const RecordJournal::Append& append) {
    const auto refuse = [error](const QString& key, const QString& reason) {
        *error = {key, reason};
        return nullptr;
    };
    const station::PlanResult read = readPlan(path);
    if (!read.plan)
        return refuse(read.error.key, read.error.reason);
    auto setup = std::make_unique<StationSetup>();
    setup->plan = *read.plan;
    station::Plan& plan = setup->plan;
    const auto area = image_set::parseArea(plan.area);
    if (!area)
        return refuse(QStringLiteral("program.area"), QStringLiteral("'%1' is not 256K, 512K or 1M").arg(plan.area));
    std::vector<image_set::Image> images;
    for (const station::PlanImage& image : plan.images) {
        if (!QFileInfo(image.file).isFile())
            return refuse(image.key + QStringLiteral(".file"), QStringLiteral("no such file %1").arg(image.file));
        // Loaded one more at a time, so a refusal names the image that caused it.
        images.push_back({image.file, image.addr});
        setup->images = image_set::load(images, *area, texts);
        if (!setup->images.ok)
            return refuse(image.key, setup->images.error);
    }
    // Each fixture's port is replaced by what SerialPortFind::deviceOf returns for it.
    for (station::PlanFixture& f : plan.fixtures)
        f.port = SerialPortFind::deviceOf(f.port);
    // Refused at once, as every other fault of the plan; what only writing can tell comes from the journal.
    if (!QFileInfo(plan.record).absoluteDir().exists())
        return refuse(
            QStringLiteral("record"),
            QStringLiteral("cannot write %1: no folder %2").arg(plan.record, QFileInfo(plan.record).absolutePath()));
    // A kept journal is reused only when it writes the same record file; otherwise a new journal
    // is opened.
    setup->journal =
        keep && keep->path() == plan.record ? std::move(keep) : std::make_shared<RecordJournal>(plan.record, append);
    // One line per loaded program: the inclusive address range, the size in bytes, and the CRC-32
    // as 8 zero-padded hex digits.
    for (const Program& pg : setup->images.pgs.programs())
        setup->image_lines << QStringLiteral("image %1  %2..%3  %4 bytes  CRC-32 %5")
                                  .arg(pg.name(), FlashAddress::hexText(pg.addr()),
                                       FlashAddress::hexText(pg.addr() + pg.size() - 1))
                                  .arg(pg.size())
                                  .arg(pg.crc32(), 8, 16, QLatin1Char('0'));
    return setup;
}

// Nothing is refused while the journal has not yet reported how its opening went.
std::optional<station::PlanError> StationSetup::recordRefusal() const {
    const auto opened = journal->opened();
    if (!opened || opened->error.isEmpty())
        return std::nullopt;
    return station::PlanError{QStringLiteral("record"),
                              QStringLiteral("cannot write %1: %2").arg(plan.record, opened->error)};
}

QString StationSetup::tornNote() const {
    const auto opened = journal->opened();
    if (!opened || opened->torn_bytes == 0)
        return QString();
    return QStringLiteral("%1: the last line (%2 bytes) was torn by an earlier crash; closed off, later records start "
                          "on a line of their own")
        .arg(plan.record)
        .arg(opened->torn_bytes);
}

QString StationRun::defaultLockDir() {
    return HidDevice::defaultLockDir();
}

// The clock counts steady-clock milliseconds. Each fixture shares the images and firmware lists
// and calls back into this run.
StationRun::StationRun(StationSetup& setup, std::optional<long long> units, const Texts& texts, StationRunOwner& owner,
                       const QString& lock_dir, QObject* parent)
    : QObject(parent), m_setup(setup), m_units(units), m_owner(owner), m_ports(std::make_unique<SerialPortFind>()),
      m_clock_ms([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }),
      m_database(setup.plan) {
    for (const Program& pg : setup.images.pgs.programs())
        m_firmware.push_back({QFileInfo(pg.name()).fileName(), pg.addr(), pg.size(), pg.crc32()});
    m_data = DfuControl::imagesOf(setup.images.pgs);
    const station::Plan& plan = setup.plan;
    for (int i = 0; i < static_cast<int>(plan.fixtures.size()); ++i) {
        StationFixture::Context c{plan, i, texts, m_data, m_firmware, {}, {}, lock_dir, {}};
        c.clock_ms = [this] { return m_clock_ms(); };
        // A fixture may start only while running, with the journal sound, with none of its own
        // records still being written, and under the unit limit. With units 10, 8 done and 2 in
        // progress, no more units start.
        c.may_start = [this, i] {
            return m_stop == Stop::Running && !m_journal_failed && m_writing[static_cast<size_t>(i)] == 0 &&
                   (!m_units || m_tally.done() + m_tally.inProgress() < *m_units);
        };
        c.port_exists = [this](const QString& port) { return m_ports->checkPortExist(port); };
        auto f = std::make_unique<StationFixture>(std::move(c));
        connect(f.get(), &StationFixture::unitStarted, this, [this](int fixture) {
            m_tally.started();
            m_owner.unitStarted(fixture);
        });
        connect(f.get(), &StationFixture::unitDone, this, &StationRun::onUnitDone);
        connect(f.get(), &StationFixture::stepStarted, this,
                [this](int fixture, const QString& step) { m_owner.stepStarted(fixture, step); });
        connect(f.get(), &StationFixture::progressChanged, this,
                [this](int fixture, int percent) { m_owner.progressChanged(fixture, percent); });
        connect(f.get(), &StationFixture::changed, this, [this](int fixture) { m_owner.fixtureChanged(fixture); });
        // Queued, so the end check runs from the event loop after the call that stopped the
        // fixture has returned.
        connect(f.get(), &StationFixture::stopped, this, &StationRun::onFixtureStopped, Qt::QueuedConnection);
        m_fixtures.push_back(std::move(f));
    }
    m_writing.assign(m_fixtures.size(), 0);
    connect(setup.journal.get(), &RecordJournal::written, this, &StationRun::onWritten);
    connect(&m_scan, &QTimer::timeout, this, &StationRun::scan);
    m_record_wait.setSingleShot(true);
    m_record_wait.setInterval(kRecordWaitMs);
    // Gives up on unwritten records: the run is marked failed and ends without them.
    connect(&m_record_wait, &QTimer::timeout, this, [this] {
        m_records_lost = QStringLiteral("the disk did not take the last %1 record(s) within %2 s; they are not in %3")
                             .arg(m_setup.journal->pending())
                             .arg(m_record_wait.interval() / 1000.0)
                             .arg(m_setup.plan.record);
        m_journal_failed = true;
        end();
    });
}

// Scanning stops first, so no poll reaches a fixture while it is being destroyed.
StationRun::~StationRun() {
    m_scan.stop();
    m_fixtures.clear(); // every worker joined
}

void StationRun::start() {
    m_elapsed.start();
    m_scan.start(kScanMs);
    // With no fixtures, every fixture has trivially stopped, so the run ends here.
    onFixtureStopped(); // a plan without fixtures ends at once
}

// Every fixture polls against the same snapshot from one enumeration.
void StationRun::scan() {
    StationFixture::Presence presence;
    for (const auto& r : platform::hidBackend()->enumerate())
        presence.hid.emplace_back(r.path, r.serial_number);
    for (auto& f : m_fixtures)
        f->poll(presence);
}

double StationRun::seconds() const {
    return m_elapsed.isValid() ? m_elapsed.elapsed() / 1000.0 : 0.0;
}

bool StationRun::unitsInProgress() const {
    for (const auto& f : m_fixtures)
        if (f->busy())
            return true;
    return false;
}

void StationRun::drainAll() {
    for (auto& f : m_fixtures)
        f->drain();
}

// The first call drains. A later call, while Finishing or Abandoning, abandons the units in
// progress. After the end, the mode is only returned.
StationRun::Stop StationRun::stop() {
    if (m_ended)
        return m_stop;
    if (m_stop == Stop::Running) {
        m_stop = Stop::Finishing;
        drainAll();
    } else {
        m_stop = Stop::Abandoning;
        for (auto& f : m_fixtures)
            f->abandon();
    }
    return m_stop;
}

// A negative fixture lets labelFixture choose one. The label is trimmed, and a label already
// waiting on that fixture is replaced.
StationRun::LabelTaken StationRun::takeLabel(const QString& id, int fixture) {
    LabelTaken taken;
    if (plan().unit_id != station::UnitIdSource::Scan) {
        taken.why = QStringLiteral("the plan does not scan labels (\"unit_id\": \"scan\")");
        return taken;
    }
    const QString label = id.trimmed();
    if (label.isEmpty()) {
        taken.why = QStringLiteral("an empty label");
        return taken;
    }
    if (fixture < 0) {
        fixture = labelFixture();
        if (fixture < 0) {
            taken.why = QStringLiteral("every fixture has a label waiting");
            return taken;
        }
    }
    if (fixture >= fixtureCount()) {
        taken.why = QStringLiteral("no fixture %1").arg(fixture);
        return taken;
    }
    StationFixture& f = *m_fixtures[static_cast<size_t>(fixture)];
    if (f.state() == StationFixture::State::Stopped) {
        taken.why = QStringLiteral("fixture %1 has stopped").arg(fixture);
        return taken;
    }
    taken.fixture = fixture;
    taken.replaced = f.setLabel(label);
    return taken;
}

// A board already waiting for a label comes first; otherwise the first running fixture without a
// label. Returns -1 when there is neither.
int StationRun::labelFixture() const {
    for (int i = 0; i < fixtureCount(); ++i)
        if (m_fixtures[static_cast<size_t>(i)]->waitsForLabel())
            return i;
    for (int i = 0; i < fixtureCount(); ++i) {
        const StationFixture& f = *m_fixtures[static_cast<size_t>(i)];
        if (!f.label() && f.state() != StationFixture::State::Stopped)
            return i;
    }
    return -1;
}

// The fixture's count of records still being written blocks its next unit until onWritten confirms
// this one.
void StationRun::onUnitDone(const station::UnitRecord& unit) {
    station::UnitRecord r = unit;
    r.station = m_setup.plan.station;
    ++m_writing[static_cast<size_t>(r.fixture)];
    m_setup.journal->append(r);
}

// Confirmations arriving after the end are ignored. Each one decrements its fixture's count before
// the tally is updated.
void StationRun::onWritten(const station::UnitRecord& r, const QString& written_error) {
    if (m_ended)
        return;
    --m_writing[static_cast<size_t>(r.fixture)];
    QString error;
    if (written_error.isEmpty()) {
        m_database.recorded();
    } else {
        // No unit may go on without its record on the disk.
        m_journal_failed = true;
        error = QStringLiteral("cannot append to %1: %2; the station stops").arg(m_setup.plan.record, written_error);
        drainAll();
    }
    m_tally.ended(r.result(), r.retest);
    m_owner.unitRecorded(r, error);
    // Reaching the unit limit drains every fixture, leaving the units already started to finish.
    if (m_units && m_tally.done() >= *m_units)
        drainAll();
    onFixtureStopped(); // the last record of a run whose fixtures have stopped ends it
}

// Returns early while any fixture is still working. The record wait is started only once, so a
// later call does not restart its time.
void StationRun::onFixtureStopped() {
    if (m_ended)
        return;
    for (const auto& f : m_fixtures)
        if (f->state() != StationFixture::State::Stopped)
            return;
    // The run ends once its records are on the disk, or once the disk has had its time.
    if (m_setup.journal->pending() > 0) {
        if (!m_record_wait.isActive())
            m_record_wait.start();
        return;
    }
    end();
}

// Stops both timers before telling the owner, so neither can fire afterwards.
void StationRun::end() {
    m_ended = true;
    m_record_wait.stop();
    m_scan.stop();
    m_owner.runEnded();
}

// The database part is added only when the plan names a database.
QString StationRun::summaryLine() const {
    const QString db = m_database.summary();
    const QString tally = m_tally.line(seconds());
    return db.isEmpty() ? tally : tally + QStringLiteral("  ") + db;
}

// The database's fields are merged last, so a clashing key would take the database's value.
QJsonObject StationRun::summaryFields() const {
    QJsonObject summary{{QStringLiteral("passed"), m_tally.passed()},
                        {QStringLiteral("failed"), m_tally.failed()},
                        {QStringLiteral("abandoned"), m_tally.abandoned()},
                        {QStringLiteral("retests"), m_tally.retests()},
                        {QStringLiteral("yield"), m_tally.yieldPercent()},
                        {QStringLiteral("units_per_hour"), m_tally.unitsPerHour(seconds())},
                        {QStringLiteral("seconds"), seconds()}};
    const QJsonObject db = m_database.summaryFields();
    for (auto it = db.begin(); it != db.end(); ++it)
        summary.insert(it.key(), it.value());
    return summary;
}
