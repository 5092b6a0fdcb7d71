#include "database_uri.h"

#include <QRegularExpression>
#include <QUrl>

namespace station {

namespace {

// Every character but the unreserved ones is written encoded, so a ':' in a user name never reads as a
// password's start, a '?' in a database name never as a query, and the text reads back as the same parts.
QString encoded(const QString& part) {
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

bool hasControl(const QString& text) {
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    return control.match(text).hasMatch();
}

} // namespace

QString DatabaseAddress::text() const {
    QString s = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        s += encoded(user) + QLatin1Char('@');
    // An IPv6 address keeps its brackets, or its colons would run into the port's.
    s += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    if (port != 5432 || !host.isEmpty())
        s += QLatin1Char(':') + QString::number(port);
    return s + QLatin1Char('/') + encoded(database);
}

std::optional<DatabaseAddress> parseDatabaseUri(const QString& uri, QString* reason) {
    const auto refuse = [&](const QString& why) -> std::optional<DatabaseAddress> {
        *reason = why;
        return std::nullopt;
    };
    // QUrl also takes "postgresql:name" (a path without a host) and "postgresql:user:secret@host"; only
    // an address with its "//" is one.
    if (!uri.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) &&
        !uri.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return refuse(QStringLiteral("not a PostgreSQL address: it must start with postgresql://"));
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid())
        return refuse(QStringLiteral("not a database address (postgresql://user@host:port/dbname)"));
    if (!url.password().isEmpty() || url.userInfo(QUrl::FullyEncoded).contains(QLatin1Char(':')))
        return refuse(QStringLiteral("holds a password: keep it out of the address, in ~/.pgpass or PGPASSWORD"));
    if (url.hasQuery() || url.hasFragment())
        return refuse(QStringLiteral("options after '?' or '#' are not taken"));
    DatabaseAddress a;
    a.host = url.host(QUrl::FullyDecoded);
    a.user = url.userName(QUrl::FullyDecoded);
    if (hasControl(a.user))
        return refuse(QStringLiteral("the user name holds a control character"));
    const int port = url.port(5432);
    if (port < 1 || port > 65535)
        return refuse(QStringLiteral("port out of range"));
    a.port = port;
    a.database = url.path(QUrl::FullyDecoded).mid(1);
    if (hasControl(a.database))
        return refuse(QStringLiteral("the database name holds a control character"));
    // \z, not $: $ also matches before a final line feed.
    static const QRegularExpression name(QStringLiteral("\\A[^/\\x00-\\x1f\\x7f]{1,63}\\z"));
    if (!name.match(a.database).hasMatch())
        return refuse(QStringLiteral("no database name after the host (postgresql://user@host:port/dbname)"));
    return a;
}

} // namespace station
