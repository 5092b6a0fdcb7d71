#include "station_command.h"

#include "cli_context.h"
#include "cli_output.h"
#include "command_line.h"
#include "exit_status.h"
#include "flash_address.h"
#include "hid_backend.h"
#include "image_args.h"
#include "quit_on_signal.h"
#include "record_journal.h"
#include "serial_port_find.h"
#include "station_database.h"
#include "station_fixture.h"
#include "station_plan.h"
#include "station_tally.h"
#include "texts.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

/// How often the station looks for units coming and going.
constexpr int kScanMs = 50;

/// One run of the station: its fixtures, the record journal and the tally, until every fixture has stopped.
class StationRun {
public:
    StationRun(const station::Plan& plan, std::optional<long long> units, RecordJournal& journal,
               const ImageArgs::Result& images, CliContext& ctx)
        : m_plan(plan), m_units(units), m_journal(journal), m_out(ctx.out), m_ctx(ctx) {
        for (const Program& pg : images.pgs.programs())
            m_firmware.push_back({QFileInfo(pg.name()).fileName(), pg.addr(), pg.size(), pg.crc32()});
        m_data = DfuControl::imagesOf(images.pgs);
        m_elapsed.start();
    }

    /// Runs until every fixture has stopped; the exit status.
    int exec() {
        for (int i = 0; i < static_cast<int>(m_plan.fixtures.size()); ++i)
            addFixture(i);
        announce();
        QObject::connect(&m_ctx.quit, &QuitOnSignal::quitRequested, &m_loop, [this](int sig) { onSignal(sig); });
        QTimer scan;
        QObject::connect(&scan, &QTimer::timeout, &m_loop, [this] {
            StationFixture::Presence presence;
            for (const auto& r : platform::hidBackend()->enumerate())
                presence.hid.emplace_back(r.path, r.serial_number);
            for (auto& f : m_fixtures)
                f->poll(presence);
        });
        QTimer redraw;
        QObject::connect(&redraw, &QTimer::timeout, &m_loop, [this] { drawSummary(); });
        scan.start(kScanMs);
        if (m_out.interactive())
            redraw.start(1000);
        if (!allStopped())
            m_loop.exec();
        scan.stop();
        m_fixtures.clear(); // every worker joined
        return report();
    }

private:
    double seconds() const { return m_elapsed.elapsed() / 1000.0; }
    /// The tally, and what waits for the database when the plan names one.
    QString summaryLine() const {
        const QString db = m_database.summary();
        return db.isEmpty() ? m_tally.line(seconds()) : m_tally.line(seconds()) + QStringLiteral("  ") + db;
    }
    void drawSummary() {
        if (m_out.interactive())
            m_out.raw(QStringLiteral("\r\033[K") + summaryLine());
    }
    void newLine() {
        if (m_out.interactive())
            m_out.raw(QStringLiteral("\r\033[K"));
    }
    bool allStopped() const {
        for (const auto& f : m_fixtures)
            if (f->state() != StationFixture::State::Stopped)
                return false;
        return true;
    }
    void drainAll() {
        for (auto& f : m_fixtures)
            f->drain();
    }

    void addFixture(int i) {
        StationFixture::Context c{m_plan, i, m_ctx.texts, m_data, m_firmware, {}, {}, {}, m_ctx.lock_dir};
        c.may_start = [this] {
            return !m_journal_failed && (!m_units || m_tally.done() + m_tally.inProgress() < *m_units);
        };
        c.seen = [this](const QString& unit) { return m_journal.seen(unit); };
        c.port_exists = [this](const QString& port) { return m_ports.checkPortExist(port); };
        auto f = std::make_unique<StationFixture>(std::move(c));
        QObject::connect(f.get(), &StationFixture::unitStarted, &m_loop, [this](int) {
            m_tally.started();
            drawSummary();
        });
        QObject::connect(f.get(), &StationFixture::unitDone, &m_loop,
                         [this](const station::UnitRecord& r) { onUnitDone(r); });
        QObject::connect(f.get(), &StationFixture::stepStarted, &m_loop, [this](int fixture, const QString& step) {
            m_out.object({{QStringLiteral("event"), QStringLiteral("step")},
                          {QStringLiteral("fixture"), fixture},
                          {QStringLiteral("step"), step}});
        });
        QObject::connect(f.get(), &StationFixture::stopped, &m_loop, [this](int) {
            if (allStopped())
                m_loop.quit();
        });
        m_fixtures.push_back(std::move(f));
    }

