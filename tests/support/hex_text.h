#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

/// Small helpers for building Intel HEX texts and files in tests.
namespace hex_text {

/// One record line ":LLOOOOTT<data>CC" with a correct checksum, no line break.
inline QByteArray record(int type, int offset, const QByteArray& data) {
    QByteArray bytes;
    bytes.append(static_cast<char>(data.size()));
    bytes.append(static_cast<char>((offset >> 8) & 0xFF));
    bytes.append(static_cast<char>(offset & 0xFF));
    bytes.append(static_cast<char>(type));
    bytes.append(data);
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    bytes.append(static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF));
    return ':' + bytes.toHex().toUpper();
}

inline QByteArray data(int offset, const QByteArray& bytes) {
    return record(0, offset, bytes);
}
inline QByteArray linear(int upper) {
    return record(4, 0, QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0')));
}
inline QByteArray segment(int seg) {
    return record(2, 0, QByteArray::fromHex(QByteArray::number(seg, 16).rightJustified(4, '0')));
}
inline QByteArray eof() {
    return QByteArrayLiteral(":00000001FF");
}

/// Lines joined with LF, ending in LF.
inline QByteArray lines(std::initializer_list<QByteArray> ls) {
    QByteArray out;
    for (const QByteArray& l : ls)
        out += l + '\n';
    return out;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace hex_text
