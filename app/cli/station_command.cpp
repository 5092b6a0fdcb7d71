#include "station_command.h"

#include "cli_context.h"
#include "cli_output.h"
#include "command_line.h"
#include "exit_status.h"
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

QString hexText(qint64 v) {
    return ImageArgs::hexText(v);
}

} // namespace

int StationCommand::run(const QStringList& args, CliContext& ctx) {
    if (args.value(0) == QLatin1String("sync"))
        return StationDatabase::runSync(args.mid(1), ctx);
    CommandLine cl(QStringLiteral("station --plan FILE.json [options]"),
                   QStringLiteral("Run a production station: for every unit plugged into a fixture of the plan, "
                                  "flash and verify the firmware, wait for the unit in RF test mode, run the RF "
                                  "tests against their limits, append one record (a JSON line, flushed to the "
                                  "disk) and wait for the unit to go; fixtures work in parallel. SIGINT or SIGTERM "
                                  "ends once the units in progress are recorded; a second one abandons them "
                                  "(recorded as abandoned)."));
    const QCommandLineOption plan_opt(QStringLiteral("plan"), QStringLiteral("The station's plan (JSON)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption units_opt(QStringLiteral("units"),
                                       QStringLiteral("End after N units (else run until SIGINT or SIGTERM)."),
                                       QStringLiteral("N"));
    const QCommandLineOption csv_opt(QStringLiteral("csv"),
                                     QStringLiteral("Write the plan's record file as CSV to the output and exit."));
    cl.add(plan_opt);
    cl.add(units_opt);
    cl.add(csv_opt);
    if (const auto done = cl.parse(args, ctx))
        return *done;
    const QCommandLineParser& p = cl.parser();
    CliOutput& out = ctx.out;
    if (!p.positionalArguments().isEmpty())
        return cl.usageError(ctx, QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    if (!p.isSet(plan_opt))
        return cl.usageError(ctx, QStringLiteral("no plan given (--plan FILE.json)"));
    std::optional<long long> units;
    if (p.isSet(units_opt)) {
        units = CommandLine::integer(p.value(units_opt));
        if (!units || *units < 1)
            return cl.usageError(ctx, QStringLiteral("bad --units '%1' (a positive count)").arg(p.value(units_opt)));
    }

    // ---- the plan: everything is checked before a device is touched ----
    const QString plan_path = p.value(plan_opt);
    const auto refuse = [&](const QString& key, const QString& reason) {
        out.error(key.isEmpty() ? QStringLiteral("%1: %2").arg(plan_path, reason)
                                : QStringLiteral("%1: %2: %3").arg(plan_path, key, reason));
        return int(ExitUsage);
    };
    QFile plan_file(station::plainPath(plan_path));
    if (!plan_file.open(QIODevice::ReadOnly))
        return refuse(QString(), QStringLiteral("cannot read the plan: %1").arg(plan_file.errorString()));
    const station::PlanResult parsed = station::parsePlan(plan_file.readAll(), QFileInfo(plan_file).absolutePath());
    if (!parsed.plan)
        return refuse(parsed.error.key, parsed.error.reason);
    station::Plan plan = *parsed.plan;

    if (p.isSet(csv_opt)) {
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

    const auto area = ImageArgs::parseArea(plan.area);
    if (!area)
        return refuse(QStringLiteral("program.area"), QStringLiteral("'%1' is not 256K, 512K or 1M").arg(plan.area));
    QStringList image_args;
    ImageArgs::Result images;
    for (const station::PlanImage& image : plan.images) {
        if (!QFileInfo(image.file).isFile())
            return refuse(image.key + QStringLiteral(".file"), QStringLiteral("no such file %1").arg(image.file));
        image_args << (image.addr ? image.file + QLatin1Char('@') + hexText(*image.addr) : image.file);
        images = ImageArgs::load(image_args, *area, ctx.texts);
        if (!images.ok)
            return refuse(image.key, images.error);
    }
    for (station::PlanFixture& f : plan.fixtures) {
        // A link such as /dev/serial/by-id/... names the port it points to.
        const QFileInfo info(f.port);
        if (!f.port.isEmpty() && info.isSymLink() && info.exists())
            f.port = info.canonicalFilePath();
    }
    RecordJournal journal;
    QString why;
    if (!journal.open(plan.record, &why))
        return refuse(QStringLiteral("record"), QStringLiteral("cannot write %1: %2").arg(plan.record, why));
    if (journal.tornBytes() > 0)
        out.note(QStringLiteral("%1: the last line (%2 bytes) was torn by an earlier crash; closed off, later "
                                "records start on a line of their own")
                     .arg(plan.record)
                     .arg(journal.tornBytes()));

    // The record file stays the first durable write; the database gets it from there.
    StationDatabase database(plan);

    // ---- the fixtures ----
    std::vector<station::UnitRecord::Firmware> firmware;
    for (const Program& pg : images.pgs.programs()) {
        firmware.push_back({QFileInfo(pg.name()).fileName(), pg.addr(), pg.size(), pg.crc32()});
        out.line(QStringLiteral("image %1  %2..%3  %4 bytes  CRC-32 %5")
                     .arg(pg.name(), hexText(pg.addr()), hexText(pg.addr() + pg.size() - 1))
                     .arg(pg.size())
                     .arg(pg.crc32(), 8, 16, QLatin1Char('0')));
    }
    const auto data = DfuControl::imagesOf(images.pgs);
    station::StationTally tally;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto seconds = [&elapsed] { return elapsed.elapsed() / 1000.0; };
    const auto summaryLine = [&] {
        const QString db = database.summary();
        return db.isEmpty() ? tally.line(seconds()) : tally.line(seconds()) + QStringLiteral("  ") + db;
    };
    QEventLoop loop;
    std::vector<std::unique_ptr<StationFixture>> fixtures;
    int signal_number = 0;
    bool journal_failed = false;
    const auto drawSummary = [&] {
        if (out.interactive())
            out.raw(QStringLiteral("\r\033[K") + summaryLine());
    };
    const auto newLine = [&] {
        if (out.interactive())
            out.raw(QStringLiteral("\r\033[K"));
    };
    const auto allStopped = [&] {
        for (const auto& f : fixtures)
            if (f->state() != StationFixture::State::Stopped)
                return false;
        return true;
    };
    const auto drainAll = [&] {
        for (auto& f : fixtures)
            f->drain();
    };
    SerialPortFind ports;
    for (int i = 0; i < static_cast<int>(plan.fixtures.size()); ++i) {
        StationFixture::Context c{plan, i, ctx.texts, data, firmware, {}, {}, {}};
        c.may_start = [&] { return !journal_failed && (!units || tally.done() + tally.inProgress() < *units); };
        c.seen = [&journal](const QString& unit) { return journal.seen(unit); };
        c.port_exists = [&ports](const QString& port) { return ports.checkPortExist(port); };
        auto f = std::make_unique<StationFixture>(std::move(c));
        QObject::connect(f.get(), &StationFixture::unitStarted, &loop, [&](int) {
            tally.started();
            drawSummary();
        });
        QObject::connect(f.get(), &StationFixture::unitDone, &loop, [&](const station::UnitRecord& unit) {
            station::UnitRecord r = unit;
            r.station = plan.station;
            QString error;
            if (journal.append(r, &error)) {
                database.recorded();
            } else {
                // No unit may go on without its record on the disk.
                journal_failed = true;
                newLine();
                out.error(QStringLiteral("cannot append to %1: %2; the station stops").arg(plan.record, error));
                drainAll();
            }
            tally.ended(r.result());
            newLine();
            const QString failing = r.firstFailingStep();
            QString text = QStringLiteral("fixture %1  unit %2%3  %4")
                               .arg(r.fixture)
                               .arg(r.unit.isEmpty() ? QStringLiteral("(unknown)") : r.unit,
                                    r.retest ? QStringLiteral(" (retest)") : QString(), r.result());
            if (!failing.isEmpty())
                text += QStringLiteral(" at %1: %2").arg(failing, r.step(failing)->detail);
            text += QStringLiteral("  %1 s").arg(r.seconds, 0, 'f', 2);
            out.line(text);
            if (!out.interactive())
                out.line(summaryLine());
            QJsonObject o = r.toJson();
            o.insert(QStringLiteral("event"), QStringLiteral("unit"));
            out.object(o);
            drawSummary();
            if (units && tally.done() >= *units)
                drainAll();
        });
        QObject::connect(f.get(), &StationFixture::stepStarted, &loop, [&](int fixture, const QString& step) {
            out.object({{QStringLiteral("event"), QStringLiteral("step")},
                        {QStringLiteral("fixture"), fixture},
                        {QStringLiteral("step"), step}});
        });
        QObject::connect(f.get(), &StationFixture::stopped, &loop, [&](int) {
            if (allStopped())
                loop.quit();
        });
        fixtures.push_back(std::move(f));
    }
    out.line(QStringLiteral("station: %1 fixture(s), %2 test(s); records to %3%4")
                 .arg(plan.fixtures.size())
                 .arg(plan.tests.size())
                 .arg(plan.record,
                      journal.previous() > 0 ? QStringLiteral(" (%1 earlier)").arg(journal.previous()) : QString()));
    out.object({{QStringLiteral("event"), QStringLiteral("start")},
                {QStringLiteral("fixtures"), int(plan.fixtures.size())},
                {QStringLiteral("record"), plan.record},
                {QStringLiteral("earlier_records"), journal.previous()}});

    QObject::connect(&ctx.quit, &QuitOnSignal::quitRequested, &loop, [&](int sig) {
        newLine();
        if (signal_number == 0) {
            signal_number = sig;
            out.note(QStringLiteral("stopping: the units in progress are finished and recorded (again to abandon "
                                    "them)"));
            drainAll();
        } else {
            out.note(QStringLiteral("abandoning the units in progress"));
            for (auto& f : fixtures)
                f->abandon();
        }
        drawSummary();
    });
    QTimer scan;
    QObject::connect(&scan, &QTimer::timeout, &loop, [&] {
        StationFixture::Presence presence;
        for (const auto& r : platform::hidBackend()->enumerate())
            presence.hid.emplace_back(r.path, r.serial_number);
        for (auto& f : fixtures)
            f->poll(presence);
    });
    QTimer redraw;
    QObject::connect(&redraw, &QTimer::timeout, &loop, drawSummary);
    scan.start(kScanMs);
    if (out.interactive())
        redraw.start(1000);
    if (!allStopped())
        loop.exec();
    scan.stop();
    fixtures.clear(); // every worker joined
    database.finish();
    newLine();
    out.line(QStringLiteral("station ended: ") + summaryLine());
    QJsonObject summary{{QStringLiteral("event"), QStringLiteral("summary")},
                        {QStringLiteral("passed"), tally.passed()},
                        {QStringLiteral("failed"), tally.failed()},
                        {QStringLiteral("abandoned"), tally.abandoned()},
                        {QStringLiteral("yield"), tally.yieldPercent()},
                        {QStringLiteral("units_per_hour"), tally.unitsPerHour(seconds())},
                        {QStringLiteral("seconds"), seconds()}};
    const QJsonObject db = database.summaryFields();
    for (auto it = db.begin(); it != db.end(); ++it)
        summary.insert(it.key(), it.value());
    out.object(summary);
    if (signal_number != 0)
        return ExitSignalBase + signal_number;
    return !journal_failed && tally.failed() == 0 && tally.abandoned() == 0 ? ExitOk : ExitFailed;
}
