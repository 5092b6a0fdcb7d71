#pragma once

#include <QByteArray>
#include <QString>

/// What the version service answered: the newest version's number and where its package lies.
///
/// The body is read line by line (LF or CR LF); a line counts when it holds "=" after at least one
/// other character. Only the keys "version" and "fileurl" are read (case matters); the last line of a
/// key wins. Valid: "version" an integer >= 0 and "fileurl" not empty. Any "version" value that is not
/// an integer makes the whole reply invalid.
struct ServiceReply {
    bool valid = false;
    int version = 0;
    QString fileurl;

    static ServiceReply parse(const QString& text);
    /// The body as text: in the character set the Content-Type header names, else the one detected in
    /// the bytes, else UTF-8.
    static QString decode(const QByteArray& body, const QByteArray& content_type);
};
