#pragma once

#include "database_uri.h"
#include "station_report.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

namespace records {

/// A connection to the line's database, used on one thread at a time. open() logs in and makes the schema
/// when it is missing; a database whose schema is newer than this program knows is refused. The table
/// holds one row per unit record, keyed by the record's id, in the order the rows came (`seq`).
///
/// Every call has a time limit kept by this side, whatever the server and the network do: the log-in
/// and each statement end at their limit even when the server has stopped answering while its host still
/// acknowledges every packet (no TCP limit notices that). The server also cancels a statement of its own
/// after the statement limit, and the connection's TCP limits find a host that has gone. A call that ran
/// out closes the connection.
///
/// The password is libpq's business: ~/.pgpass, PGPASSFILE or PGPASSWORD. No message of this class
/// holds one.
class RecordDatabase {
public:
    /// 2: what the report's queries need (each record's numbers checked, the RF figures in a table of
    /// their own, an index in each unit's time order).
    static constexpr int kSchemaVersion = 2;
    /// An upgrade rewrites the table once: a year of a line's records takes minutes, not the seconds a
    /// statement is given otherwise.
    static constexpr int kUpgradeMs = 3600000;
    /// A log-in is a few round trips; a server that takes longer is not one to wait for.
    static constexpr int kLoginMs = 5000;
    /// The server cancels a statement after this: a batch insert takes milliseconds, a report's select
    /// over a year of a line's records a few seconds, a lock held by a station that hung would hold us
    /// for ever.
    static constexpr int kStatementMs = 30000;
    /// How much longer than the server's own limit this side waits for an answer, so that the server's
    /// "statement timeout" (the clearer reason) comes first when the server is there at all.
    static constexpr int kAnswerGraceMs = 5000;
    /// A transaction left open by a station that stopped answering holds its rows' locks until the
    /// server ends it.
    static constexpr int kIdleInTransactionMs = 60000;
    /// TCP keepalives find a host that went away (power, cable, a firewall dropping packets) on an idle
    /// connection: after 10 s of silence, 3 probes 5 s apart.
    static constexpr int kKeepaliveIdleSeconds = 10;
    static constexpr int kKeepaliveIntervalSeconds = 5;
    static constexpr int kKeepaliveCount = 3;
    /// Data the host has not acknowledged after this ends the connection in the kernel.
    static constexpr int kTcpUserTimeoutMs = 20000;

    /// The limits of the calls; tests shorten them.
    struct Limits {
        int login_ms = kLoginMs;
        int statement_ms = kStatementMs;
        int answer_grace_ms = kAnswerGraceMs;
    };

    RecordDatabase(const station::DatabaseAddress& address, Limits limits);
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

    /// The report over the records `filter` selects, computed by the server: only the figures travel. The
    /// same as station::makeReport over the same records.
    std::optional<station::StationReport> report(const station::ReportFilter& filter, QString* error);
    /// What each of the report's queries costs: its name and the server's plan (EXPLAIN; with `analyze`
    /// the queries run and the plan holds their times).
    std::optional<QList<QPair<QString, QString>>> explainReport(const station::ReportFilter& filter, bool analyze,
                                                                QString* error);

private:
    struct ResultFree {
        void operator()(pg_result* r) const;
    };
    using Result = std::unique_ptr<pg_result, ResultFree>;

    bool ensureSchema(QString* error);
    /// Brings a schema of `from` up to this program's; inside ensureSchema's transaction.
    bool upgradeSchema(int from, QString* why);
    /// Runs one statement with text parameters within the statement's limit: its result, or nothing with
    /// the reason (the server's words, or that no answer came; then the connection is closed).
    Result exec(const char* sql, const QList<QByteArray>& params, QString* reason);
    Result exec(const char* sql, QString* reason) { return exec(sql, {}, reason); }
    /// exec() inside a transaction that fails: rolls back what it can.
    void rollback();
    QString failure(const QString& what, const QString& detail) const;

    station::DatabaseAddress m_address;
    Limits m_limits;
    pg_conn* m_conn = nullptr;
};

} // namespace records
