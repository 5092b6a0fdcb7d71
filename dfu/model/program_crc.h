#pragma once

#include <QByteArray>
#include <QVariant>
#include <cstdint>
#include <vector>

/// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), computable in pieces.
///
/// HEAD on the first piece, MID on the middle ones and END on the last, each given the previous result as
/// `in_crc`, equals NORMAL over the whole.
class ProgramCrc {
public:
    enum Step : int { CRC32_STEP_HEAD = 0, CRC32_STEP_MID = 1, CRC32_STEP_END = 2, CRC32_NORMAL = 3 };

    /// A step outside 0..2 acts as CRC32_NORMAL.
    static quint32 calcProgramCrc32(const QByteArray& data, quint32 in_crc = 0, int step = CRC32_NORMAL);
    static quint32 calcProgramCrc32(const std::vector<std::uint8_t>& data, quint32 in_crc = 0, int step = CRC32_NORMAL);
    /// A byte string or a list of integers 0..255; anything else gives 0.
    static quint32 calcProgramCrc32(const QVariant& data, quint32 in_crc = 0, int step = CRC32_NORMAL);

    /// The raw running update (no start value, no final inversion), for callers that feed many pieces.
    static quint32 update(quint32 crc, const char* data, qsizetype len);
    static quint32 update(quint32 crc, char byte, qsizetype count);

private:
    static quint32 start(quint32 in_crc, int step);
    static quint32 finish(quint32 crc, int step);
};