    void onUnitDone(const station::UnitRecord& unit) {
        station::UnitRecord r = unit;
        r.station = m_plan.station;
        QString error;
        if (m_journal.append(r, &error)) {
            m_database.recorded();
        } else {
            // No unit may go on without its record on the disk.
            m_journal_failed = true;
            newLine();
            m_out.error(QStringLiteral("cannot append to %1: %2; the station stops").arg(m_plan.record, error));
            drainAll();
        }
        m_tally.ended(r.result());
        newLine();
        const QString failing = r.firstFailingStep();
        QString text = QStringLiteral("fixture %1  unit %2%3  %4")
                           .arg(r.fixture)
                           .arg(r.unit.isEmpty() ? QStringLiteral("(unknown)") : r.unit,
                                r.retest ? QStringLiteral(" (retest)") : QString(), r.result());
        if (!failing.isEmpty())
            text += QStringLiteral(" at %1: %2").arg(failing, r.step(failing)->detail);
        text += QStringLiteral("  %1 s").arg(r.seconds, 0, 'f', 2);
        m_out.line(text);
        if (!m_out.interactive())
            m_out.line(summaryLine());
        QJsonObject o = r.toJson();
        o.insert(QStringLiteral("event"), QStringLiteral("unit"));
        m_out.object(o);
        drawSummary();
        if (m_units && m_tally.done() >= *m_units)
            drainAll();
    }

    void onSignal(int sig) {
        newLine();
        if (m_signal == 0) {
            m_signal = sig;
            m_out.note(QStringLiteral("stopping: the units in progress are finished and recorded (again to abandon "
                                      "them)"));
            drainAll();
        } else {
            m_out.note(QStringLiteral("abandoning the units in progress"));
            for (auto& f : m_fixtures)
                f->abandon();
        }
        drawSummary();
    }

    void announce() {
        m_out.line(QStringLiteral("station: %1 fixture(s), %2 test(s); records to %3%4")
                       .arg(m_plan.fixtures.size())
                       .arg(m_plan.tests.size())
                       .arg(m_plan.record, m_journal.previous() > 0
                                               ? QStringLiteral(" (%1 earlier)").arg(m_journal.previous())
                                               : QString()));
        m_out.object({{QStringLiteral("event"), QStringLiteral("start")},
                      {QStringLiteral("fixtures"), int(m_plan.fixtures.size())},
                      {QStringLiteral("record"), m_plan.record},
                      {QStringLiteral("earlier_records"), m_journal.previous()}});
    }

    int report() {
        m_database.finish();
        newLine();
        m_out.line(QStringLiteral("station ended: ") + summaryLine());
        QJsonObject summary{{QStringLiteral("event"), QStringLiteral("summary")},
                            {QStringLiteral("passed"), m_tally.passed()},
                            {QStringLiteral("failed"), m_tally.failed()},
                            {QStringLiteral("abandoned"), m_tally.abandoned()},
                            {QStringLiteral("yield"), m_tally.yieldPercent()},
                            {QStringLiteral("units_per_hour"), m_tally.unitsPerHour(seconds())},
                            {QStringLiteral("seconds"), seconds()}};
        const QJsonObject db = m_database.summaryFields();
        for (auto it = db.begin(); it != db.end(); ++it)
            summary.insert(it.key(), it.value());
        m_out.object(summary);
        if (m_signal != 0)
            return ExitSignalBase + m_signal;
        return !m_journal_failed && m_tally.failed() == 0 && m_tally.abandoned() == 0 ? ExitOk : ExitFailed;
    }

    const station::Plan& m_plan;
    const std::optional<long long> m_units;
    RecordJournal& m_journal;
    CliOutput& m_out;
    CliContext& m_ctx;
    std::vector<station::UnitRecord::Firmware> m_firmware;
    std::vector<DfuControl::Image> m_data;
    station::StationTally m_tally;
    QElapsedTimer m_elapsed;
    QEventLoop m_loop;
    SerialPortFind m_ports;
    std::vector<std::unique_ptr<StationFixture>> m_fixtures;
    int m_signal = 0;
    bool m_journal_failed = false;
    /// The record file stays the first durable write; the database gets it from there.
    StationDatabase m_database{m_plan};
};

} // namespace

std::unique_ptr<CommandLine> StationCommand::commandLine() {
    auto cl = std::make_unique<CommandLine>(
        QStringLiteral("station --plan FILE.json [options]"),
        QStringLiteral("Run a production station: for every unit plugged into a fixture of the plan, "
                       "flash and verify the firmware, wait for the unit in RF test mode, run the RF "
                       "tests against their limits, append one record (a JSON line, flushed to the "
                       "disk) and wait for the unit to go; fixtures work in parallel. SIGINT or SIGTERM "
                       "ends once the units in progress are recorded; a second one abandons them "
                       "(recorded as abandoned). With a \"database\" in the plan the records also go to the line's "
                       "database; 'station sync --plan FILE' sends what is still pending."));
    cl->add(QCommandLineOption(QStringLiteral("plan"), QStringLiteral("The station's plan (JSON)."),
                               QStringLiteral("FILE")));
    cl->add(QCommandLineOption(QStringLiteral("units"),
                               QStringLiteral("End after N units (else run until SIGINT or SIGTERM)."),
                               QStringLiteral("N")));
    cl->add(QCommandLineOption(QStringLiteral("csv"),
                               QStringLiteral("Write the plan's record file as CSV to the output and exit.")));
    return cl;
}

