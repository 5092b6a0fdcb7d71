/*
 * Runs a throwaway PostgreSQL cluster with the installed server programs. start() makes a
 * temporary folder, runs initdb into it, picks a free port and calls restart(), which starts the
 * server with pg_ctl; stop() shuts it down, and the destructor calls it before m_dir and its
 * folder go away. Every program runs through run(), which wraps it in runuser as the "postgres"
 * user when the process is root. Set-up SQL goes through psql as the superuser over the socket in
 * the temporary folder, and the role and database helpers build on that. restart() and the psql
 * helpers rely on the folder and port that start() sets.
 */
#include "pg_test_server.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace {

// The user for runuser, the cluster's superuser name given to initdb, and the psql login.
const char* const kServerUser = "postgres";

/// The newest installed server's programs ("/usr/lib/postgresql/15/bin"); empty when none is.
QString serverBin() {
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Numeric order, newest first: "15" sorts before "9.6", which a string sort would reverse.
    // Names that are not numbers count as 0 and go last.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toDouble() > b.toDouble(); });
    for (const QString& v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        // The first version whose initdb is executable wins; the others are skipped.
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
            return bin;
    }
    return QString();
}

bool asRoot() {
    return ::geteuid() == 0;
}

quint16 freePort() {
    // Port 0 makes the system pick a free port. The probe releases it on return, and the server
    // binds that port later in restart(). The result is 0 when listening fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

/// SQL text as a literal.
QString literal(const QString& text) {
    QString t = text;
    // Doubles single quotes: O'Brien becomes 'O''Brien'.
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

} // namespace

PgTestServer::PgTestServer() : m_bin(serverBin()) {}

PgTestServer::~PgTestServer() {
    stop();
}

bool PgTestServer::available() {
    // Under root, the "postgres" user must also exist, since run() switches to it.
    return !serverBin().isEmpty() && (!asRoot() || ::getpwnam(kServerUser) != nullptr);
}

QString PgTestServer::bin(const QString& name) const {
    return m_bin + QLatin1Char('/') + name;
}

int PgTestServer::run(const QString& program, const QStringList& args, QString* out) const {
    QProcess p;
    // Output and errors arrive as one text, and stdin is the null device so no program waits for
    // input.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setWorkingDirectory(m_dir ? m_dir->path() : QDir::tempPath());
    // The server refuses to run as root: it runs as its own unprivileged user then.
    if (asRoot())
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QString::fromLatin1(kServerUser), QStringLiteral("--"), program} +
                    args);
    else
        p.start(program, args);
    // Allows 10 s to start and 120 s to finish; otherwise it kills the program and returns -1 with
    // the reason in `out`.
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        if (out)
            *out = QStringLiteral("%1 did not run: %2").arg(program, p.errorString());
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    // A crash gives -1, so only a normal exit with code 0 counts as success for callers.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// `error` must not be null; each failure path writes it unchecked.
bool PgTestServer::start(QString* error) {
    if (m_bin.isEmpty()) {
        *error =
            QStringLiteral("no PostgreSQL server programs in /usr/lib/postgresql (scripts/setup.sh installs them)");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    if (asRoot()) {
        const passwd* pw = ::getpwnam(kServerUser);
        // initdb runs as "postgres", which must be able to create the data folder here.
        if (!pw || ::chown(QFile::encodeName(m_dir->path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            *error = QStringLiteral("cannot give the temporary folder to the user %1").arg(kServerUser);
            return false;
        }
    }
    QString out;
    const QString data = m_dir->filePath(QStringLiteral("data"));
    // Superuser "postgres", trusted socket logins, scram-sha-256 over TCP, UTF8 in the C locale;
    // --no-sync skips flushing to disk.
    if (run(bin(QStringLiteral("initdb")),
            {QStringLiteral("-D"), data, QStringLiteral("-U"), QString::fromLatin1(kServerUser),
             QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
             QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
            &out) != 0) {
        *error = QStringLiteral("initdb failed: ") + out.trimmed();
        return false;
    }
    // Chosen once: restart() reuses it, so a stopped server comes back on the same port.
    m_port = freePort();
    return restart(error);
}

bool PgTestServer::startWithRole(const QString& user, const QString& password, QString* error) {
    return start(error) && createRole(user, password, error);
}

bool PgTestServer::restart(QString* error) {
    if (!m_dir || m_port == 0) {
        *error = QStringLiteral("the server was never made");
        return false;
    }
    // Already running: returns true without calling pg_ctl.
    if (m_running)
        return true;
    const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -c port=%1 -c unix_socket_directories=%2 "
                                           "-c fsync=off -c shared_buffers=16MB -c max_connections=40")
                                .arg(m_port)
                                .arg(m_dir->path());
    QString out;
    // -w waits up to 60 s (-t 60) until the server accepts connections; its log goes to
    // server.log.
    if (run(bin(QStringLiteral("pg_ctl")),
            {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-l"),
             m_dir->filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options, QStringLiteral("-w"),
             QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
            &out) != 0) {
        QFile log(m_dir->filePath(QStringLiteral("server.log")));
        // Reports the last 2000 bytes of the server log, or pg_ctl's output when the log cannot be
        // opened.
        const QString tail = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000)) : out;
        *error = QStringLiteral("the server did not start: ") + tail.trimmed();
        return false;
    }
    m_running = true;
    return true;
}

bool PgTestServer::stop() {
    if (!m_running)
        return true;
    QString out;
    const bool ok = run(bin(QStringLiteral("pg_ctl")),
                        {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-m"),
                         QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                        &out) == 0;
    // A failed stop leaves the server marked running, so a later stop() tries again.
    m_running = !ok;
    return ok;
}

QString PgTestServer::uri(const QString& user, const QString& db) const {
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host()).arg(m_port).arg(db);
}

std::optional<QString> PgTestServer::psql(const QString& sql, const QString& db, QString* error) const {
    return psqlRun({QStringLiteral("-c"), sql}, db, error);
}

std::optional<QString> PgTestServer::psqlFile(const QString& path, const QString& db, const QString& role,
                                              QString* error) const {
    // psql runs the -c and -f actions in order in one session, so the SET ROLE takes effect before
    // the file's statements.
    return psqlRun({QStringLiteral("-c"), QStringLiteral("SET ROLE %1").arg(literal(role)), QStringLiteral("-f"), path},
                   db, error);
}

std::optional<QString> PgTestServer::psqlRun(const QStringList& what, const QString& db, QString* error) const {
    QString out;
    // A folder path after -h means the Unix socket in that folder. -X skips psqlrc; -q, -A and -t
    // leave bare values, so "SELECT 1" prints "1". ON_ERROR_STOP makes any SQL error a nonzero
    // exit code, which becomes nullopt here.
    const int rc =
        run(bin(QStringLiteral("psql")),
            QStringList{QStringLiteral("-h"), m_dir ? m_dir->path() : QString(), QStringLiteral("-p"),
                        QString::number(m_port), QStringLiteral("-U"), QString::fromLatin1(kServerUser),
                        QStringLiteral("-d"), db, QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                        QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")} +
                what,
            &out);
    if (rc != 0) {
        if (error)
            *error = out.trimmed();
        return std::nullopt;
    }
    return out.trimmed();
}

// Names are the test's own, plain words; quoted anyway.
bool PgTestServer::createRole(const QString& user, const QString& password, QString* error) {
    // The name goes in as a quoted identifier, keeping its case; the password goes in as a
    // literal.
    return bool(psql(QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD %2").arg(user, literal(password)),
                     QStringLiteral("postgres"), error));
}

bool PgTestServer::createDatabase(const QString& db, const QString& owner, QString* error) {
    return bool(
        psql(QStringLiteral("CREATE DATABASE \"%1\" OWNER \"%2\"").arg(db, owner), QStringLiteral("postgres"), error));
}

QString PgTestServer::newDatabase(const QString& owner, QString* error) {
    // The counter grows even when creation fails, so each call tries a new name.
    const QString db = QStringLiteral("db%1").arg(++m_databases);
    return createDatabase(db, owner, error) ? db : QString();
}

bool PgTestServer::createUserAndDatabase(const QString& user, const QString& password, const QString& db,
                                         QString* error) {
    // The database is made only after the role succeeds; `error` holds the reason from whichever
    // step failed.
    return createRole(user, password, error) && createDatabase(db, user, error);
}
