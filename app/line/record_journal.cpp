/*
 * Implements the station's record file. open() checks the folder, closes off a torn last line,
 * then reads any existing records to count them and collect their unit names. append() writes one
 * record durably to the path open() stored and adds its unit to that set.
 */
#include "record_journal.h"

#include "durable_append.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool RecordJournal::open(const QString& path, QString* error) {
    m_path = path;
    m_units.clear();
    if (!QFileInfo(path).absoluteDir().exists()) {
        *error = QStringLiteral("no folder %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    // Done before reading, so a half-written line from a crash is ended first and its byte count
    // kept in m_torn.
    if (!platform::DurableAppend::closeTornLine(path, &m_torn, error))
        return false;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString();
            return false;
        }
        const station::RecordLines lines = station::readRecordLines(file.readAll());
        m_unreadable = lines.unreadable;
        m_previous = lines.records.size();
        for (const QJsonObject& r : lines.records)
            m_units.insert(r.value(QStringLiteral("unit")).toString());
        // Records without a unit field give an empty string, which is taken out of the set.
        m_units.remove(QString());
    }
    // The file must take lines before the first unit is flashed, not after.
    return platform::DurableAppend::append(path, QByteArray(), error);
}

bool RecordJournal::append(const station::UnitRecord& record, QString* error) {
    if (!platform::DurableAppend::append(m_path, record.toLine(), error))
        return false;
    // A record with no unit is written but not remembered.
    if (!record.unit.isEmpty())
        m_units.insert(record.unit);
    return true;
}