Parsed<StationCommand::Request> StationCommand::parse(const QCommandLineParser& p) {
    using Result = Parsed<Request>;
    if (!p.positionalArguments().isEmpty())
        return Result::refused(QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    if (!p.isSet(QStringLiteral("plan")))
        return Result::refused(QStringLiteral("no plan given (--plan FILE.json)"));
    Request req;
    req.plan = p.value(QStringLiteral("plan"));
    req.csv = p.isSet(QStringLiteral("csv"));
    if (const auto units = CommandLine::value(p, QStringLiteral("units"))) {
        req.units = CommandLine::integer(*units);
        if (!req.units || *req.units < 1)
            return Result::refused(QStringLiteral("bad --units '%1' (a positive count)").arg(*units));
    }
    return Result::of(req);
}

int StationCommand::run(const QStringList& args, CliContext& ctx) {
    if (args.value(0) == QLatin1String("sync"))
        return StationDatabase::runSync(args.mid(1), ctx);
    int status = 0;
    auto parsed = readRequest<StationCommand>(args, ctx, status);
    if (!parsed)
        return status;
    const Request& req = *parsed;
    const Refuse refuse = [&req, &out = ctx.out](const QString& key, const QString& reason) {
        out.error(key.isEmpty() ? QStringLiteral("%1: %2").arg(req.plan, reason)
                                : QStringLiteral("%1: %2: %3").arg(req.plan, key, reason));
        return int(ExitUsage);
    };
    // Everything is checked before a device is touched.
    QFile plan_file(station::plainPath(req.plan));
    if (!plan_file.open(QIODevice::ReadOnly))
        return refuse(QString(), QStringLiteral("cannot read the plan: %1").arg(plan_file.errorString()));
    const station::PlanResult read = station::parsePlan(plan_file.readAll(), QFileInfo(plan_file).absolutePath());
    if (!read.plan)
        return refuse(read.error.key, read.error.reason);
    station::Plan plan = *read.plan;
    if (req.csv)
        return showRecords(plan, refuse, ctx.out);
    ImageArgs::Result images;
    RecordJournal journal;
    if (const auto refused = prepare(plan, images, journal, refuse, ctx))
        return *refused;
    StationRun station(plan, req.units, journal, images, ctx);
    return station.exec();
}

int StationCommand::showRecords(const station::Plan& plan, const Refuse& refuse, CliOutput& out) {
    QFile records(plan.record);
    if (!records.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("record"),
                      QStringLiteral("cannot read %1: %2").arg(plan.record, records.errorString()));
    const station::RecordLines lines = station::readRecordLines(records.readAll());
    out.raw(QString::fromUtf8(station::recordsToCsv(lines.records)));
    if (lines.unreadable > 0)
        out.note(QStringLiteral("%1: %2 line(s) that are no record (torn by a crash) left out")
                     .arg(plan.record)
                     .arg(lines.unreadable));
    return ExitOk;
}

std::optional<int> StationCommand::prepare(station::Plan& plan, ImageArgs::Result& images, RecordJournal& journal,
                                           const Refuse& refuse, CliContext& ctx) {
    const auto area = ImageArgs::parseArea(plan.area);
    if (!area)
        return refuse(QStringLiteral("program.area"), QStringLiteral("'%1' is not 256K, 512K or 1M").arg(plan.area));
    QStringList image_args;
    for (const station::PlanImage& image : plan.images) {
        if (!QFileInfo(image.file).isFile())
            return refuse(image.key + QStringLiteral(".file"), QStringLiteral("no such file %1").arg(image.file));
        image_args << (image.addr ? image.file + QLatin1Char('@') + FlashAddress::hexText(*image.addr) : image.file);
        images = ImageArgs::load(image_args, *area, ctx.texts);
        if (!images.ok)
            return refuse(image.key, images.error);
    }
    for (station::PlanFixture& f : plan.fixtures)
        f.port = SerialPortFind::deviceOf(f.port);
    QString why;
    if (!journal.open(plan.record, &why))
        return refuse(QStringLiteral("record"), QStringLiteral("cannot write %1: %2").arg(plan.record, why));
    CliOutput& out = ctx.out;
    if (journal.tornBytes() > 0)
        out.note(QStringLiteral("%1: the last line (%2 bytes) was torn by an earlier crash; closed off, later "
                                "records start on a line of their own")
                     .arg(plan.record)
                     .arg(journal.tornBytes()));
    for (const Program& pg : images.pgs.programs())
        out.line(QStringLiteral("image %1  %2..%3  %4 bytes  CRC-32 %5")
                     .arg(pg.name(), FlashAddress::hexText(pg.addr()), FlashAddress::hexText(pg.addr() + pg.size() - 1))
                     .arg(pg.size())
                     .arg(pg.crc32(), 8, 16, QLatin1Char('0')));
    return std::nullopt;
}
