#pragma once

#include "database_uri.h"
#include "station_report.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace records {

/// A connection to the line's database, on the thread that made it (Qt SQL connections are bound to
/// their thread). open() logs in and makes the schema when it is missing; a database whose schema is
/// newer than this program knows is refused. The table holds one row per unit record, keyed by the
/// record's id, in the order the rows came (`seq`).
///
/// The password is libpq's business: ~/.pgpass, PGPASSFILE or PGPASSWORD. No message of this class
/// holds one.
class RecordDatabase {
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr int kConnectSeconds = 5;

    explicit RecordDatabase(const station::DatabaseAddress& address);
    ~RecordDatabase();
    RecordDatabase(const RecordDatabase&) = delete;
    RecordDatabase& operator=(const RecordDatabase&) = delete;

    /// Logs in and makes sure of the schema; false with a reason for people.
    bool open(QString* error);
    bool isOpen() const;
    void close();

    /// Writes `records` (each with its "id") in one transaction; a record whose id is there already is
    /// left as it is. The number of rows written, or nothing (and nothing written) on failure.
    std::optional<int> insert(const QList<QJsonObject>& records, QString* error);

    /// The records `filter` selects, in the order they came, as the record file holds them.
    std::optional<QList<QJsonObject>> select(const station::ReportFilter& filter, QString* error);

private:
    bool ensureSchema(QString* error);
    QString failure(const QString& what, const QString& detail) const;

    station::DatabaseAddress m_address;
    QString m_connection;
};

} // namespace records
