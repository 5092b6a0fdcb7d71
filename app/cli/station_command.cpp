/*
 * Drives the production station from a terminal or a script. parse turns the options into a
 * Request. run checks the plan, the record file and its history before any device is touched, then
 * either prints the record file as CSV or hands the prepared setup to CliStation. CliStation owns
 * a StationRun and its own event loop; the run calls back through the StationRunOwner methods,
 * each of which prints a text line, a JSON object or both, while a one-line tally is kept redrawn
 * on a terminal. Labels read from the standard input queue up until a fixture waits for one, and
 * the first signal received sets the exit status.
 */
#include "station_command.h"

#include "cli_context.h"
#include "cli_output.h"
#include "command_line.h"
#include "exit_status.h"
#include "quit_on_signal.h"
#include "station_run.h"
#include "stdin_lines.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QQueue>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <memory>

namespace {

/// How long the command line waits for its record file to open and its history to be read.
constexpr int kRecordOpenMs = 60000;

/// The station's run on a terminal or in a script: what happens, one line (or JSON object) at a time, the
/// tally redrawn on a terminal; the labels a scanner types come in on the standard input, one a line.
class CliStation : public StationRunOwner {
public:
    // The run is built with this object as its owner, so every run callback lands in the methods
    // below; setup and ctx are held by reference and must outlive the station.
    CliStation(StationSetup& setup, std::optional<long long> units, CliContext& ctx)
        : m_out(ctx.out), m_ctx(ctx), m_run(setup, units, ctx.texts, *this, ctx.lock_dir) {}

    /// Runs until every fixture has stopped; the exit status.
    int exec() {
        announce();
        // All three connections use m_loop as their context, so they are cut when m_loop is
        // destroyed together with this object.
        QObject::connect(&m_ctx.quit, &QuitOnSignal::quitRequested, &m_loop, [this](int sig) { onSignal(sig); });
        QTimer redraw;
        QObject::connect(&redraw, &QTimer::timeout, &m_loop, [this] { drawSummary(); });
        // Only a terminal gets the tally redrawn each second; a script gets it as a printed line
        // after each unit instead.
        if (m_out.interactive())
            redraw.start(1000);
        // The reader exists only while exec runs and only when unit ids come from scanned labels;
        // its lines arrive on this thread through the loop.
        std::unique_ptr<StdinLines> labels;
        if (m_run.plan().unit_id == station::UnitIdSource::Scan) {
            labels = std::make_unique<StdinLines>();
            QObject::connect(labels.get(), &StdinLines::line, &m_loop, [this](const QString& l) { onLabel(l); });
        }
        m_run.start();
        // The run may already have ended inside start, and then runEnded's quit came before the
        // loop was running; a quit given before exec does not stop a later exec, so the loop is
        // entered only for a run still going.
        if (!m_run.ended())
            m_loop.exec();
        // Reached only once runEnded has quit the loop or the run ended during start.
        return report();
    }

    // StationRunOwner
    void unitStarted(int) override { drawSummary(); }
    void stepStarted(int fixture, const QString& step) override {
        // A step start is reported only as an event object, never as a text line.
        m_out.object({{QStringLiteral("event"), QStringLiteral("step")},
                      {QStringLiteral("fixture"), fixture},
                      {QStringLiteral("step"), step}});
    }
    void progressChanged(int, int) override {}
    void fixtureChanged(int fixture) override {
        // Any fixture change may leave a fixture ready for a queued label, so labels are dealt
        // first. m_waiting records which fixtures have already been announced as waiting, so the
        // scan prompt comes once per wait and not on every change.
        dealLabels();
        // Said once when a board starts to wait for its label.
        const bool waits = m_run.fixture(fixture).waitsForLabel();
        // The waiting state is unchanged since the last call: nothing to say.
        if (waits == m_waiting.contains(fixture))
            return;
        if (!waits) {
            // Forgotten so that the fixture's next wait is announced again.
            m_waiting.remove(fixture);
            return;
        }
        m_waiting.insert(fixture);
        // Wipes the tally line so that the prompt begins at the start of the line.
        newLine();
        m_out.line(QStringLiteral("fixture %1  scan the unit's label").arg(fixture));
        m_out.object({{QStringLiteral("event"), QStringLiteral("scan")}, {QStringLiteral("fixture"), fixture}});
        drawSummary();
    }
    void unitRecorded(const station::UnitRecord& r, const QString& journal_error) override {
        // A journal error is printed but does not stop the line. For fixture 2 with no unit id, no
        // failing step and 12.3 seconds, the line reads "fixture 2  unit (unknown)  <result>
        // 12.30 s".
        newLine();
        if (!journal_error.isEmpty())
            m_out.error(journal_error);
        const QString failing = r.firstFailingStep();
        QString text = QStringLiteral("fixture %1  unit %2%3  %4")
                           .arg(r.fixture)
                           .arg(r.unit.isEmpty() ? QStringLiteral("(unknown)") : r.unit,
                                r.retest ? QStringLiteral(" (retest)") : QString(), r.result());
        // The failing step's detail is read through step(), which is relied on to return a step
        // for any name that firstFailingStep gives.
        if (!failing.isEmpty())
            text += QStringLiteral(" at %1: %2").arg(failing, r.step(failing)->detail);
        text += QStringLiteral("  %1 s").arg(r.seconds, 0, 'f', 2);
        m_out.line(text);
        // With no redrawn tally, a script gets the tally as its own line after every unit.
        if (!m_out.interactive())
            m_out.line(m_run.summaryLine());
        // The event object is the record's own JSON with an event key added.
        QJsonObject o = r.toJson();
        o.insert(QStringLiteral("event"), QStringLiteral("unit"));
        m_out.object(o);
        drawSummary();
    }
    // Quitting the loop lets exec go on to report.
    void runEnded() override { m_loop.quit(); }

private:
    void drawSummary() {
        // A carriage return and erase-line escape, then the tally without a line break, so the
        // next newLine can wipe it.
        if (m_out.interactive())
            m_out.raw(QStringLiteral("\r\033[K") + m_run.summaryLine());
    }
    void newLine() {
        // Nothing is drawn without a terminal, so there is nothing to wipe.
        if (m_out.interactive())
            m_out.raw(QStringLiteral("\r\033[K"));
    }

