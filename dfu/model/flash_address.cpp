/*
 * Rounds addresses onto the 256-byte grid and prints them as upper-case hex.
 */
#include "flash_address.h"

qint64 FlashAddress::roundUp(qint64 addr) {
    const qint64 offset = addr % kUnit;
    return offset == 0 ? addr : addr + kUnit - offset;
}

qint64 FlashAddress::roundNearest(qint64 addr) {
    const qint64 offset = addr % kUnit;
    if (offset == 0)
        return addr;
    // For example, 0x180 (offset 128) rounds up to 0x200, and 0x17F rounds down to 0x100.
    return offset >= kUnit / 2 ? addr + kUnit - offset : addr - offset;
}

QString FlashAddress::hexText(qint64 value) {
    return value < 0 ? QStringLiteral("-0x") + QString::number(-value, 16).toUpper()
                     : QStringLiteral("0x") + QString::number(value, 16).toUpper();
}
