#pragma once

#include <QString>

#include <optional>

namespace station {

/// Where a line's records go: a PostgreSQL server, a database on it and the role that logs in. The
/// password is never part of it: the database library takes it from its usual places (~/.pgpass,
/// PGPASSFILE, PGPASSWORD).
struct DatabaseAddress {
    QString host; ///< empty: the server's local socket
    int port = 5432;
    QString database;
    QString user; ///< empty: the login name of the station's user

    /// "postgresql://user@host:port/db", for messages; it holds no secret. The user and the database are
    /// written percent-encoded and an IPv6 host in brackets, so the text reads back as the same address.
    QString text() const;
};

/// Reads "postgresql://user@host:port/dbname" (or "postgres://"); host, port and user may be left out,
/// the user and the database name may be percent-encoded. Refused with a reason that never repeats the
/// text: anything not beginning with "postgresql://" or "postgres://", no database name, a password (it
/// would sit in the clear in a plan), a query or fragment, a port out of range, a control character in
/// the user or database name.
std::optional<DatabaseAddress> parseDatabaseUri(const QString& uri, QString* reason);

} // namespace station
