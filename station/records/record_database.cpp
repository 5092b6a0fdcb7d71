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
    if (PQntuples(version.get()) > 0) {
        const QString stored = text(version.get(), 0, 0);
        bool ok = false;
        const int number = stored.toInt(&ok);
        if (!ok || number > kSchemaVersion) {
            *error = QStringLiteral("the records in %1 have schema version %2, newer than this program knows (%3): "
                                    "update the program")
                         .arg(m_address.text(), stored)
                         .arg(kSchemaVersion);
            rollback();
            return false;
        }
    } else if (!exec("INSERT INTO vemo52x_meta (key, value) VALUES ('schema_version', $1)",
                     {QByteArray::number(kSchemaVersion)}, &why)) {
        return fail(QStringLiteral("cannot write the schema version of"));
    }
    if (!exec("COMMIT", &why))
        return fail(QStringLiteral("cannot make the record tables in"));
    return true;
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
    QByteArray sql = "SELECT " + columns.join(", ") + " FROM unit_records WHERE true";
    QList<QByteArray> binds;
    const auto bind = [&](const char* condition, const QString& value) {
        binds << value.toUtf8();
        sql += QByteArray(condition).replace("$", "$" + QByteArray::number(binds.size()));
    };
    if (filter.since)
        bind(" AND time >= $::timestamptz", timeText(*filter.since));
    if (filter.until)
        bind(" AND time < $::timestamptz", timeText(*filter.until));
    if (!filter.station.isEmpty())
        bind(" AND station = $", filter.station);
    sql += " ORDER BY seq";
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

} // namespace records
