// The database address of a plan, read strictly: odd addresses that a URL reader takes in some other sense
// are refused, and what is accepted is written back, encoded, as the same parts.
#include "database_uri.h"

#include <QtTest>

using station::DatabaseAddress;
using station::parseDatabaseUri;

// Each accepted row is checked part by part and then parsed again from its written-back text, and
// each refused row must give its reason word for word, so rewording any message in the parser
// breaks these cases.
class TstDatabaseUri : public QObject {
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
};

void TstDatabaseUri::accepted_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("text");
    QTest::newRow("all parts") << "postgresql://line@db.factory:5433/records"
                               << "line"
                               << "db.factory" << 5433 << "records"
                               << "postgresql://line@db.factory:5433/records";
    // No host and no user give empty strings; the port still reads as 5432, yet the written text
    // names neither host nor port.
    QTest::newRow("local socket") << "postgresql:///records"
                                  << ""
                                  << "" << 5432 << "records"
                                  << "postgresql:///records";
    QTest::newRow("short scheme, upper case") << "POSTGRES://u@h/d"
                                              << "u"
                                              << "h" << 5432 << "d"
                                              << "postgresql://u@h:5432/d";
    // The encoded colon decodes into the user name "a:b" and is not taken as a password separator;
    // text() encodes it again as %3A, so the second parse does not see a password either.
    QTest::newRow("colon in the user stays encoded") << "postgresql://a%3Ab@h/db"
                                                     << "a:b"
                                                     << "h" << 5432 << "db"
                                                     << "postgresql://a%3Ab@h:5432/db";
    QTest::newRow("at sign in the user") << "postgresql://a%40b@h/db"
                                         << "a@b"
                                         << "h" << 5432 << "db"
                                         << "postgresql://a%40b@h:5432/db";
    // A decoded '?' or '#' in the name is encoded again on output; left bare, it would start the
    // query or fragment that the refused cases reject.
    QTest::newRow("question mark in the database") << "postgresql://h/a%3Fb"
                                                   << ""
                                                   << "h" << 5432 << "a?b"
                                                   << "postgresql://h:5432/a%3Fb";
    QTest::newRow("hash in the database") << "postgresql://h/a%23b"
                                          << ""
                                          << "h" << 5432 << "a#b"
                                          << "postgresql://h:5432/a%23b";
    // The host is held without brackets, and text() puts them back so that the address's colons
    // are not read as a port separator.
    QTest::newRow("IPv6 host keeps its brackets") << "postgresql://[::1]/db"
                                                  << ""
                                                  << "::1" << 5432 << "db"
                                                  << "postgresql://[::1]:5432/db";
    QTest::newRow("IPv6 host and port") << "postgresql://line@[fe80::1]:6000/db"
                                        << "line"
                                        << "fe80::1" << 6000 << "db"
                                        << "postgresql://line@[fe80::1]:6000/db";
    // The name is written back as percent-encoded UTF-8: the two bytes of the non-ASCII letter
    // become %C3%A4.
    QTest::newRow("non-ASCII database") << QString::fromUtf8("postgresql://h/b\xC3\xA4r") << ""
                                        << "h" << 5432 << QString::fromUtf8("b\xC3\xA4r")
                                        << "postgresql://h:5432/b%C3%A4r";
}

// The second parse checks only that text() keeps the four parts; it does not compare the second
// text with the first.
void TstDatabaseUri::accepted() {
    QFETCH(QString, uri);
    QString reason;
    const auto a = parseDatabaseUri(uri, &reason);
    QVERIFY2(a, qPrintable(reason));
    QTEST(a->user, "user");
    QTEST(a->host, "host");
    QTEST(a->port, "port");
    QTEST(a->database, "database");
    QTEST(a->text(), "text");
    // What is written back reads as the same address.
    const auto again = parseDatabaseUri(a->text(), &reason);
    QVERIFY2(again, qPrintable(reason));
    QCOMPARE(again->user, a->user);
    QCOMPARE(again->host, a->host);
    QCOMPARE(again->port, a->port);
    QCOMPARE(again->database, a->database);
}

void TstDatabaseUri::refused_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("reason");
    const QString scheme = QStringLiteral("not a PostgreSQL address: it must start with postgresql://");
    const QString password = QStringLiteral("holds a password: keep it out of the address, in ~/.pgpass or PGPASSWORD");
    const QString no_name = QStringLiteral("no database name after the host (postgresql://user@host:port/dbname)");
    // An address without the double slash is refused with the scheme reason, even where a URL
    // reader would take the rest as a path or as user and password.
    QTest::newRow("no // : a path") << "postgresql:records" << scheme;
    QTest::newRow("no // : user and password as a path") << "postgresql:xuser:secret@host" << scheme;
    QTest::newRow("one /") << "postgresql:/h/db" << scheme;
    QTest::newRow("other scheme") << "mysql://line@db/records" << scheme;
    // Nothing is trimmed: a leading space already fails the scheme check.
    QTest::newRow("scheme inside") << " postgresql://h/db" << scheme;
    // Control characters are looked for after decoding, so the encoded line feed and tab are
    // caught, and the reason names the part that holds them.
    QTest::newRow("line feed at the end") << "postgresql://h/db%0A"
                                          << "the database name holds a control character";
    QTest::newRow("control in the user") << "postgresql://a%09b@h/db"
                                         << "the user name holds a control character";
    // A colon after the user in the raw text counts as a password even when nothing follows it;
    // only an encoded %3A stays part of the user.
    QTest::newRow("password") << "postgresql://line:secret@db/records" << password;
    QTest::newRow("empty password") << "postgresql://line:@db/records" << password;
    QTest::newRow("query") << "postgresql://h/db?sslmode=disable"
                           << "options after '?' or '#' are not taken";
    QTest::newRow("fragment") << "postgresql://h/db#x"
                              << "options after '?' or '#' are not taken";
    // A missing path, a '/' decoded inside the name and a 64-character name all give the same
    // no-name reason.
    QTest::newRow("no database") << "postgresql://h:5432" << no_name;
    QTest::newRow("slash in the database") << "postgresql://h/a%2Fb" << no_name;
    QTest::newRow("database name too long") << "postgresql://h/" + QString(64, QLatin1Char('d')) << no_name;
    // A port above 65535 gets the general reason, not a message about the port.
    QTest::newRow("port out of range") << "postgresql://h:70000/db"
                                       << "not a database address (postgresql://user@host:port/dbname)";
}

void TstDatabaseUri::refused() {
    QFETCH(QString, uri);
    QFETCH(QString, reason);
    QString why;
    QVERIFY(!parseDatabaseUri(uri, &why));
    QCOMPARE(why, reason);
}

QTEST_GUILESS_MAIN(TstDatabaseUri)
#include "tst_database_uri.moc"
