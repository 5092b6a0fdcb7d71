#include "record_database.h"

#include "record_schema.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace records {

namespace {

/// Whatever was asked of the server, the same lock: two stations that meet an empty database at once
/// must not both make the schema.
constexpr qint64 kSchemaLock = 0x76656d6f3532;

/// The statements that make the schema: the record table's columns come from the record's fields.
QList<QByteArray> schemaSql() {
    QByteArray table = "CREATE TABLE IF NOT EXISTS unit_records (seq bigserial NOT NULL";
    for (const station::RecordField& f : station::recordFields())
        table += QByteArray(", ") + f.sql + ' ' + f.sql_type;
    table += ')';
    return {"CREATE TABLE IF NOT EXISTS vemo52x_meta (key text PRIMARY KEY, value text NOT NULL)",
            table,
            "CREATE INDEX IF NOT EXISTS unit_records_time ON unit_records (time)",
            "CREATE INDEX IF NOT EXISTS unit_records_station ON unit_records (station, time)",
            "CREATE INDEX IF NOT EXISTS unit_records_unit ON unit_records (unit)",
            "CREATE INDEX IF NOT EXISTS unit_records_seq ON unit_records (seq)"};
}

/// The record's columns, each as `prefix` + its name, separated by commas.
QByteArray columnList(const char* prefix = "") {
    QByteArray list;
    for (const station::RecordField& f : station::recordFields())
        list += (list.isEmpty() ? QByteArray() : QByteArray(", ")) + prefix + f.sql;
    return list;
}

/// A number's range as SQL: true when `value` lies outside it.
QByteArray outsideSql(const QByteArray& value, const station::ValueRange& r) {
    return "(" + value + " < " + QByteArray::number(r.min, 'g', 17) + " OR " + value + " > " +
           QByteArray::number(r.max, 'g', 17) + ")";
}

/// Whether a row's numbers lie in the ranges station::valuesInRange checks, as a generated column's SQL.
QByteArray readableSql() {
    QByteArray record;
    for (const station::ValueRange& r : station::kRecordRanges)
        record += " AND NOT " + outsideSql(r.key, r);
    QByteArray step;
    for (const station::ValueRange& r : station::kStepRanges)
        step += QByteArray(step.isEmpty() ? "" : " || ") + "@." + r.key + " < " + QByteArray::number(r.min, 'g', 17) +
                " || @." + r.key + " > " + QByteArray::number(r.max, 'g', 17);
    // A value that is no number (text, missing) compares as unknown in a JSON path: no number, no check.
    return "(true" + record + " AND NOT jsonb_path_exists(steps, '$[*] ? (" + step + ")'))";
}

/// The RF figures (each step's "per" and "rssi") of the counted rows of `source`, as rows of unit_figures.
QByteArray figuresOf(const char* source) {
    return QByteArray("INSERT INTO unit_figures (seq, time, station, test, figure, value)"
                      " SELECT r.seq, r.time, r.station,"
                      " CASE jsonb_typeof(s->'step') WHEN 'string' THEN s->>'step' ELSE '' END, k.key,"
                      " (s->k.key)::double precision"
                      " FROM ") +
           source +
           " r CROSS JOIN LATERAL jsonb_array_elements(CASE jsonb_typeof(r.steps) WHEN 'array' THEN r.steps"
           " ELSE '[]' END) s CROSS JOIN (VALUES ('per'), ('rssi')) k(key)"
           " WHERE r.readable AND r.result <> 'ABANDONED' AND jsonb_typeof(s->k.key) = 'number'";
}

/// From schema 1 to 2. A row's numbers are checked once, when it comes (`readable`); the figures the
/// percentiles sort are kept narrow beside the records, filled by the server itself whoever inserts; the
/// units' first and last records come in index order. Changing a range of station::ValueRange needs a
/// step of its own.
QList<QByteArray> upgradeTo2() {
    return {"ALTER TABLE unit_records ADD COLUMN readable boolean GENERATED ALWAYS AS " + readableSql() + " STORED",
            "CREATE TABLE unit_figures (seq bigint NOT NULL, time timestamptz, station text NOT NULL,"
            " test text NOT NULL, figure text NOT NULL, value double precision NOT NULL)",
            "CREATE FUNCTION unit_figures_add() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + figuresOf("added") +
                "; RETURN NULL; END $$",
            "CREATE TRIGGER unit_records_figures AFTER INSERT ON unit_records REFERENCING NEW TABLE AS added"
            " FOR EACH STATEMENT EXECUTE FUNCTION unit_figures_add()",
            figuresOf("unit_records"),
            "CREATE INDEX unit_figures_time ON unit_figures (time)",
            "CREATE INDEX unit_figures_station ON unit_figures (station, time)",
            "CREATE INDEX unit_records_unit_order ON unit_records (unit COLLATE \"C\", time NULLS FIRST, seq)"
            " INCLUDE (result, station, readable)",
            "ANALYZE unit_records",
            "ANALYZE unit_figures"};
}

/// The text under `key`; empty, never null (the driver writes a null text as NULL).
QString str(const QJsonObject& o, const char* key) {
    const QString v = o.value(QLatin1String(key)).toString();
    return v.isNull() ? QStringLiteral("") : v;
}

/// What a record's field goes into its column as, in the row handed to jsonb_populate_record: every
/// column has a value (a missing one is the column's empty value), and a record without a time has none.
QJsonValue columnValue(const station::RecordField& f, const QJsonObject& record) {
    const QJsonValue v = record.value(QLatin1String(f.json));
    switch (f.type) {
    case station::FieldType::Count:
        return v.toInt();
    case station::FieldType::Seconds:
        return v.toDouble();
    case station::FieldType::Flag:
        return v.toBool();
    case station::FieldType::Steps:
    case station::FieldType::Firmware:
        return v.toArray();
    case station::FieldType::Time:
        return str(record, f.json).isEmpty() ? QJsonValue() : QJsonValue(str(record, f.json));
    case station::FieldType::Id:
    case station::FieldType::Text:
        break;
    }
    return str(record, f.json);
}

/// A field's column in a select, as text: the time in the form UnitRecord::toJson writes it.
QByteArray columnText(const station::RecordField& f) {
    switch (f.type) {
    case station::FieldType::Id:
    case station::FieldType::Steps:
    case station::FieldType::Firmware:
        return QByteArray(f.sql) + "::text";
    case station::FieldType::Time:
        return QByteArray("to_char(") + f.sql + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
    default:
        return f.sql;
    }
}

/// A column's text read back as the field's JSON value.
QJsonValue fieldValue(const station::RecordField& f, const QString& text) {
    switch (f.type) {
    case station::FieldType::Count:
        return text.toInt();
    case station::FieldType::Seconds:
        return text.toDouble();
    case station::FieldType::Flag:
        return text == QLatin1String("t");
    case station::FieldType::Steps:
    case station::FieldType::Firmware:
        return QJsonDocument::fromJson(text.toUtf8()).array();
    case station::FieldType::Id:
    case station::FieldType::Text:
    case station::FieldType::Time:
        break;
    }
    return text;
}

QString timeText(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

/// The WHERE clause of the rows `filter` selects (columns time and station), its values added to `binds`.
QByteArray whereOf(const station::ReportFilter& filter, QList<QByteArray>* binds) {
    QByteArray sql = " WHERE true";
    const auto bind = [&](const char* condition, const QString& value) {
        *binds << value.toUtf8();
        sql += QByteArray(condition).replace("$", "$" + QByteArray::number(binds->size()));
    };
    if (filter.since)
        bind(" AND time >= $::timestamptz", timeText(*filter.since));
    if (filter.until)
        bind(" AND time < $::timestamptz", timeText(*filter.until));
    if (!filter.station.isEmpty())
        bind(" AND station = $", filter.station);
    return sql;
}

/// Whether this libpq takes `keyword` as a connection option (tcp_user_timeout came with libpq 12).
bool libpqKnows(const char* keyword) {
    PQconninfoOption* options = PQconndefaults();
    bool known = false;
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        known = known || std::strcmp(o->keyword, keyword) == 0;
    PQconninfoFree(options);
    return known;
}

/// Server notices ("no transaction in progress") are not for the line's people; failures come as results.
void quietNotice(void*, const char*) {}

/// What a wait on the connection's socket saw.
enum class SocketState { Readable, Writable, TimedOut, Failed };

/// Waits until `fd` can be read (or, with `write`, also written) or `deadline` passes. A socket in error
/// counts as readable: libpq then reads the reason.
SocketState waitSocket(int fd, bool read, bool write, const QDeadlineTimer& deadline) {
#ifdef _WIN32
    WSAPOLLFD p{SOCKET(fd), SHORT((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0)), 0};
#else
    pollfd p{fd, short((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
#endif
    if (fd < 0)
        return SocketState::Failed;
    for (;;) {
        const int ms = int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
#ifdef _WIN32
        const int n = WSAPoll(&p, 1, ms);
#else
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
#endif
        if (n < 0)
            return SocketState::Failed;
        if (n == 0) {
            if (deadline.hasExpired())
                return SocketState::TimedOut;
            continue;
        }
        return (p.revents & POLLOUT) && !(p.revents & POLLIN) ? SocketState::Writable : SocketState::Readable;
    }
}

bool succeeded(const PGresult* r) {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

QString text(const PGresult* r, int row, int column) {
    return QString::fromUtf8(PQgetvalue(r, row, column), PQgetlength(r, row, column));
}

QString noAnswer(int ms) {
    return QStringLiteral("no answer within %1 s").arg(ms / 1000.0);
}

} // namespace

void RecordDatabase::ResultFree::operator()(pg_result* r) const {
    PQclear(r);
}

RecordDatabase::RecordDatabase(const station::DatabaseAddress& address, Limits limits)
    : m_address(address), m_limits(limits) {}

RecordDatabase::RecordDatabase(const station::DatabaseAddress& address) : RecordDatabase(address, Limits()) {}

RecordDatabase::~RecordDatabase() {
    close();
}

bool RecordDatabase::isOpen() const {
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void RecordDatabase::close() {
    // The connection is non-blocking by now: a server that stopped reading cannot hold this up.
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

QString RecordDatabase::failure(const QString& what, const QString& detail) const {
    return QStringLiteral("%1 %2: %3").arg(what, m_address.text(), detail.trimmed());
}

bool RecordDatabase::open(QString* error) {
    close();
    static const bool tcp_user_timeout = libpqKnows("tcp_user_timeout");
    std::vector<std::pair<const char*, QByteArray>> options;
    if (!m_address.host.isEmpty())
        options.emplace_back("host", m_address.host.toUtf8());
    options.emplace_back("port", QByteArray::number(m_address.port));
    options.emplace_back("dbname", m_address.database.toUtf8());
    if (!m_address.user.isEmpty())
        options.emplace_back("user", m_address.user.toUtf8());
    options.emplace_back("application_name", "vemo52x");
    options.emplace_back("client_encoding", "UTF8");
    // libpq's connect_timeout does not apply to a log-in driven by PQconnectPoll: the loop below keeps it.
    options.emplace_back("keepalives", "1");
    options.emplace_back("keepalives_idle", QByteArray::number(kKeepaliveIdleSeconds));
    options.emplace_back("keepalives_interval", QByteArray::number(kKeepaliveIntervalSeconds));
    options.emplace_back("keepalives_count", QByteArray::number(kKeepaliveCount));
    if (tcp_user_timeout)
        options.emplace_back("tcp_user_timeout", QByteArray::number(kTcpUserTimeoutMs));
    options.emplace_back("options",
                         QByteArray("-c statement_timeout=") + QByteArray::number(m_limits.statement_ms) +
                             " -c idle_in_transaction_session_timeout=" + QByteArray::number(kIdleInTransactionMs));
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& o : options) {
        keywords.push_back(o.first);
        values.push_back(o.second.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    const QDeadlineTimer deadline(m_limits.login_ms);
    m_conn = PQconnectStartParams(keywords.data(), values.data(), 0);
    if (!m_conn) {
        *error = failure(QStringLiteral("cannot log in to"), QStringLiteral("out of memory"));
        return false;
    }
    PQsetNoticeProcessor(m_conn, quietNotice, nullptr);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(m_conn) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        const SocketState socket =
            waitSocket(PQsocket(m_conn), state == PGRES_POLLING_READING, state == PGRES_POLLING_WRITING, deadline);
        if (socket == SocketState::TimedOut || socket == SocketState::Failed) {
            *error = failure(QStringLiteral("cannot log in to"), socket == SocketState::TimedOut
                                                                     ? noAnswer(m_limits.login_ms)
                                                                     : QString::fromLocal8Bit(std::strerror(errno)));
            close();
            return false;
        }
        state = PQconnectPoll(m_conn);
    }
    if (state != PGRES_POLLING_OK || PQstatus(m_conn) != CONNECTION_OK) {
        *error = failure(QStringLiteral("cannot log in to"), QString::fromUtf8(PQerrorMessage(m_conn)));
        close();
        return false;
    }
    if (PQsetnonblocking(m_conn, 1) != 0) {
        *error = failure(QStringLiteral("cannot use"), QString::fromUtf8(PQerrorMessage(m_conn)));
        close();
        return false;
    }
    if (!ensureSchema(error)) {
        close();
        return false;
    }
    return true;
}

RecordDatabase::Result RecordDatabase::exec(const char* sql, const QList<QByteArray>& params, QString* reason) {
    if (!m_conn) {
        *reason = QStringLiteral("no connection");
        return nullptr;
    }
    const int limit_ms = m_limits.statement_ms + m_limits.answer_grace_ms;
    const QDeadlineTimer deadline(limit_ms);
    // A call that did not end cleanly leaves the protocol in between: the connection is done for.
    const auto broken = [&](const QString& why) {
        *reason = why;
        close();
        return nullptr;
    };
    const auto lost = [&] { return broken(QString::fromUtf8(PQerrorMessage(m_conn))); };
    std::vector<const char*> values;
    for (const QByteArray& p : params)
        values.push_back(p.constData());
    if (!PQsendQueryParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
        return lost();
    for (;;) {
        const int flushed = PQflush(m_conn);
        if (flushed == 0)
            break;
        if (flushed < 0)
            return lost();
        const SocketState socket = waitSocket(PQsocket(m_conn), true, true, deadline);
        if (socket == SocketState::TimedOut)
            return broken(noAnswer(limit_ms));
        if (socket == SocketState::Failed || (socket == SocketState::Readable && !PQconsumeInput(m_conn)))
            return lost();
    }
    Result result;
    for (;;) {
        while (PQisBusy(m_conn)) {
            const SocketState socket = waitSocket(PQsocket(m_conn), true, false, deadline);
            if (socket == SocketState::TimedOut)
                return broken(noAnswer(limit_ms));
            if (socket == SocketState::Failed || !PQconsumeInput(m_conn))
                return lost();
        }
        Result next(PQgetResult(m_conn));
        if (!next)
            break;
        // One statement gives one result; should more come, the first failure is the one to tell.
        if (!result || (succeeded(result.get()) && !succeeded(next.get())))
            result = std::move(next);
    }
    if (!result)
        return lost();
    if (!succeeded(result.get())) {
        *reason = QString::fromUtf8(PQresultErrorMessage(result.get()));
        if (PQstatus(m_conn) != CONNECTION_OK)
            close();
        return nullptr;
    }
    return result;
}

void RecordDatabase::rollback() {
    QString ignored;
    if (isOpen())
        exec("ROLLBACK", &ignored);
}

bool RecordDatabase::ensureSchema(QString* error) {
    QString why;
    if (!exec("BEGIN", &why)) {
        *error = failure(QStringLiteral("cannot use"), why);
        return false;
    }
    const auto fail = [&](const QString& what) {
        *error = failure(what, why);
        rollback();
        return false;
    };
    // "already exists, skipping" is no news for a database made before.
    if (!exec("SET LOCAL client_min_messages = warning", &why) ||
        !exec("SELECT pg_advisory_xact_lock($1::bigint)", {QByteArray::number(kSchemaLock)}, &why))
        return fail(QStringLiteral("cannot lock the schema of"));
    for (const QByteArray& sql : schemaSql())
        if (!exec(sql.constData(), &why))
            return fail(QStringLiteral("cannot make the record tables in"));
    const Result version = exec("SELECT value FROM vemo52x_meta WHERE key = 'schema_version'", &why);
    if (!version)
        return fail(QStringLiteral("cannot read the schema version of"));
    // No version: the tables of schema 1 were made just now (or by a program before the version was kept).
    int from = 1;
    if (PQntuples(version.get()) > 0) {
        const QString stored = text(version.get(), 0, 0);
        bool ok = false;
        from = stored.toInt(&ok);
        if (!ok || from > kSchemaVersion) {
            *error = QStringLiteral("the records in %1 have schema version %2, newer than this program knows (%3): "
                                    "update the program")
                         .arg(m_address.text(), stored)
                         .arg(kSchemaVersion);
            rollback();
            return false;
        }
    }
    if (from < kSchemaVersion && !upgradeSchema(from, &why))
        return fail(QStringLiteral("cannot bring the record tables up to schema version %1 in").arg(kSchemaVersion));
    if (!exec("INSERT INTO vemo52x_meta (key, value) VALUES ('schema_version', $1)"
              " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
              {QByteArray::number(kSchemaVersion)}, &why))
        return fail(QStringLiteral("cannot write the schema version of"));
    if (!exec("COMMIT", &why))
        return fail(QStringLiteral("cannot make the record tables in"));
    return true;
}

bool RecordDatabase::upgradeSchema(int from, QString* why) {
    const int statement_ms = m_limits.statement_ms;
    m_limits.statement_ms = kUpgradeMs;
    bool ok =
        bool(exec(QByteArray("SET LOCAL statement_timeout = " + QByteArray::number(kUpgradeMs)).constData(), why));
    if (from < 2)
        for (const QByteArray& sql : upgradeTo2())
            ok = ok && exec(sql.constData(), why);
    m_limits.statement_ms = statement_ms;
    return ok && exec(QByteArray("SET LOCAL statement_timeout = " + QByteArray::number(statement_ms)).constData(), why);
}

std::optional<int> RecordDatabase::insert(const QList<QJsonObject>& records, QString* error) {
    if (!isOpen()) {
        *error = failure(QStringLiteral("not logged in to"), QStringLiteral("no connection"));
        return std::nullopt;
    }
    // One statement a batch: the rows travel as one JSON array and keep its order (seq follows it).
    QJsonArray rows;
    for (const QJsonObject& r : records) {
        QJsonObject row;
        for (const station::RecordField& f : station::recordFields())
            row.insert(QLatin1String(f.sql), columnValue(f, r));
        rows.append(row);
    }
    QString why;
    if (!exec("BEGIN", &why)) {
        *error = failure(QStringLiteral("cannot write to"), why);
        return std::nullopt;
    }
    static const QByteArray sql = "INSERT INTO unit_records (" + columnList() + ") SELECT " + columnList("r.") +
                                  " FROM jsonb_array_elements($1::jsonb) WITH ORDINALITY AS e(j, n),"
                                  " LATERAL jsonb_populate_record(NULL::unit_records, e.j) AS r"
                                  " ORDER BY e.n ON CONFLICT (id) DO NOTHING";
    const Result written = exec(sql.constData(), {QJsonDocument(rows).toJson(QJsonDocument::Compact)}, &why);
    if (!written) {
        *error = failure(QStringLiteral("cannot write records to"), why);
        rollback();
        return std::nullopt;
    }
    const int count = std::max(0, QByteArray(PQcmdTuples(written.get())).toInt());
    if (!exec("COMMIT", &why)) {
        *error = failure(QStringLiteral("cannot write to"), why);
        rollback();
        return std::nullopt;
    }
    return count;
}

std::optional<QList<QJsonObject>> RecordDatabase::select(const station::ReportFilter& filter, QString* error) {
    if (!isOpen()) {
        *error = failure(QStringLiteral("not logged in to"), QStringLiteral("no connection"));
        return std::nullopt;
    }
    QList<QByteArray> columns;
    for (const station::RecordField& f : station::recordFields())
        columns << columnText(f);
    QByteArray sql = "SELECT " + columns.join(", ") + " FROM unit_records";
    QList<QByteArray> binds;
    sql += whereOf(filter, &binds) + " ORDER BY seq";
    QString why;
    const Result q = exec(sql.constData(), binds, &why);
    if (!q) {
        *error = failure(QStringLiteral("cannot read the records of"), why);
        return std::nullopt;
    }
    QList<QJsonObject> out;
    for (int row = 0; row < PQntuples(q.get()); ++row) {
        QJsonObject values;
        const auto& fields = station::recordFields();
        for (int column = 0; column < int(fields.size()); ++column)
            values.insert(QLatin1String(fields[column].json),
                          PQgetisnull(q.get(), row, column) ? QJsonValue()
                                                            : fieldValue(fields[column], text(q.get(), row, column)));
        // The same keys, in the same form, as UnitRecord::toJson writes them.
        const bool failing = !values.value(QStringLiteral("first_failing_step")).toString().isEmpty();
        QJsonObject r;
        for (const station::RecordField& f : fields)
            if (station::recordFieldShown(f, values.value(QLatin1String(f.json)), failing))
                r.insert(QLatin1String(f.json), values.value(QLatin1String(f.json)));
        out << r;
    }
    return out;
}

namespace {

/// The report's queries over the rows a filter selects; each a name (for its plan), its SQL, the columns
/// it gives.
struct ReportQuery {
    const char* name;
    QByteArray sql;
    bool binned = false; ///< takes the width of the bins ("hour", "day", "week") as its last value
};

enum Query { Counts, Units, Failures, Figures, Pace, Firmware, Bins };

/// The rows the yields count: numbers believed, not stopped by the operator.
constexpr const char* kCounted = " AND readable AND result <> 'ABANDONED'";

/// The queries over the rows `where` selects; `values` is the number of values `where` takes.
std::vector<ReportQuery> reportQueries(const QByteArray& where, int values) {
    const QByteArray counted = where + kCounted;
    const QByteArray bin = "$" + QByteArray::number(values + 1);
    return {
        {"counts", "SELECT count(*), count(*) FILTER (WHERE NOT readable),"
                   " count(*) FILTER (WHERE readable AND result = 'ABANDONED'),"
                   " (extract(epoch FROM min(time) FILTER (WHERE readable AND result <> 'ABANDONED')) * 1000)::bigint,"
                   " (extract(epoch FROM max(time) FILTER (WHERE readable AND result <> 'ABANDONED')) * 1000)::bigint"
                   " FROM unit_records" +
                       where},
        // A unit's first and last record in time order (equal times: the order they came), read from the
        // index in that order; a record without a unit is a unit of its own.
        {"units", "SELECT count(*) FILTER (WHERE unit = '' OR first), count(*) FILTER (WHERE (unit = '' OR first)"
                  " AND ok), count(*) FILTER (WHERE (unit = '' OR last) AND ok),"
                  " count(*) FILTER (WHERE unit <> '' AND NOT first)"
                  " FROM (SELECT unit, result = 'PASS' AS ok, unit IS DISTINCT FROM lag(unit) OVER w AS first,"
                  " unit IS DISTINCT FROM lead(unit) OVER w AS last FROM unit_records" +
                      counted + " WINDOW w AS (ORDER BY unit COLLATE \"C\", time NULLS FIRST, seq)) u"},
        {"failures",
         "SELECT first_failing_step, count(*) FROM unit_records" + counted + " AND result <> 'PASS' GROUP BY 1"},
        // Each value with how often it came: as many rows as distinct values (a PER of two decimals, an
        // RSSI in dBm), counted in one pass where sorting millions of values for percentile_cont is not;
        // the percentiles come out the same.
        {"figures", "SELECT test, figure, value, count(*) FROM unit_figures" + where + " GROUP BY 1, 2, 3"},
        // The end of a unit as the record file's reader takes it: its start plus its seconds, in whole ms.
        {"pace", "SELECT station, fixture, count(*), (extract(epoch FROM min(time)) * 1000)::bigint,"
                 " (extract(epoch FROM max(time + floor(seconds * 1000 + 0.5) * interval '1 millisecond'))"
                 " * 1000)::bigint FROM unit_records" +
                     counted + " GROUP BY 1, 2"},
        // Records of a line share a few firmware lists: grouped first, then taken apart.
        {"firmware", "SELECT CASE jsonb_typeof(f->'file') WHEN 'string' THEN f->>'file' ELSE '' END,"
                     " CASE jsonb_typeof(f->'crc32') WHEN 'string' THEN f->>'crc32' ELSE '' END, sum(g.n)"
                     " FROM (SELECT firmware, count(*) AS n FROM unit_records" +
                         counted +
                         " GROUP BY firmware) g CROSS JOIN LATERAL jsonb_array_elements(CASE jsonb_typeof(g.firmware)"
                         " WHEN 'array' THEN g.firmware ELSE '[]' END) f GROUP BY 1, 2"},
        // Weeks start on Mondays for date_trunc as for the report.
        {"bins",
         "SELECT station, (extract(epoch FROM date_trunc(" + bin +
             ", time AT TIME ZONE 'UTC')) * 1000)::bigint,"
             " count(*), count(*) FILTER (WHERE result = 'PASS') FROM unit_records" +
             counted + " GROUP BY 1, 2",
         true},
    };
}

QByteArray binName(station::StationReport::BinWidth width) {
    station::StationReport r;
    r.bin = width;
    return r.binName().toLatin1();
}

} // namespace

std::optional<station::StationReport> RecordDatabase::report(const station::ReportFilter& filter, QString* error) {
    if (!isOpen()) {
        *error = failure(QStringLiteral("not logged in to"), QStringLiteral("no connection"));
        return std::nullopt;
    }
    QList<QByteArray> binds;
    const QByteArray where = whereOf(filter, &binds);
    QString why;
    // One snapshot for every query: rows a station adds meanwhile land in none or all of them.
    if (!exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", &why)) {
        *error = failure(QStringLiteral("cannot read the records of"), why);
        return std::nullopt;
    }
    const std::vector<ReportQuery> queries = reportQueries(where, binds.size());
    std::vector<Result> results;
    const auto ms = [&](Query q, int row, int column) {
        return PQgetisnull(results[q].get(), row, column) ? station::ReportParts::kNoTime
                                                          : text(results[q].get(), row, column).toLongLong();
    };
    QByteArray bin;
    for (const ReportQuery& q : queries) {
        // The counts come first: the records' first and last time choose the bins of an open window.
        if (q.binned && bin.isEmpty())
            bin = binName(station::binWidthOf(filter, ms(Counts, 0, 3), ms(Counts, 0, 4)));
        results.push_back(exec(q.sql.constData(), q.binned ? binds + QList<QByteArray>{bin} : binds, &why));
        if (!results.back()) {
            *error = failure(QStringLiteral("cannot report on the records of"), why);
            rollback();
            return std::nullopt;
        }
    }
    rollback();
    const auto rows = [&](Query q) { return PQntuples(results[q].get()); };
    const auto value = [&](Query q, int row, int column) { return text(results[q].get(), row, column); };
    const auto number = [&](Query q, int row, int column) { return value(q, row, column).toLongLong(); };
    station::ReportParts parts;
    parts.records = int(number(Counts, 0, 0));
    parts.unreadable = int(number(Counts, 0, 1));
    parts.abandoned = int(number(Counts, 0, 2));
    parts.first_ms = ms(Counts, 0, 3);
    parts.last_ms = ms(Counts, 0, 4);
    parts.units = int(number(Units, 0, 0));
    parts.first_pass = int(number(Units, 0, 1));
    parts.final_pass = int(number(Units, 0, 2));
    parts.retests = int(number(Units, 0, 3));
    for (int r = 0; r < rows(Failures); ++r)
        parts.failures[value(Failures, r, 0)] += int(number(Failures, r, 1));
    std::map<std::pair<QString, QString>, std::map<double, qint64>> values;
    for (int r = 0; r < rows(Figures); ++r)
        values[{value(Figures, r, 0), value(Figures, r, 1)}][value(Figures, r, 2).toDouble()] += number(Figures, r, 3);
    for (const auto& v : values) {
        const std::vector<std::pair<double, qint64>> counts(v.second.begin(), v.second.end());
        station::StationReport::Figure& f = parts.figures[v.first];
        for (const auto& c : counts)
            f.count += int(c.second);
        f.median = station::quantileOfCounts(counts, 0.5);
        f.p5 = station::quantileOfCounts(counts, 0.05);
        f.p95 = station::quantileOfCounts(counts, 0.95);
    }
    for (int r = 0; r < rows(Pace); ++r)
        parts.pace[{value(Pace, r, 0), int(number(Pace, r, 1))}] = {int(number(Pace, r, 2)), ms(Pace, r, 3),
                                                                    ms(Pace, r, 4)};
    for (int r = 0; r < rows(Firmware); ++r)
        parts.firmware[{value(Firmware, r, 0), value(Firmware, r, 1)}] += int(number(Firmware, r, 2));
    for (int r = 0; r < rows(Bins); ++r) {
        const station::ReportParts::HourParts h{int(number(Bins, r, 2)), int(number(Bins, r, 3))};
        station::ReportParts::HourParts& total = parts.station_totals[value(Bins, r, 0)];
        total.units += h.units;
        total.passed += h.passed;
        if (!PQgetisnull(results[Bins].get(), r, 1))
            parts.hours[{value(Bins, r, 0), number(Bins, r, 1)}] = h;
    }
    return station::finishReport(std::move(parts), filter);
}

std::optional<QList<QPair<QString, QString>>> RecordDatabase::explainReport(const station::ReportFilter& filter,
                                                                            bool analyze, QString* error) {
    if (!isOpen()) {
        *error = failure(QStringLiteral("not logged in to"), QStringLiteral("no connection"));
        return std::nullopt;
    }
    QList<QByteArray> binds;
    const QByteArray where = whereOf(filter, &binds);
    QList<QPair<QString, QString>> plans;
    QString why;
    // An open window's bins would come from its records: weeks, as for a year of them.
    const QByteArray bin = binName(filter.since && filter.until ? station::binWidthOf(filter, 0, 0)
                                                                : station::StationReport::BinWidth::Week);
    for (const ReportQuery& q : reportQueries(where, binds.size())) {
        const Result r = exec((QByteArray(analyze ? "EXPLAIN (ANALYZE, BUFFERS) " : "EXPLAIN ") + q.sql).constData(),
                              q.binned ? binds + QList<QByteArray>{bin} : binds, &why);
        if (!r) {
            *error = failure(QStringLiteral("cannot explain the report's queries to"), why);
            return std::nullopt;
        }
        QStringList lines;
        for (int row = 0; row < PQntuples(r.get()); ++row)
            lines << text(r.get(), row, 0);
        plans << qMakePair(QString::fromLatin1(q.name), lines.join(QLatin1Char('\n')));
    }
    return plans;
}

} // namespace records
