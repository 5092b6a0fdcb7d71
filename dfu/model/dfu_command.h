#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

/// Frames of the chip's USB HID boot loader: builders and response checks. No state, no I/O.
/// Every frame starts with 0x1A and the command code; numbers are little-endian; the link pads each frame
/// to one 64-byte report.
class DfuCommand {
public:
    static constexpr quint8 kPrefix = 0x1A;
    static constexpr quint8 kConnect = 0x55;
    static constexpr quint8 kDisconnect = 0x56;
    static constexpr quint8 kReboot = 0x57;
    static constexpr quint8 kFlashRead = 0x60;
    static constexpr quint8 kFlashWriteConfigure = 0x61;
    static constexpr quint8 kFlashWrite = 0x62;
    static constexpr quint8 kFlashWriteStop = 0x63;
    static constexpr quint8 kFlashEraseSector = 0x64;

    static constexpr quint8 kWriteStatusOk = 0x70;
    static constexpr quint8 kWriteStatusOk2 = 0x71;
    static constexpr quint8 kWriteStatusRefused = 0x72;

    /// Data bytes one write or read frame carries at most.
    static constexpr int kMaxData = 62;

    struct WriteFrame {
        QByteArray frame;
        int taken = 0; ///< data bytes the frame carries
    };

    QByteArray getConnectCmd() const;
    QByteArray getDisconnectCmd() const;
    QByteArray getFlashWriteStopCmd() const;
    /// Mode 1 when `flash`, else 2.
    QByteArray getRebootCmd(bool flash = true) const;
    /// Nothing unless 1 <= length <= 62.
    std::optional<QByteArray> getFlashReadCmd(quint32 addr, int length) const;
    /// `size` is the whole image's size.
    QByteArray getFlashWriteConfigureCmd(quint32 addr, quint32 size) const;
    /// A frame with at most the first 62 of the bytes of `data` from `from` on (the data not yet sent).
    WriteFrame getFlashWriteCmd(const QByteArray& data, int from = 0) const;
    QByteArray getFlashEraseSectorCmd(quint32 addr, quint16 sect_cnt) const;

    /// Each true when `rsp` begins with every byte of `cmd` (an echo).
    bool checkConnectRsp(const QByteArray& rsp, const QByteArray& cmd) const;
    bool checkDisconnectRsp(const QByteArray& rsp, const QByteArray& cmd) const;
    bool checkFlashWriteConfigureRsp(const QByteArray& rsp, const QByteArray& cmd) const;
    bool checkFlashWriteStopRsp(const QByteArray& rsp, const QByteArray& cmd) const;
    bool checkFlashEraseSectorRsp(const QByteArray& rsp, const QByteArray& cmd) const;

    /// The `length` data bytes behind 1A 60, or nothing when the response is not a read answer that long.
    std::optional<QByteArray> checkAndGetFlashReadRsp(const QByteArray& rsp, int length) const;
    /// 1 (status 0x70) or 2 (0x71): accepted; 0 (0x72): refused; -1: not a write response to `cmd`.
    int checkFlashWriteRsp(const QByteArray& rsp, const QByteArray& cmd) const;

private:
    static bool isEcho(const QByteArray& rsp, const QByteArray& cmd);
};
