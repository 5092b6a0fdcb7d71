#pragma once

#include <QByteArray>
#include <QVector>

#include <optional>
#include <utility>

/// The frames between the program and the RSSI receiver board. Every frame, both ways, is
/// head 5A, command, data length n, n data bytes, and a check byte (the low 8 bits of the sum of all
/// bytes before it). Stateless: every operation is a pure function of its arguments.
class RfRssiCommand {
public:
    static constexpr int HEAD = 0x5A;
    static constexpr int CMD_START = 0x00;
    static constexpr int CMD_STOP = 0x01;
    static constexpr int CMD_REPORT = 0x02;
    static constexpr int RESULT_SUCCESS = 0x55;
    static constexpr int RESULT_FAIL = 0xAA;
    static constexpr int CHANNEL_NUM = 40;
    static constexpr int MAX_SCAN_TIME = 20;
    /// Head, command, length and check byte: a frame without data.
    static constexpr int FRAME_OVERHEAD = 4;

    /// A frame that passed the head, length and check-byte tests.
    struct Frame {
        int command = 0;
        QByteArray data;
    };

    /// The values of a report: `ok` first, then one signed dBm value per byte of the frame's data.
    struct CollectionValue {
        bool ok = false;
        QVector<int> values;
    };

    /// Centre frequency of a channel index, in MHz (0 is 2402, 39 is 2480).
    static int channelMhz(int index) { return 2402 + 2 * index; }
    static bool isChannelIndex(int index) { return index >= 0 && index < CHANNEL_NUM; }

    /// The low 8 bits of the sum of `bytes`.
    static int checkByte(const QByteArray& bytes);
    /// A complete frame of `command` carrying `data` (at most 255 bytes; empty otherwise).
    static QByteArray encode(int command, const QByteArray& data);
    /// The frame in `bytes`, when byte 0 is the head, the length byte matches the size and the check byte
    /// matches the sum; nothing otherwise (also for anything shorter than a frame without data).
    static std::optional<Frame> decode(const QByteArray& bytes);
    /// A data byte read as the board means it: two's complement (0xC4 is -60).
    static int signedValue(char byte) { return static_cast<signed char>(byte); }

    /// The start frame for the range and scan time as given (no reordering); empty when an index lies
    /// outside 0..39 or the scan time outside 0..20.
    QByteArray getStartCmd(int start_index, int end_index, int scan_time) const;
    QByteArray getStopCmd() const;
    int getStartCmdRptLen() const { return FRAME_OVERHEAD + 1; }
    int getStopCmdRptLen() const { return FRAME_OVERHEAD + 1; }
    /// True only for a well-formed start reply carrying 0x55.
    bool checkStartCmdRpt(const QByteArray& bytes) const;
    bool checkStopCmdRpt(const QByteArray& bytes) const;
    /// Length of a report for the range, head and check byte included, whichever index is larger.
    int getReportCollectionLen(int start_index, int end_index) const;
    /// 5A 02, the bytes that begin every report.
    QByteArray getCollectionRptHead() const;
    /// The signed values of a well-formed report frame; the frame's own length byte decides how many.
    CollectionValue checkAndGetCollectionValue(const QByteArray& bytes) const;

    /// A start or stop reply: its command and result code.
    struct Reply {
        int command = 0;
        int result = 0;
    };
    /// Where the first well-formed start or stop reply (head, command, length 1, result, check byte) begins
    /// in `bytes`, with what it says; nothing when there is none. Report frames and noise before it are
    /// what a board that was scanning leaves on the line.
    static std::optional<std::pair<int, Reply>> findReply(const QByteArray& bytes);

private:
    static bool checkReply(const QByteArray& bytes, int command);
};
