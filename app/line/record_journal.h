#pragma once

#include "unit_record.h"

#include <QSet>
#include <QString>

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
    /// Appends the record and returns once it is on the disk; false with a reason otherwise.
    bool append(const station::UnitRecord& record, QString* error);

private:
    QString m_path;
    QSet<QString> m_units;
    qint64 m_torn = 0;
    int m_unreadable = 0;
    int m_previous = 0;
};
