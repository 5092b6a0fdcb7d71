/*
 * Computes the reflected CRC-32 from a 256-entry table built at compile time. Each
 * calcProgramCrc32 overload runs its bytes through update, between start and finish. Those two
 * choose the initial value and the final inversion from the step, so a long image can be hashed
 * piece by piece. The QVariant overload first turns a list of small integers into bytes, and gives
 * 0 for anything it cannot take.
 */
#include "program_crc.h"

#include <array>

namespace {
// Each entry is its index run through eight shift-and-xor rounds with the reflected polynomial;
// entry 0 stays 0.
constexpr std::array<quint32, 256> makeTable() {
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}
constexpr std::array<quint32, 256> kTable = makeTable();
} // namespace

quint32 ProgramCrc::update(quint32 crc, const char* data, qsizetype len) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype i = 0; i < len; ++i)
        crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Gives the same result as passing `count` copies of `byte` to the buffer overload, without
// building the buffer; a count of zero or less leaves crc unchanged.
quint32 ProgramCrc::update(quint32 crc, char byte, qsizetype count) {
    const auto b = static_cast<unsigned char>(byte);
    for (qsizetype i = 0; i < count; ++i)
        crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

quint32 ProgramCrc::start(quint32 in_crc, int step) {
    // MID and END continue from the caller's running value; HEAD, NORMAL and any other step start
    // from all ones.
    return (step == CRC32_STEP_MID || step == CRC32_STEP_END) ? in_crc : 0xFFFFFFFFu;
}

quint32 ProgramCrc::finish(quint32 crc, int step) {
    // HEAD and MID hand back the raw register for the next piece; END, NORMAL and any other step
    // invert it.
    return (step == CRC32_STEP_HEAD || step == CRC32_STEP_MID) ? crc : crc ^ 0xFFFFFFFFu;
}

quint32 ProgramCrc::calcProgramCrc32(const QByteArray& data, quint32 in_crc, int step) {
    return finish(update(start(in_crc, step), data.constData(), data.size()), step);
}

quint32 ProgramCrc::calcProgramCrc32(const std::vector<std::uint8_t>& data, quint32 in_crc, int step) {
    return finish(
        update(start(in_crc, step), reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())),
        step);
}

quint32 ProgramCrc::calcProgramCrc32(const QVariant& data, quint32 in_crc, int step) {
    if (data.userType() == QMetaType::QByteArray)
        return calcProgramCrc32(data.toByteArray(), in_crc, step);
    if (data.userType() != QMetaType::QVariantList)
        return 0;
    QByteArray bytes;
    const QVariantList list = data.toList();
    bytes.reserve(list.size());
    for (const QVariant& v : list) {
        // Only genuine integers count as byte values: no texts, floats or booleans.
        switch (v.userType()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UChar:
            break;
        default:
            return 0;
        }
        bool ok = false;
        const qlonglong b = v.toLongLong(&ok);
        // Any value outside 0..255 makes the whole list invalid, and the result is 0.
        if (!ok || b < 0 || b > 255 || (v.userType() == QMetaType::ULongLong && v.toULongLong() > 255))
            return 0;
        bytes.append(static_cast<char>(b));
    }
    return calcProgramCrc32(bytes, in_crc, step);
}
