#pragma once

// Small conversions the tests share.

#include <QByteArray>
#include <QString>
#include <QTextDocument>

/// Bytes from "01 0C 20", blanks ignored.
inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

/// "01 0C 20" from bytes, upper case.
inline QString hexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

/// Rich text as it reads on the screen ("<br>" and paragraphs as line ends, entities decoded).
inline QString htmlToText(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}
