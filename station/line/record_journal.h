#pragma once

#include "unit_record.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

/// The station's record file: one JSON line per unit, each on the disk before the unit counts as recorded.
///
/// All its disk work runs in order on a worker of its own: opening the file (a line torn by an earlier crash
/// is closed off, so new lines start on a line of their own), reading the units recorded before, then each
/// record as it comes, marked a retest when its unit was recorded before and flushed to the disk. A slow disk
/// or a network folder holds up no window; a disk that stops answering holds only that worker, which is left
/// to end on its own. A record given before the history is read waits for it, so its retest mark is right.
///
/// Construct, call and destroy on one thread; what the worker finds comes back on that thread as signals.
class RecordJournal : public QObject {
    Q_OBJECT
public:
    /// Appends bytes to a file and returns once they are on the disk (platform::DurableAppend::append); tests
    /// and benchmarks hand in a slower one.
    using Append = std::function<bool(const QString& path, const QByteArray& data, QString* error)>;

    struct Opened {
        QString error;         ///< empty when the file takes records
        qint64 torn_bytes = 0; ///< a torn last line closed off
    };
    struct History {
        int previous = 0;   ///< records read
        int unreadable = 0; ///< lines that were not records
        QString error;      ///< the file could not be read: earlier units are not known (no retest marks)
    };

    /// Starts opening `path` and reading its history; returns at once.
    explicit RecordJournal(const QString& path, Append append = Append(), QObject* parent = nullptr);
    /// Returns at once: what was given is still written by the worker.
    ~RecordJournal() override;

    const QString& path() const { return m_path; }
    /// What opening found, once known.
    std::optional<Opened> opened() const;
    /// The history, once read.
    std::optional<History> history() const;
    /// Waits on this thread until the history is read (so opening is known) or `timeout` passed: the command
    /// line, before it starts.
    std::optional<History> waitHistory(std::chrono::milliseconds timeout) const;

    /// Queues `record` for the disk; written() says when it is there.
    void append(const station::UnitRecord& record);
    /// Records given and not yet said written.
    int pending() const { return m_pending; }

signals:
    void openDone();
    void historyRead();
    /// `record` (its retest mark set) is on the disk, or with `error` it could not be written.
    void written(const station::UnitRecord& record, const QString& error);

private:
    struct Core;
    void recordDone(const station::UnitRecord& record, const QString& error);
    /// The worker. `j` is touched only on its own thread, through `target`, while it still exists.
    static void run(const std::shared_ptr<Core>& core, const QPointer<QObject>& target, RecordJournal* j);

    const QString m_path;
    std::shared_ptr<Core> m_core;
    int m_pending = 0;
};
