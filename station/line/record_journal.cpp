/*
 * Runs all of the record file's disk work on one detached worker, in order: opening, reading the
 * history, then writing queued records one by one. The journal only pushes records into a shared
 * watched state and reads back what the worker has stored there. Core is held through a shared
 * pointer by both sides, so the worker can outlive the journal. The worker's results go back
 * through deliverTo to the journal's thread, guarded by a QPointer. The destructor only sets
 * ending; the worker then drains the queue and returns.
 */
#include "record_journal.h"

#include "durable_append.h"
#include "worker_kit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <deque>
#include <optional>

/// What the journal and its worker share; the worker keeps it while it runs, so the journal may go first.
struct RecordJournal::Core {
    // opened and history stay empty until the worker fills them in; opened() and history() report
    // exactly that state.
    struct State {
        std::deque<station::UnitRecord> queue;
        bool ending = false;
        std::optional<Opened> opened;
        std::optional<History> history;
    };
    QString path;
    Append append;
    work::Watched<State> state;
};

namespace {

// After the folder check and the torn-line repair, an append of empty bytes tests whether the file
// can be written. A failed append that leaves no error text gets "not written".
RecordJournal::Opened openFile(const QString& path, const RecordJournal::Append& append) {
    RecordJournal::Opened o;
    if (!QFileInfo(path).absoluteDir().exists()) {
        o.error = QStringLiteral("no folder %1").arg(QFileInfo(path).absolutePath());
        return o;
    }
    if (!platform::DurableAppend::closeTornLine(path, &o.torn_bytes, &o.error))
        return o;
    // The file must take lines before the first unit is flashed, not after.
    if (!append(path, QByteArray(), &o.error) && o.error.isEmpty())
        o.error = QStringLiteral("not written");
    return o;
}

/// Reads the units recorded so far, one line at a time: a month of records need not fit in memory twice.
RecordJournal::History readHistory(const QString& path, QSet<QString>* units) {
    RecordJournal::History h;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        h.error = file.errorString();
        return h;
    }
    // A blank line is skipped and counted nowhere. A line that parses as a JSON object counts as a
    // previous record, even when it has no unit.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // For example, a line "[1]" parses as JSON but is not an object, so it counts as
        // unreadable.
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            ++h.unreadable;
            continue;
        }
        ++h.previous;
        const QString unit = doc.object().value(QStringLiteral("unit")).toString();
        if (!unit.isEmpty())
            units->insert(unit);
    }
    return h;
}

} // namespace

void RecordJournal::run(const std::shared_ptr<Core>& core, const QPointer<QObject>& target, RecordJournal* j) {
    // Each call runs on the journal's thread, unless the journal has gone by then.
    const auto tell = [&target](std::function<void()> f) { work::deliverTo(target, std::move(f)); };
    const Opened opened = openFile(core->path, core->append);
    core->state.change([&](Core::State& s) { s.opened = opened; });
    tell([j] { emit j->openDone(); });

    QSet<QString> units;
    History history;
    // When opening failed, the history carries the opening error. historyRead is still emitted, so
    // waitHistory is still released.
    if (opened.error.isEmpty())
        history = readHistory(core->path, &units);
    else
        history.error = opened.error;
    core->state.change([&](Core::State& s) { s.history = history; });
    tell([j] { emit j->historyRead(); });

    for (;;) {
        // Records queued before this point simply wait in the queue, so every retest mark is
        // decided against the full history.
        core->state.wait([](const Core::State& s) { return s.ending || !s.queue.empty(); });
        std::optional<station::UnitRecord> next;
        core->state.change([&](Core::State& s) {
            if (!s.queue.empty()) {
                next = std::move(s.queue.front());
                s.queue.pop_front();
            }
        });
        // ending stops the loop only once the queue is empty, so every record queued before
        // destruction is still written.
        if (!next)
            return; // ending, and everything given is written
        station::UnitRecord record = std::move(*next);
        QString error = opened.error;
        if (error.isEmpty()) {
            // A unit seen in the history or earlier in this run makes the record a retest. An
            // empty unit is never a retest and is never remembered. A unit is remembered only
            // after its write succeeded.
            record.retest = !record.unit.isEmpty() && units.contains(record.unit);
            if (core->append(core->path, record.toLine(), &error)) {
                if (!record.unit.isEmpty())
                    units.insert(record.unit);
            } else if (error.isEmpty()) {
                error = QStringLiteral("not written");
            }
        }
        // The record travels with its retest mark, so written() carries that mark.
        tell([j, record, error] { j->recordDone(record, error); });
    }
}

RecordJournal::RecordJournal(const QString& path, Append append, QObject* parent)
    : QObject(parent), m_path(path), m_core(std::make_shared<Core>()) {
    m_core->path = path;
    // An empty Append falls back to platform::DurableAppend::append.
    m_core->append = append ? std::move(append) : Append(&platform::DurableAppend::append);
    work::startDetached(
        [core = m_core, target = QPointer<QObject>(this), j = this](const work::StopToken&) { run(core, target, j); });
}

RecordJournal::~RecordJournal() {
    // Returns without waiting for the worker. Records still queued are written, but their
    // recordDone calls are dropped once the QPointer target is gone.
    m_core->state.change([](Core::State& s) { s.ending = true; });
}

std::optional<RecordJournal::Opened> RecordJournal::opened() const {
    return m_core->state.read([](const Core::State& s) { return s.opened; });
}

std::optional<RecordJournal::History> RecordJournal::history() const {
    return m_core->state.read([](const Core::State& s) { return s.history; });
}

std::optional<RecordJournal::History> RecordJournal::waitHistory(std::chrono::milliseconds timeout) const {
    // The result of waitFor is ignored; after a timeout, history() simply returns an empty
    // optional.
    m_core->state.waitFor([](const Core::State& s) { return s.history.has_value(); }, timeout);
    return history();
}

void RecordJournal::append(const station::UnitRecord& record) {
    // m_pending changes only on the journal's thread: it goes up here and down in recordDone.
    ++m_pending;
    m_core->state.change([&](Core::State& s) { s.queue.push_back(record); });
}

void RecordJournal::recordDone(const station::UnitRecord& record, const QString& error) {
    --m_pending;
    emit written(record, error);
}
