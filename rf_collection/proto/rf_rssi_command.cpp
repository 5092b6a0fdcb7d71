/*
 * Builds and parses the frames exchanged with the receiver board. Encoding appends head, command,
 * length and data, then a check byte summed over everything before it. Decoding reverses this and
 * rejects a frame whose head, length byte or check byte disagrees. The start and stop builders
 * wrap encode; the reply checks and the report reader wrap decode; findReply scans a buffer for
 * the first valid start or stop reply.
 */
#include "rf_rssi_command.h"

#include <cstdlib>

int RfRssiCommand::checkByte(const QByteArray& bytes) {
    // The unsigned sum may grow past a byte; only the mask keeps it in range, e.g. 5A 01 00 sums
    // to 0x5B, so the check byte is 0x5B.
    unsigned sum = 0;
    for (char b : bytes)
        sum += static_cast<unsigned char>(b);
    return static_cast<int>(sum & 0xFF);
}

QByteArray RfRssiCommand::encode(int command, const QByteArray& data) {
    // Length and command must each fit in one byte; an empty array is the rejection signal.
    if (data.size() > 0xFF || command < 0 || command > 0xFF)
        return {};
    QByteArray frame;
    frame.reserve(data.size() + FRAME_OVERHEAD);
    frame.append(static_cast<char>(HEAD));
    frame.append(static_cast<char>(command));
    frame.append(static_cast<char>(data.size()));
    frame.append(data);
    // Appended last because the sum covers head, command, length and data already in the frame.
    frame.append(static_cast<char>(checkByte(frame)));
    return frame;
}

std::optional<RfRssiCommand::Frame> RfRssiCommand::decode(const QByteArray& bytes) {
    if (bytes.size() < FRAME_OVERHEAD)
        return std::nullopt;
    if (static_cast<unsigned char>(bytes.at(0)) != HEAD)
        return std::nullopt;
    const int length = static_cast<unsigned char>(bytes.at(2));
    // The size must match exactly, e.g. length byte 3 requires 7 bytes, so a trailing or missing
    // byte fails.
    if (length + FRAME_OVERHEAD != bytes.size())
        return std::nullopt;
    if (static_cast<unsigned char>(bytes.back()) != checkByte(bytes.left(bytes.size() - 1)))
        return std::nullopt;
    return Frame{static_cast<unsigned char>(bytes.at(1)), bytes.mid(3, length)};
}

QByteArray RfRssiCommand::getStartCmd(int start_index, int end_index, int scan_time) const {
    if (!isChannelIndex(start_index) || !isChannelIndex(end_index) || scan_time < 0 || scan_time > MAX_SCAN_TIME)
        return {};
    QByteArray data;
    data.append(static_cast<char>(start_index));
    data.append(static_cast<char>(end_index));
    data.append(static_cast<char>(scan_time));
    return encode(CMD_START, data);
}

QByteArray RfRssiCommand::getStopCmd() const {
    return encode(CMD_STOP, {});
}

bool RfRssiCommand::checkReply(const QByteArray& bytes, int command) {
    const auto frame = decode(bytes);
    return frame && frame->command == command && frame->data.size() == 1 &&
           static_cast<unsigned char>(frame->data.at(0)) == RESULT_SUCCESS;
}

std::optional<std::pair<int, RfRssiCommand::Reply>> RfRssiCommand::findReply(const QByteArray& bytes) {
    // A start or stop reply always carries one result byte, so it is five bytes long. Each head
    // byte found in noise that fails to decode moves the scan on by one byte. The result code is
    // returned without requiring success.
    const int len = FRAME_OVERHEAD + 1;
    for (int i = 0; i + len <= bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes.at(i)) != HEAD)
            continue;
        const auto frame = decode(bytes.mid(i, len));
        if (frame && (frame->command == CMD_START || frame->command == CMD_STOP))
            return std::make_pair(i, Reply{frame->command, static_cast<unsigned char>(frame->data.at(0))});
    }
    return std::nullopt;
}

bool RfRssiCommand::checkStartCmdRpt(const QByteArray& bytes) const {
    return checkReply(bytes, CMD_START);
}

bool RfRssiCommand::checkStopCmdRpt(const QByteArray& bytes) const {
    return checkReply(bytes, CMD_STOP);
}

int RfRssiCommand::getReportCollectionLen(int start_index, int end_index) const {
    // abs makes a reversed range give the same length, e.g. 0..39 and 39..0 both give 40 + 4 = 44.
    return std::abs(end_index - start_index) + 1 + FRAME_OVERHEAD;
}

QByteArray RfRssiCommand::getCollectionRptHead() const {
    QByteArray head;
    head.append(static_cast<char>(HEAD));
    head.append(static_cast<char>(CMD_REPORT));
    return head;
}

RfRssiCommand::CollectionValue RfRssiCommand::checkAndGetCollectionValue(const QByteArray& bytes) const {
    const auto frame = decode(bytes);
    if (!frame || frame->command != CMD_REPORT)
        return {};
    CollectionValue result;
    result.ok = true;
    result.values.reserve(frame->data.size());
    for (char b : frame->data)
        result.values.append(signedValue(b));
    return result;
}
