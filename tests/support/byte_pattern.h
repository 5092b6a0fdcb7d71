#pragma once

#include <QByteArray>

/// Test image bytes that differ from position to position and from one variant to the next, so a byte
/// written to the wrong place or a chunk repeated is caught.
inline QByteArray bytePattern(int n, int variant = 0) {
    QByteArray b(n, '\0');
    quint32 x = 0x9E3779B9u * static_cast<quint32>(variant + 1);
    for (int i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = static_cast<char>(x >> 24);
    }
    return b;
}
