#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace records {

/// Where sending a record journal to the database stands: the byte offset in the journal up to which
/// every record is in the database, kept in a file beside the journal ("<journal>.sync") that is
/// replaced whole, so a crash leaves the old offset or the new one. Records after it are pending; a
/// record sent twice (a crash between the database's commit and the cursor's write) is harmless, its id
/// is already there.
class JournalCursor {
public:
    explicit JournalCursor(const QString& journal_path);

    QString cursorPath() const { return m_journal + QStringLiteral(".sync"); }

    /// The stored offset; 0 when none is stored or the journal is now shorter (another file).
    qint64 offset() const;
    bool store(qint64 offset, QString* error) const;

    /// Pending records from the stored offset: up to `max` whole lines, each with the offset after it.
    struct Pending {
        QList<QJsonObject> records;
        QList<qint64> ends; ///< journal offset after each record's line
        qint64 end = 0;     ///< offset after the last line read (past unreadable lines too)
        int unreadable = 0;
    };
    std::optional<Pending> read(int max, QString* error) const;
    /// Whole lines after the stored offset that hold a record.
    qint64 pendingCount() const;

    /// The id a record goes under: its own "id", or for a line written before records had one, a
    /// name-based UUID of the line's bytes, the same at every reading.
    static QString idOf(const QJsonObject& record, const QByteArray& line);

private:
    QString m_journal;
};

} // namespace records