    void onLabel(const QString& text) {
        // Labels are stored trimmed and blank lines are dropped, but dealing runs either way.
        if (!text.trimmed().isEmpty())
            m_labels.enqueue(text.trimmed());
        dealLabels();
    }
    /// Labels read ahead wait in turn for a fixture that has none (a script may give them all at once).
    void dealLabels() {
        // fixtureChanged also calls dealLabels, so a fixture change reported while a label is
        // being handed over would otherwise start a second, nested loop over the same queue.
        if (m_dealing)
            return;
        m_dealing = true;
        // The loop stops when the queue is empty, the run has ended or no fixture wants a label (a
        // negative labelFixture); the remaining labels wait for the next fixture change.
        while (!m_labels.isEmpty() && !m_run.ended()) {
            const int fixture = m_run.labelFixture();
            if (fixture < 0)
                break;
            // The label leaves the queue before takeLabel runs, so a refused label is dropped and
            // never retried.
            const QString label = m_labels.dequeue();
            const StationRun::LabelTaken taken = m_run.takeLabel(label, fixture);
            newLine();
            // A negative fixture in the answer means the label was refused; the reason is printed
            // and the next label is tried.
            if (taken.fixture < 0) {
                m_out.error(QStringLiteral("label '%1' not taken: %2").arg(label, taken.why));
                continue;
            }
            m_out.line(QStringLiteral("fixture %1  label %2").arg(taken.fixture).arg(label));
            m_out.object({{QStringLiteral("event"), QStringLiteral("label")},
                          {QStringLiteral("fixture"), taken.fixture},
                          {QStringLiteral("unit"), label}});
            drawSummary();
        }
        m_dealing = false;
    }

    void onSignal(int sig) {
        newLine();
        // Only the first signal is kept, so a second signal of another kind does not change the
        // exit status; both signals call stop.
        if (m_signal == 0) {
            m_signal = sig;
            m_out.note(QStringLiteral("stopping: the units in progress are finished and recorded (again to abandon "
                                      "them)"));
        } else {
            m_out.note(QStringLiteral("abandoning the units in progress"));
        }
        m_run.stop();
        drawSummary();
    }

    void announce() {
        const station::Plan& plan = m_run.plan();
        // The count of records already in the file. A history that cannot be read is replaced by a
        // default History, so the start line still prints.
        const int earlier = m_run.setup().journal->history().value_or(RecordJournal::History()).previous;
        // With 2 fixtures, 5 tests and 40 earlier records this reads "station: 2 fixture(s), 5
        // test(s); records to FILE (40 earlier)"; with none earlier, the suffix is left out.
        m_out.line(QStringLiteral("station: %1 fixture(s), %2 test(s); records to %3%4")
                       .arg(plan.fixtures.size())
                       .arg(plan.tests.size())
                       .arg(plan.record, earlier > 0 ? QStringLiteral(" (%1 earlier)").arg(earlier) : QString()));
        m_out.object({{QStringLiteral("event"), QStringLiteral("start")},
                      {QStringLiteral("fixtures"), int(plan.fixtures.size())},
                      {QStringLiteral("record"), plan.record},
                      {QStringLiteral("earlier_records"), earlier}});
        if (plan.unit_id == station::UnitIdSource::Scan)
            m_out.line(QStringLiteral("labels: one a line on the standard input (a barcode scanner types them)"));
    }

    int report() {
        // The database side is finished before the last lines are printed, after the loop has
        // ended.
        m_run.finishDatabase();
        newLine();
        if (!m_run.recordsLost().isEmpty())
            m_out.error(m_run.recordsLost());
        m_out.line(QStringLiteral("station ended: ") + m_run.summaryLine());
        // The event key goes in first, so a summary field that is also named event would replace
        // it.
        QJsonObject summary{{QStringLiteral("event"), QStringLiteral("summary")}};
        const QJsonObject fields = m_run.summaryFields();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            summary.insert(it.key(), it.value());
        m_out.object(summary);
        // A signal decides the status whatever the results: SIGINT (2) gives ExitSignalBase + 2.
        if (m_signal != 0)
            return ExitSignalBase + m_signal;
        const station::StationTally& t = m_run.tally();
        // Otherwise success needs a journal that never failed and not one failed or abandoned
        // unit.
        return !m_run.journalFailed() && t.failed() == 0 && t.abandoned() == 0 ? ExitOk : ExitFailed;
    }

