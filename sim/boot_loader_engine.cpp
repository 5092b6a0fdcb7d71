/*
 * Simulates a boot loader that answers fixed 64-byte reports against an in-memory flash image.
 * receive() records every report, then dispatches on the code byte: connect, disconnect, reboot,
 * sector erase, opening a write window, writing data chunks, closing it, and reading. Apart from
 * connect and reboot, every code is refused until a connection exists. Setters let a caller refuse
 * a write, corrupt a read, force a write status, delay erases or suppress replies, and the frame
 * accessors show what was sent. One mutex guards all state, so these calls may come from another
 * thread.
 */
#include "boot_loader_engine.h"

namespace sim {

namespace {
// Every request and answer starts with this byte. A report with a different first byte is still
// recorded but gets no answer.
constexpr quint8 kPrefix = 0x1A;

// Little-endian: the bytes 00 10 00 00 give 0x1000. Reports are padded to 64 bytes, so every
// offset used here exists.
quint32 le(const QByteArray& r, int at, int bytes) {
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(r.at(at + i));
    return v;
}
} // namespace

// A non-positive size falls back to the default size, and the image starts at 0xFF, as if erased.
BootLoaderEngine::BootLoaderEngine(int flash_size)
    : m_flash_size(flash_size > 0 ? flash_size : kDefaultFlashSize), m_flash(m_flash_size, char(0xFF)) {}

// Cuts or zero-pads the payload to exactly 64 bytes.
QByteArray BootLoaderEngine::answer(const QByteArray& payload) const {
    QByteArray r = payload.left(64);
    r.append(QByteArray(64 - r.size(), '\0'));
    return r;
}

// An error echoes the code with its high bit set, so 0x61 comes back as 0xE1.
QByteArray BootLoaderEngine::errorFor(quint8 code) const {
    QByteArray r;
    r.append(static_cast<char>(kPrefix));
    r.append(static_cast<char>(code | 0x80));
    return answer(r);
}

BootLoaderEngine::Reply BootLoaderEngine::receive(const QByteArray& input) {
    // Shorter input is zero-padded and longer input is cut to 64 bytes, so reading byte 1 and
    // later fields is always in range.
    const QByteArray report = input.leftJustified(64, '\0', true);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back(report);
    Reply reply;
    if (static_cast<quint8>(report.at(0)) != kPrefix)
        return reply;
    const quint8 code = static_cast<quint8>(report.at(1));
    reply.answer = true;
    if (code == 0x57) {
        // Reboot: the chip restarts (into the application for mode 1); nothing is answered.
        reply.answer = false;
        // A reboot counts only while connected; otherwise it changes nothing.
        if (m_connected) {
            ++m_reboots;
            m_reboot_mode = static_cast<quint8>(report.at(2));
            m_connected = false;
            m_writing = false;
        }
    } else if (code == 0x55) {
        m_connected = true;
        reply.report = answer(report.left(2));
    } else if (!m_connected) {
        reply.report = errorFor(code);
    } else if (code == 0x56) {
        m_connected = false;
        m_writing = false;
        reply.report = answer(report.left(2));
    } else if (code == 0x63) {
        m_writing = false;
        reply.report = answer(report.left(2));
    } else if (code == 0x64) {
        // The address is rounded down to its sector. With sectors of S bytes, address S+5 and
        // count 2 erase [S, 3S). The reply's delay is count times the per-sector erase time.
        const quint32 addr = le(report, 2, 4);
        const quint32 count = le(report, 6, 2);
        const qint64 first = addr / kSectorSize;
        const qint64 end = (first + count) * kSectorSize;
        if (count == 0 || end > m_flash_size) {
            reply.report = errorFor(code);
        } else {
            const qint64 from = first * kSectorSize;
            m_flash.replace(static_cast<int>(from), static_cast<int>(end - from),
                            QByteArray(static_cast<int>(end - from), char(0xFF)));
            reply.report = answer(report.left(8));
            reply.delay_ms = static_cast<int>(count) * m_erase_ms;
        }
    } else if (code == 0x61) {
        const quint32 addr = le(report, 2, 4);
        const quint32 size = le(report, 6, 4);
        // The sum is taken in 64 bits so a large address cannot wrap. A refused window also ends
        // any write in progress.
        if (size == 0 || static_cast<qint64>(addr) + size > m_flash_size) {
            m_writing = false;
            reply.report = errorFor(code);
        } else {
            m_writing = true;
            m_write_pos = addr;
            m_write_end = addr + size;
            reply.report = answer(report.left(10));
        }
    } else if (code == 0x62) {
        // A chunk takes at most the bytes left in the window. Outside a window it echoes kMaxData
        // bytes with status 0x72 and writes nothing.
        const int taken = m_writing ? static_cast<int>(qMin<quint32>(kMaxData, m_write_end - m_write_pos)) : kMaxData;
        const QByteArray data = report.mid(2, taken);
        quint8 status = 0x72;
        if (m_writing) {
            // When the injected address falls inside this chunk, the write window closes, status
            // stays 0x72 and nothing is stored.
            const bool refused = m_refuse_at && *m_refuse_at >= m_write_pos && *m_refuse_at < m_write_pos + taken;
            if (refused) {
                m_writing = false;
            } else {
                // Bytes are ANDed with the current flash contents, so bits only go from 1 to 0:
                // 0xF0 written over 0x3C leaves 0x30. Data written without an erase first
                // therefore does not land intact.
                for (int i = 0; i < taken; ++i)
                    m_flash[static_cast<int>(m_write_pos) + i] =
                        static_cast<char>(static_cast<quint8>(m_flash.at(static_cast<int>(m_write_pos) + i)) &
                                          static_cast<quint8>(data.at(i)));
                m_write_pos += static_cast<quint32>(taken);
                // 0x71 when the chunk completes the window, otherwise 0x70. A forced status
                // replaces it only for accepted chunks.
                status = m_write_pos == m_write_end ? 0x71 : 0x70;
                if (m_write_pos == m_write_end)
                    m_writing = false;
                if (m_write_status)
                    status = *m_write_status;
            }
        }
        QByteArray r;
        r.append(static_cast<char>(kPrefix));
        r.append(static_cast<char>(status));
        r.append(data);
        reply.report = answer(r);
    } else if (code == 0x60) {
        const quint32 addr = le(report, 2, 4);
        const int length = static_cast<int>(le(report, 6, 2));
        // A read must be 1 to kMaxData bytes and lie wholly inside the flash.
        if (length < 1 || length > kMaxData || static_cast<qint64>(addr) + length > m_flash_size) {
            reply.report = errorFor(code);
        } else {
            QByteArray data = m_flash.mid(static_cast<int>(addr), length);
            // Flips the lowest bit of that one byte in the reply only; the stored flash is
            // unchanged.
            if (m_corrupt_at && *m_corrupt_at >= addr && *m_corrupt_at < addr + static_cast<quint32>(length)) {
                const int i = static_cast<int>(*m_corrupt_at - addr);
                data[i] = static_cast<char>(static_cast<quint8>(data.at(i)) ^ 0x01);
            }
            reply.report = answer(report.left(2) + data);
        }
    } else {
        reply.report = errorFor(code);
    }
    // Silence only suppresses the answer; every state change above has already happened.
    if (m_silent)
        reply.answer = false;
    return reply;
}

// Keeps the flash, the recorded frames and the reboot count.
void BootLoaderEngine::powerCycle() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
    m_writing = false;
}

