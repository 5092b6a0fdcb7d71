#pragma once

// A PostgreSQL server of the test's own: a fresh cluster in a temporary folder, listening on a free port
// of 127.0.0.1 and on a socket in that folder, stopped and removed with the object. Run as root (as CI
// does), the server runs as the unprivileged "postgres" user of the Debian package, which also owns the
// folder; otherwise as the current user. Password logins over TCP (scram-sha-256), trusted logins over
// the socket for the test's own set-up.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTemporaryDir;

class PgTestServer {
public:
    PgTestServer();
    ~PgTestServer();
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    /// Whether the server programs are installed.
    static bool available();

    /// Makes the cluster and starts it; false with a reason.
    bool start(QString* error);
    /// start(), then a login role with a password.
    bool startWithRole(const QString& user, const QString& password, QString* error);
    /// Stops the server, keeping its data, so that a test can start it again.
    bool stop();
    /// Starts a stopped server again on the same port; true at once when it runs.
    bool restart(QString* error);
    bool running() const { return m_running; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    /// "postgresql://USER@127.0.0.1:PORT/DB".
    QString uri(const QString& user, const QString& db) const;

    /// Runs SQL as the cluster's superuser in `db` over the socket; the output of psql, or nothing when
    /// it failed (the reason in `error`).
    std::optional<QString> psql(const QString& sql, const QString& db = QStringLiteral("postgres"),
                                QString* error = nullptr) const;
    /// Runs the SQL of the file at `path` in `db` as the superuser, turned into `role` first (so that what
    /// it makes belongs to that role); as psql() does.
    std::optional<QString> psqlFile(const QString& path, const QString& db, const QString& role,
                                    QString* error = nullptr) const;
    /// A login role with a password; a database a role owns; both.
    bool createRole(const QString& user, const QString& password, QString* error = nullptr);
    bool createDatabase(const QString& db, const QString& owner, QString* error = nullptr);
    /// A new database of its own for `owner` ("db1", "db2", ...); empty on failure.
    QString newDatabase(const QString& owner, QString* error = nullptr);
    bool createUserAndDatabase(const QString& user, const QString& password, const QString& db,
                               QString* error = nullptr);

private:
    std::optional<QString> psqlRun(const QStringList& what, const QString& db, QString* error) const;
    /// Runs a server program as the server's user; its exit code, output in `out`.
    int run(const QString& program, const QStringList& args, QString* out) const;
    QString bin(const QString& name) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bin;
    quint16 m_port = 0;
    bool m_running = false;
    int m_databases = 0;
};
