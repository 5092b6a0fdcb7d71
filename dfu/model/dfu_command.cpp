/*
 * Builds the boot loader's command frames and checks its answers, all without keeping state. head
 * starts each frame with the prefix and the command code, appendLe adds numbers low byte first,
 * and each builder stacks its fields on that head. Most answers are judged as echoes of the
 * command sent, so a caller needs the frame it sent to check the response. Read and write answers
 * carry their own data or status and get their own checks.
 */
#include "dfu_command.h"

namespace {
// Reserving 64 bytes covers the largest frame: two head bytes plus at most 62 data bytes.
QByteArray head(quint8 code) {
    QByteArray frame;
    frame.reserve(64);
    frame.append(static_cast<char>(DfuCommand::kPrefix));
    frame.append(static_cast<char>(code));
    return frame;
}

// Writes the lowest `bytes` bytes of `value`, least significant first, and drops any higher bytes.
// For example, 0x1F000 with 4 bytes gives 00 F0 01 00.
void appendLe(QByteArray& frame, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        frame.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}
} // namespace

QByteArray DfuCommand::getConnectCmd() const {
    return head(kConnect);
}

QByteArray DfuCommand::getDisconnectCmd() const {
    return head(kDisconnect);
}

QByteArray DfuCommand::getFlashWriteStopCmd() const {
    return head(kFlashWriteStop);
}

QByteArray DfuCommand::getRebootCmd(bool flash) const {
    QByteArray frame = head(kReboot);
    // The mode byte is the only field behind the head.
    frame.append(static_cast<char>(flash ? 1 : 2));
    return frame;
}

std::optional<QByteArray> DfuCommand::getFlashReadCmd(quint32 addr, int length) const {
    // Lengths outside 1..62 build no frame, because an answer must carry that many bytes behind
    // its two head bytes.
    if (length < 1 || length > kMaxData)
        return std::nullopt;
    QByteArray frame = head(kFlashRead);
    appendLe(frame, addr, 4);
    appendLe(frame, static_cast<quint32>(length), 2);
    return frame;
}

QByteArray DfuCommand::getFlashWriteConfigureCmd(quint32 addr, quint32 size) const {
    QByteArray frame = head(kFlashWriteConfigure);
    appendLe(frame, addr, 4);
    appendLe(frame, size, 4);
    return frame;
}

DfuCommand::WriteFrame DfuCommand::getFlashWriteCmd(const QByteArray& data, int from) const {
    WriteFrame out;
    out.frame = head(kFlashWrite);
    // A `from` out of range, including any `from` on empty data, gives a head-only frame with
    // `taken` 0.
    if (from < 0 || from >= data.size())
        return out;
    // For example, 100 bytes sent from 0 take 62, and the next call, from 62, takes the remaining
    // 38.
    out.taken = qMin(kMaxData, data.size() - from);
    out.frame.append(data.constData() + from, out.taken);
    return out;
}

QByteArray DfuCommand::getFlashEraseSectorCmd(quint32 addr, quint16 sect_cnt) const {
    QByteArray frame = head(kFlashEraseSector);
    appendLe(frame, addr, 4);
    appendLe(frame, sect_cnt, 2);
    return frame;
}

bool DfuCommand::isEcho(const QByteArray& rsp, const QByteArray& cmd) {
    // An empty `cmd` never counts as echoed, even though every array starts with an empty one.
    return !cmd.isEmpty() && rsp.startsWith(cmd);
}

bool DfuCommand::checkConnectRsp(const QByteArray& rsp, const QByteArray& cmd) const {
    return isEcho(rsp, cmd);
}

bool DfuCommand::checkDisconnectRsp(const QByteArray& rsp, const QByteArray& cmd) const {
    return isEcho(rsp, cmd);
}

bool DfuCommand::checkFlashWriteConfigureRsp(const QByteArray& rsp, const QByteArray& cmd) const {
    return isEcho(rsp, cmd);
}

bool DfuCommand::checkFlashWriteStopRsp(const QByteArray& rsp, const QByteArray& cmd) const {
    return isEcho(rsp, cmd);
}

bool DfuCommand::checkFlashEraseSectorRsp(const QByteArray& rsp, const QByteArray& cmd) const {
    return isEcho(rsp, cmd);
}

std::optional<QByteArray> DfuCommand::checkAndGetFlashReadRsp(const QByteArray& rsp, int length) const {
    // The response must hold two head bytes plus `length`, and any bytes past that, such as report
    // padding, are ignored. A `length` of 0 returns an empty array when the head matches.
    if (length < 0 || rsp.size() < length + 2)
        return std::nullopt;
    if (static_cast<quint8>(rsp.at(0)) != kPrefix || static_cast<quint8>(rsp.at(1)) != kFlashRead)
        return std::nullopt;
    return rsp.mid(2, length);
}

int DfuCommand::checkFlashWriteRsp(const QByteArray& rsp, const QByteArray& cmd) const {
    if (cmd.size() < 2 || rsp.size() < cmd.size())
        return -1;
    // Only the prefix is compared, because byte 1 of a write answer holds a status in place of the
    // command code.
    if (rsp.at(0) != cmd.at(0))
        return -1;
    // The data echo: the response repeats from index 2 on exactly what the frame carried.
    if (QByteArray::fromRawData(rsp.constData() + 2, cmd.size() - 2) !=
        QByteArray::fromRawData(cmd.constData() + 2, cmd.size() - 2))
        return -1;
    // Any byte other than the three known statuses makes the response count as not a write answer.
    switch (static_cast<quint8>(rsp.at(1))) {
    case kWriteStatusOk:
        return 1;
    case kWriteStatusOk2:
        return 2;
    case kWriteStatusRefused:
        return 0;
    default:
        return -1;
    }
}