QByteArray BootLoaderEngine::flash(quint32 addr, int length) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An out-of-range or negative request returns an empty array rather than partial data.
    if (length < 0 || static_cast<qint64>(addr) + length > m_flash_size)
        return QByteArray();
    return m_flash.mid(static_cast<int>(addr), length);
}

QByteArray BootLoaderEngine::flash() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash;
}

void BootLoaderEngine::fillFlash(quint8 value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flash.fill(static_cast<char>(value));
}

void BootLoaderEngine::refuseWriteAt(std::optional<quint32> addr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuse_at = addr;
}

void BootLoaderEngine::corruptReadAt(std::optional<quint32> addr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corrupt_at = addr;
}

void BootLoaderEngine::setWriteStatus(std::optional<quint8> status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_write_status = status;
}

void BootLoaderEngine::setEraseTimePerSector(int ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Negative times are clamped to 0.
    m_erase_ms = qMax(0, ms);
}

void BootLoaderEngine::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

std::vector<QByteArray> BootLoaderEngine::frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

// Filters on the code byte alone, so frames with a wrong prefix can match too.
std::vector<QByteArray> BootLoaderEngine::frames(quint8 code) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<QByteArray> out;
    for (const QByteArray& f : m_frames) {
        if (static_cast<quint8>(f.at(1)) == code)
            out.push_back(f);
    }
    return out;
}

void BootLoaderEngine::clearFrames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
}

int BootLoaderEngine::rebootCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reboots;
}

int BootLoaderEngine::lastRebootMode() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reboot_mode;
}

bool BootLoaderEngine::isConnected() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

} // namespace sim
