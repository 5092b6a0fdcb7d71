#pragma once

#include <QString>

/// Flash addresses as people read and write them, the same in the download face and on the command line.
struct FlashAddress {
    /// Images are placed on this grid (the address field steps by it).
    static constexpr qint64 kUnit = 256;

    static bool onGrid(qint64 addr) { return addr % kUnit == 0; }
    /// The grid address at or above `addr`.
    static qint64 roundUp(qint64 addr);
    /// The grid address nearest to `addr` (half way goes up).
    static qint64 roundNearest(qint64 addr);
    /// "0x1F000", "-0x10".
    static QString hexText(qint64 value);
};
