#pragma once

#include "unit_record.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

/// The station's record file: one JSON line per unit, appended and flushed to the disk before the station
/// goes on. Opening it closes off a line torn by an earlier crash, so new lines start on a line of their
/// own, and learns the units already recorded, so a unit seen again is marked as a retest.
///
/// User-interface thread only.
class RecordJournal {
public:
    /// Opens (or creates) `path`; false with a reason when it cannot be read or written.
    bool open(const QString& path, QString* error);
    const QString& path() const { return m_path; }
    /// Bytes of a torn last line that open() closed off; 0 when the file ended cleanly.
    qint64 tornBytes() const { return m_torn; }
    /// Lines that were not records (torn lines), counted at open().
    int unreadable() const { return m_unreadable; }
    /// Records read at open().
    int previous() const { return m_previous; }

    bool seen(const QString& unit) const { return !unit.isEmpty() && m_units.contains(unit); }
    /// Counts `unit` as recorded from now on (its record is on its way to the disk).
    void remember(const QString& unit);
    /// Appends the record and returns once it is on the disk; false with a reason otherwise.
    bool append(const station::UnitRecord& record, QString* error);

private:
    QString m_path;
    QSet<QString> m_units;
    qint64 m_torn = 0;
    int m_unreadable = 0;
    int m_previous = 0;
};

/// Appends records to a record file on a thread of its own, in the order given, each flushed to the disk
/// before the next; says on the thread that made it when each one is there. A disk that takes its time
/// (a network folder, a busy disk's flush) then holds up no window.
class JournalWriter : public QObject {
    Q_OBJECT
public:
    explicit JournalWriter(QString path, QObject* parent = nullptr);
    /// Writes what is still queued, then ends: no record given to it is lost.
    ~JournalWriter() override;

    /// Queues the record; returns at once.
    void append(const station::UnitRecord& record);
    /// Records queued or being written.
    int pending() const { return m_pending.load(); }

signals:
    /// The record is on the disk (`error` empty) or could not be written (`error` says why).
    void written(const station::UnitRecord& record, const QString& error);

private:
    void run();

    const QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<station::UnitRecord> m_queue;
    bool m_ending = false;
    std::atomic<int> m_pending{0};
    std::thread m_thread;
};
