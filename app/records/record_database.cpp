/*
 * Talks to the line's PostgreSQL database through Qt SQL, using a connection name that belongs to
 * this object alone. open() logs in and runs ensureSchema(). In one transaction, ensureSchema()
 * takes an advisory lock, creates any missing tables and indexes, and checks or writes the schema
 * version. insert() sends a whole batch as one JSON array in one statement and transaction, and
 * skips ids that are already stored. select() reads rows back in seq order and rebuilds the JSON
 * objects the record file uses; every failure message is built by failure().
 */
#include "record_database.h"

#include <QAtomicInteger>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace records {

namespace {

// Numbers the connection names; it is atomic because objects may be made on different threads, and
// two objects must never share one Qt SQL connection.
QAtomicInteger<quint64> g_connections;

/// Whatever was asked of the server, the same lock: two stations that meet an empty database at once
/// must not both make the schema.
constexpr qint64 kSchemaLock = 0x76656d6f3532;

// Run in order inside ensureSchema's transaction, tables before indexes. Each statement uses IF
// NOT EXISTS, so running it on a database that is already set up changes nothing. seq is a
// bigserial that keeps arrival order, and id is the primary key that insert's ON CONFLICT relies
// on.
const char* const kSchemaSql[] = {
    "CREATE TABLE IF NOT EXISTS vemo52x_meta (key text PRIMARY KEY, value text NOT NULL)",
    "CREATE TABLE IF NOT EXISTS unit_records ("
    " seq bigserial NOT NULL,"
    " id uuid PRIMARY KEY,"
    " station text NOT NULL DEFAULT '',"
    " fixture integer NOT NULL DEFAULT 0,"
    " unit text NOT NULL DEFAULT '',"
    " unit_from text NOT NULL DEFAULT '',"
    " time timestamptz,"
    " result text NOT NULL,"
    " first_failing_step text NOT NULL DEFAULT '',"
    " failure text NOT NULL DEFAULT '',"
    " seconds double precision NOT NULL DEFAULT 0,"
    " retest boolean NOT NULL DEFAULT false,"
    " boot_loader text NOT NULL DEFAULT '',"
    " mac text NOT NULL DEFAULT '',"
    " steps jsonb NOT NULL DEFAULT '[]',"
    " firmware jsonb NOT NULL DEFAULT '[]')",
    "CREATE INDEX IF NOT EXISTS unit_records_time ON unit_records (time)",
    "CREATE INDEX IF NOT EXISTS unit_records_station ON unit_records (station, time)",
    "CREATE INDEX IF NOT EXISTS unit_records_unit ON unit_records (unit)",
    "CREATE INDEX IF NOT EXISTS unit_records_seq ON unit_records (seq)",
};

/// The text under `key`; empty, never null (the driver writes a null text as NULL).
QString str(const QJsonObject& o, const char* key) {
    const QString v = o.value(QLatin1String(key)).toString();
    // toString() on a missing or non-text value gives a null QString; it is swapped for an empty
    // one so NOT NULL text columns get '' instead.
    return v.isNull() ? QStringLiteral("") : v;
}

QString timeText(const QDateTime& t) {
    // Converted to UTC with milliseconds: a local 12:00:00.5 at +02:00 becomes 10:00:00.500Z. The
    // same form serves filter bounds and times read back.
    return t.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

// The first object made in the process gets the name vemo52x-records-1, the next
// vemo52x-records-2.
RecordDatabase::RecordDatabase(const station::DatabaseAddress& address)
    : m_address(address), m_connection(QStringLiteral("vemo52x-records-%1").arg(++g_connections)) {}

RecordDatabase::~RecordDatabase() {
    // Removes the named connection from Qt's registry so it does not outlive the object.
    close();
}

bool RecordDatabase::isOpen() const {
    // False both when no connection exists under this name and when one exists but is closed;
    // database(..., false) never tries to open it.
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

void RecordDatabase::close() {
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // The handle lives in its own scope so it is gone before removeDatabase(), which expects
        // no copy of the connection to remain.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// For example, "cannot log in to", the address and " refused\n" give "cannot log in to <address>:
// refused".
QString RecordDatabase::failure(const QString& what, const QString& detail) const {
    return QStringLiteral("%1 %2: %3").arg(what, m_address.text(), detail.trimmed());
}

bool RecordDatabase::open(QString* error) {
    // Any earlier connection is dropped first, so open() also serves to reconnect under the same
    // name.
    close();
    // Checked before addDatabase so that a missing driver gives a plain reason instead of a failed
    // login.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *error = QStringLiteral("the PostgreSQL driver of Qt SQL is missing (Debian package libqt5sql5-psql)");
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        db.setHostName(m_address.host);
        db.setPort(m_address.port);
        db.setDatabaseName(m_address.database);
        db.setUserName(m_address.user);
        // Login gives up after kConnectSeconds (5), so a server that is away cannot stall the
        // caller.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=vemo52x").arg(kConnectSeconds));
        if (!db.open()) {
            // The server's own message is preferred; when it is empty, the driver's general text
            // is used.
            const QString reason =
                db.lastError().databaseText().isEmpty() ? db.lastError().text() : db.lastError().databaseText();
            *error = failure(QStringLiteral("cannot log in to"), reason);
            // The local handle is emptied before close() so removeDatabase() finds no copy still
            // in use.
            db = QSqlDatabase();
            close();
            return false;
        }
    }
    // A login whose schema cannot be made or is refused is not kept open.
    if (!ensureSchema(error)) {
        close();
        return false;
    }
    return true;
}

bool RecordDatabase::ensureSchema(QString* error) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Everything below shares one transaction. The advisory lock ends with it, and a half-made
    // schema is rolled back on failure.
    if (!db.transaction()) {
        *error = failure(QStringLiteral("cannot use"), db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    // Stores the query's error, rolls back and returns false, so each failing step below can
    // simply return its result.
    const auto fail = [&](const QString& what) {
        *error =
            failure(what, q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText());
        db.rollback();
        return false;
    };
    // "already exists, skipping" is no news for a database made before.
    if (!q.exec(QStringLiteral("SET LOCAL client_min_messages = warning")) ||
        !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock)))
        return fail(QStringLiteral("cannot lock the schema of"));
    // Reached only with the lock held. A second station waited at the lock until the first
    // committed, and now finds each statement does nothing.
    for (const char* sql : kSchemaSql)
        if (!q.exec(QString::fromLatin1(sql)))
            return fail(QStringLiteral("cannot make the record tables in"));
    if (!q.exec(QStringLiteral("SELECT value FROM vemo52x_meta WHERE key = 'schema_version'")))
        return fail(QStringLiteral("cannot read the schema version of"));
    // No row means a new database, so the version is written. Otherwise the stored version is
    // checked.
    if (q.next()) {
        bool ok = false;
        const int version = q.value(0).toString().toInt(&ok);
        // For example, "2" parses to a number above kSchemaVersion (1) and is refused, and "abc"
        // fails to parse and is refused too. "0" or "1" is accepted as it stands.
        if (!ok || version > kSchemaVersion) {
            *error = QStringLiteral("the records in %1 have schema version %2, newer than this program knows (%3): "
                                    "update the program")
                         .arg(m_address.text(), q.value(0).toString())
                         .arg(kSchemaVersion);
            db.rollback();
            return false;
        }
    } else {
        q.prepare(QStringLiteral("INSERT INTO vemo52x_meta (key, value) VALUES ('schema_version', ?)"));
        q.addBindValue(QString::number(kSchemaVersion));
        if (!q.exec())
            return fail(QStringLiteral("cannot write the schema version of"));
    }
    // The result is released before commit so nothing stays open on the connection.
    q.finish();
    if (!db.commit()) {
        *error = failure(QStringLiteral("cannot make the record tables in"), db.lastError().text());
        return false;
    }
    return true;
}

std::optional<int> RecordDatabase::insert(const QList<QJsonObject>& records, QString* error) {
    // Fails without trying to connect; the caller is expected to have called open() first.
    if (!isOpen()) {
        *error = failure(QStringLiteral("not logged in to"), QStringLiteral("no connection"));
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // One transaction per batch: either every new row of the batch is stored, or none is.
    if (!db.transaction()) {
        *error = failure(QStringLiteral("cannot write to"), db.lastError().text());
        return std::nullopt;
    }
    // One statement a batch: the rows travel as one JSON array and keep its order (seq follows it).
    QJsonArray rows;
    for (const QJsonObject& r : records) {
        // Each record is reduced to the table's columns. A missing text becomes '', a missing
        // number 0, a missing flag false and a missing list [], so every NOT NULL column is
        // filled. Any other keys are dropped.
        QJsonObject row{{QStringLiteral("id"), str(r, "id")},
                        {QStringLiteral("station"), str(r, "station")},
                        {QStringLiteral("fixture"), r.value(QStringLiteral("fixture")).toInt()},
                        {QStringLiteral("unit"), str(r, "unit")},
                        {QStringLiteral("unit_from"), str(r, "unit_from")},
                        {QStringLiteral("result"), str(r, "result")},
                        {QStringLiteral("first_failing_step"), str(r, "first_failing_step")},
                        {QStringLiteral("failure"), str(r, "failure")},
                        {QStringLiteral("seconds"), r.value(QStringLiteral("seconds")).toDouble()},
                        {QStringLiteral("retest"), r.value(QStringLiteral("retest")).toBool()},
                        {QStringLiteral("boot_loader"), str(r, "boot_loader")},
                        {QStringLiteral("mac"), str(r, "mac")},
                        {QStringLiteral("steps"), r.value(QStringLiteral("steps")).toArray()},
                        {QStringLiteral("firmware"), r.value(QStringLiteral("firmware")).toArray()}};
        const QString time = str(r, "time");
        // An empty or missing time goes as JSON null, so the column stays NULL rather than failing
        // to parse ''.
        row.insert(QStringLiteral("time"), time.isEmpty() ? QJsonValue() : QJsonValue(time));
        rows.append(row);
    }
    QSqlQuery q(db);
    // jsonb_populate_record casts each object's keys into the unit_records columns by name. ON
    // CONFLICT (id) DO NOTHING skips ids already stored, so a resent batch adds no duplicates.
    q.prepare(QStringLiteral(
        "INSERT INTO unit_records (id, station, fixture, unit, unit_from, time, result, first_failing_step, failure,"
        " seconds, retest, boot_loader, mac, steps, firmware)"
        " SELECT r.id, r.station, r.fixture, r.unit, r.unit_from, r.time, r.result, r.first_failing_step, r.failure,"
        " r.seconds, r.retest, r.boot_loader, r.mac, r.steps, r.firmware"
        " FROM jsonb_array_elements(?::jsonb) WITH ORDINALITY AS e(j, n),"
        " LATERAL jsonb_populate_record(NULL::unit_records, e.j) AS r"
        " ORDER BY e.n ON CONFLICT (id) DO NOTHING"));
    // The whole batch is one bound text parameter cast to jsonb; a batch of 200 records is one
    // array of 200 objects.
    q.addBindValue(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
    if (!q.exec()) {
        *error = failure(QStringLiteral("cannot write records to"),
                         q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText());
        q.finish();
        db.rollback();
        return std::nullopt;
    }
    // Only rows actually inserted count: a batch of 200 with 3 ids already present gives 197. A
    // negative unknown count from the driver becomes 0.
    const int written = std::max(0, q.numRowsAffected());
    q.finish();
    if (!db.commit()) {
        *error = failure(QStringLiteral("cannot write to"), db.lastError().text());
        db.rollback();
        return std::nullopt;
    }
    return written;
}

std::optional<QList<QJsonObject>> RecordDatabase::select(const station::ReportFilter& filter, QString* error) {
    if (!isOpen()) {
        *error = failure(QStringLiteral("not logged in to"), QStringLiteral("no connection"));
        return std::nullopt;
    }
    // WHERE true lets each filter be appended as AND. The uuid and jsonb columns are cast to text
    // so they come back as plain strings.
    QString sql = QStringLiteral(
        "SELECT id::text, station, fixture, unit, unit_from, time, result, first_failing_step, failure, seconds,"
        " retest, boot_loader, mac, steps::text, firmware::text FROM unit_records WHERE true");
    QVariantList binds;
    // since is inclusive and until exclusive: since 08:00 and until 09:00 take 08:00:00.000 but
    // not 09:00:00.000. Both bounds are bound as UTC text and cast by the server.
    if (filter.since) {
        sql += QStringLiteral(" AND time >= ?::timestamptz");
        binds << timeText(*filter.since);
    }
    if (filter.until) {
        sql += QStringLiteral(" AND time < ?::timestamptz");
        binds << timeText(*filter.until);
    }
    // An empty station selects every station.
    if (!filter.station.isEmpty()) {
        sql += QStringLiteral(" AND station = ?");
        binds << filter.station;
    }
    // seq is arrival order, so records come back in the order they were inserted.
    sql += QStringLiteral(" ORDER BY seq");
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Rows are read once, front to back, so Qt need not keep earlier ones.
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    // On failure no partial list is returned.
    if (!q.exec()) {
        *error = failure(QStringLiteral("cannot read the records of"),
                         q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText());
        return std::nullopt;
    }
    QList<QJsonObject> out;
    while (q.next()) {
        // The same keys, in the same form, as UnitRecord::toJson writes them.
        QJsonObject r{{QStringLiteral("id"), q.value(0).toString()},
                      {QStringLiteral("fixture"), q.value(2).toInt()},
                      {QStringLiteral("unit"), q.value(3).toString()},
                      {QStringLiteral("result"), q.value(6).toString()},
                      {QStringLiteral("seconds"), q.value(9).toDouble()},
                      {QStringLiteral("retest"), q.value(10).toBool()},
                      {QStringLiteral("boot_loader"), q.value(11).toString()},
                      {QStringLiteral("steps"), QJsonDocument::fromJson(q.value(13).toString().toUtf8()).array()},
                      {QStringLiteral("firmware"), QJsonDocument::fromJson(q.value(14).toString().toUtf8()).array()}};
        // Adds the key only when the column is non-empty, so an '' stored for a missing text reads
        // back as a missing key.
        const auto optional = [&](const char* key, int column) {
            const QString v = q.value(column).toString();
            if (!v.isEmpty())
                r.insert(QLatin1String(key), v);
        };
        optional("station", 1);
        optional("unit_from", 4);
        optional("first_failing_step", 7);
        // failure is added whenever a first failing step is set, even if its own text is empty.
        // With no failing step it is left out.
        if (!q.value(7).toString().isEmpty())
            r.insert(QStringLiteral("failure"), q.value(8).toString());
        optional("mac", 12);
        // A NULL time leaves the key out; otherwise the time comes back in the UTC text that
        // timeText() writes.
        if (!q.value(5).isNull())
            r.insert(QStringLiteral("time"), timeText(q.value(5).toDateTime()));
        out << r;
    }
    return out;
}

} // namespace records
