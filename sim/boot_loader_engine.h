#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <mutex>
#include <optional>
#include <vector>

namespace sim {

/// The chip's USB HID boot loader as a protocol engine: a NOR flash in 4096-byte sectors (erase sets
/// 0xFF, programming can only clear bits) and the answers to its command frames. Thread-safe.
///
/// Frames (behind 0x1A, numbers little-endian): connect 55, disconnect 56, reboot 57 mode, read
/// 60 addr(4) len(2), write configure 61 addr(4) size(4), write 62 data, write stop 63, erase
/// 64 addr(4) count(2). Before a connect, and after a reboot or disconnect, only connect is answered.
/// A write frame carries no length: the engine takes min(62, bytes still expected) from it and answers
/// 1A status and those bytes; status 0x70 while more is expected, 0x71 for the chunk that completes the
/// configured image, 0x72 for a refused chunk (no write configured, or a fault). Requests that cannot be
/// served (out of range, bad length, unknown code) are answered 1A, code | 0x80.
class BootLoaderEngine {
public:
    static constexpr int kSectorSize = 4096;
    static constexpr int kDefaultFlashSize = 0x100000;
    static constexpr int kMaxData = 62;

    struct Reply {
        bool answer = false;
        QByteArray report; ///< 64 bytes when answered
        int delay_ms = 0;  ///< how long the device works on the request before the answer is ready
    };

    explicit BootLoaderEngine(int flash_size = kDefaultFlashSize);

    /// One output report as the device receives it (the 64 data bytes, no report number).
    Reply receive(const QByteArray& report);
    /// Back to the state after power-up: not connected, no write configured. The flash stays.
    void powerCycle();

    int flashSize() const { return m_flash_size; }
    QByteArray flash(quint32 addr, int length) const;
    QByteArray flash() const;
    /// Sets the whole flash to `value` (tests use a non-erased pattern to catch missing erases).
    void fillFlash(quint8 value);

    /// The write frame whose data holds this flash address is refused (status 0x72).
    void refuseWriteAt(std::optional<quint32> addr);
    /// Read answers carry this flash address with one bit flipped (the flash itself stays right).
    void corruptReadAt(std::optional<quint32> addr);
    /// Accepted chunks are answered with this status instead of 0x70/0x71.
    void setWriteStatus(std::optional<quint8> status);
    /// Erase time per sector erased (default 0).
    void setEraseTimePerSector(int ms);
    /// Receives but never answers.
    void setSilent(bool silent);

    /// Every report received, oldest first.
    std::vector<QByteArray> frames() const;
    /// The received reports with this command code.
    std::vector<QByteArray> frames(quint8 code) const;
    void clearFrames();
    int rebootCount() const;
    int lastRebootMode() const;
    bool isConnected() const;

private:
    QByteArray answer(const QByteArray& payload) const;
    QByteArray errorFor(quint8 code) const;

    mutable std::mutex m_mutex;
    const int m_flash_size;
    QByteArray m_flash;
    bool m_connected = false;
    bool m_writing = false;
    quint32 m_write_pos = 0;
    quint32 m_write_end = 0;
    std::optional<quint32> m_refuse_at;
    std::optional<quint32> m_corrupt_at;
    std::optional<quint8> m_write_status;
    int m_erase_ms = 0;
    bool m_silent = false;
    std::vector<QByteArray> m_frames;
    int m_reboots = 0;
    int m_reboot_mode = 0;
};

} // namespace sim
