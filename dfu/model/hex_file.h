#pragma once

#include <QByteArray>
#include <QString>

/// Reader of Intel HEX files: data (type 0), extended segment (2) and extended linear (4) address records.
///
/// Every other record type is skipped, end-of-file included, so records after it still count. Where two
/// records cover the same address the later one wins; bytes no record covers keep the fill value.
class HexFile {
public:
    struct CheckResult {
        bool ok = false;
        qint64 start = 0; ///< lowest data address
        qint64 size = 0;  ///< highest data end − start
    };
    struct LoadResult {
        bool ok = false;
        qint64 start = 0;
        qint64 size = 0;
        QByteArray data;
    };

    /// Largest span (lowest address to highest end) a file may cover: no program area is larger, and a
    /// file with data at both ends of the address space must fail before its span is allocated.
    static constexpr qint64 kMaxSpan = 0x800000;
    /// Largest file read; a HEX text of the largest span in one-byte records stays well below it.
    static constexpr qint64 kMaxTextSize = 256LL * 1024 * 1024;

    /// First pass only: validates every line and measures the data span.
    CheckResult checkFile(const QString& path) const;
    /// Both passes; the buffer is filled with `init_data` (0..255) before the records are copied in.
    LoadResult loadFile(const QString& path, int init_data = 255) const;

    /// The same passes over a HEX text in memory.
    static CheckResult checkText(const QByteArray& text);
    static LoadResult loadText(const QByteArray& text, int init_data = 255);

private:
    static bool readText(const QString& path, QByteArray& text);
};
