/*
 * Reads a record journal's unsent tail and keeps how far sending has got. offset() takes the
 * position from the ".sync" file, falling back to 0 when it is missing, not a number or past the
 * journal's end. read() starts there, takes only newline-ended lines, parses each and gives it an
 * id, and notes the offset after each line, so a caller can store() one of those offsets.
 */
#include "journal_cursor.h"

#include "atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>

namespace records {

namespace {
/// The namespace of ids made for lines without one.
const QUuid kLineIds(QStringLiteral("{6f1d8c52-3b0e-4a8e-9f63-5b2a0c9e7d41}"));
} // namespace

JournalCursor::JournalCursor(const QString& journal_path) : m_journal(journal_path) {}

qint64 JournalCursor::offset() const {
    QFile f(cursorPath());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 at = f.read(64).trimmed().toLongLong(&ok);
    // An offset past the journal's size means the journal is not the one the cursor was written
    // for, so everything in it counts as pending.
    if (!ok || at < 0 || at > QFileInfo(m_journal).size())
        return 0;
    return at;
}

bool JournalCursor::store(qint64 at, QString* error) const {
    return atomic_file::write(cursorPath(), QByteArray::number(at) + '\n', error);
}

QString JournalCursor::idOf(const QJsonObject& record, const QByteArray& line) {
    const QString own = record.value(QStringLiteral("id")).toString();
    if (!QUuid(own).isNull())
        return QUuid(own).toString(QUuid::WithoutBraces);
    // Trimmed bytes, so the same line gives the same id at every reading, and a line sent again
    // meets its earlier row's id.
    return QUuid::createUuidV5(kLineIds, line.trimmed()).toString(QUuid::WithoutBraces);
}

std::optional<JournalCursor::Pending> JournalCursor::read(int max, QString* error) const {
    Pending p;
    p.end = offset();
    QFile f(m_journal);
    // A journal not made yet leaves nothing pending; that is not an error.
    if (!f.exists())
        return p;
    if (!f.open(QIODevice::ReadOnly) || !f.seek(p.end)) {
        *error = QStringLiteral("%1: %2").arg(m_journal, f.errorString());
        return std::nullopt;
    }
    qint64 at = p.end;
    while (p.records.size() < max) {
        const QByteArray line = f.readLine();
        // A line still being written (no newline yet) waits for the next reading.
        if (line.isEmpty() || !line.endsWith('\n'))
            break;
        at += line.size();
        // The end also moves past blank and unreadable lines, so storing it skips them; `ends`
        // holds offsets only for records.
        p.end = at;
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parse);
        if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
            ++p.unreadable;
            continue;
        }
        QJsonObject record = doc.object();
        record.insert(QStringLiteral("id"), idOf(record, line));
        p.records << record;
        p.ends << at;
    }
    return p;
}

qint64 JournalCursor::pendingCount() const {
    QFile f(m_journal);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset()))
        return 0;
    qint64 n = 0;
    for (;;) {
        const QByteArray line = f.readLine();
        if (line.isEmpty() || !line.endsWith('\n'))
            break;
        // Counts without parsing: for "{\"a\":1}\n", "\n" and "{bad\n", read() gives 1 record and
        // 1 unreadable, and this gives 2.
        if (line.trimmed().startsWith('{'))
            ++n;
    }
    return n;
}

} // namespace records