    QEventLoop m_loop;
    CliOutput& m_out;
    CliContext& m_ctx;
    // Fixtures whose current wait for a label has already been announced.
    QSet<int> m_waiting;
    // Scanned labels not yet given to a fixture, oldest first.
    QQueue<QString> m_labels;
    // Set while dealLabels runs, to stop nested calls.
    bool m_dealing = false;
    // The first signal received, or 0; chooses the exit status in report.
    int m_signal = 0;
    /// Last: it goes first, joining its workers while everything it reports to still stands.
    StationRun m_run;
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

// Only the options are checked here; the plan file is not opened.
Parsed<StationCommand::Request> StationCommand::parse(const QCommandLineParser& p) {
    using Result = Parsed<Request>;
    if (!p.positionalArguments().isEmpty())
        return Result::refused(QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    if (!p.isSet(QStringLiteral("plan")))
        return Result::refused(QStringLiteral("no plan given (--plan FILE.json)"));
    Request req;
    req.plan = p.value(QStringLiteral("plan"));
    req.csv = p.isSet(QStringLiteral("csv"));
    // Without --units the request has no count and the station runs until a signal.
    if (const auto units = CommandLine::value(p, QStringLiteral("units"))) {
        req.units = CommandLine::integer(*units);
        // The count must parse as an integer of at least 1: "0", "-3" and "ten" are all refused.
        if (!req.units || *req.units < 1)
            return Result::refused(QStringLiteral("bad --units '%1' (a positive count)").arg(*units));
    }
    return Result::of(req);
}

int StationCommand::run(const QStringList& args, CliContext& ctx) {
    // A leading "sync" word sends the remaining arguments to runSync; anything else is parsed as a
    // station request.
    if (args.value(0) == QLatin1String("sync"))
        return runSync(args.mid(1), ctx);
    int status = 0;
    auto parsed = readRequest<StationCommand>(args, ctx, status);
    // With no request, status already holds the exit status for the usage error.
    if (!parsed)
        return status;
    const Request& req = *parsed;
    // Prints the plan error for a key and always gives ExitUsage; it captures by reference, so it
    // is only valid during this call.
    const Refuse refuse = [&req, &out = ctx.out](const QString& key, const QString& reason) {
        out.error(StationSetup::message(req.plan, {key, reason}));
        return int(ExitUsage);
    };
    // Everything is checked before a device is touched.
    if (req.csv) {
        // The CSV path reads only the plan, with no full setup and no devices.
        const station::PlanResult read = StationSetup::readPlan(req.plan);
        if (!read.plan)
            return refuse(read.error.key, read.error.reason);
        return showRecords(*read.plan, refuse, ctx.out);
    }
    station::PlanError error;
    // Null on a plan that cannot be prepared, with error naming the key and reason.
    const std::unique_ptr<StationSetup> setup = StationSetup::prepare(req.plan, ctx.texts, &error);
    if (!setup)
        return refuse(error.key, error.reason);
    // The command line may wait for its record file; the window does not.
    if (!setup->journal->waitHistory(std::chrono::milliseconds(kRecordOpenMs)))
        return refuse(QStringLiteral("record"), QStringLiteral("cannot read %1: the disk did not answer within %2 s")
                                                    .arg(setup->plan.record)
                                                    .arg(kRecordOpenMs / 1000));
    // A problem found with the record file refuses the run before any unit starts.
    if (const auto refusal = setup->recordRefusal())
        return refuse(refusal->key, refusal->reason);
    // A torn record file is only a note and the station still runs.
    if (const QString torn = setup->tornNote(); !torn.isEmpty())
        ctx.out.note(torn);
    for (const QString& line : setup->image_lines)
        ctx.out.line(line);
    // The station is declared after setup, so it is destroyed first and setup outlives the run.
    CliStation station(*setup, req.units, ctx);
    return station.exec();
}

int StationCommand::showRecords(const station::Plan& plan, const Refuse& refuse, CliOutput& out) {
    QFile records(plan.record);
    if (!records.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("record"),
                      QStringLiteral("cannot read %1: %2").arg(plan.record, records.errorString()));
    // The whole file is read into memory; only the lines that parse as records reach the CSV.
    const station::RecordLines lines = station::readRecordLines(records.readAll());
    out.raw(QString::fromUtf8(station::recordsToCsv(lines.records)));
    // Unreadable lines are a note and not an error, so the status stays ExitOk.
    if (lines.unreadable > 0)
        out.note(QStringLiteral("%1: %2 line(s) that are no record (torn by a crash) left out")
                     .arg(plan.record)
                     .arg(lines.unreadable));
    return ExitOk;
}
