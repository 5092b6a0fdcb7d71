/*
 * Simulates a radio device under test that answers HCI-style command packets, arriving either as a
 * serial byte stream or inside 64-byte vendor USB reports. receive() records the input and parses
 * it into packets; handleCommand changes the radio mode, channel, power and packet count and
 * answers through commandComplete, which applies any configured fault, and schedule, which files
 * the frame by due time in pending_. The owner polls nextDue and collects frames with takeDue. A
 * transmit with a nonzero packet count also schedules a delayed LE end event that returns the mode
 * to Idle once it is taken. All state is guarded by mutex_; the handlers and the helpers ending in
 * Locked expect it already held.
 */
#include "dut_engine.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
constexpr int kReportSize = 64;
constexpr std::uint8_t kVendor = 0x0A;
constexpr std::uint8_t kHciPrefix = 0x30;

// Matched against bytes 1 and 2 of a command packet, read little-endian; commandComplete writes
// the same 16-bit value back in the event.
enum Opcode : int {
    kReset = 0x0C03,
    kTxPower = 0xFFC3,
    kPacketCount = 0xFFD1,
    kLeTxV2 = 0x2034,
    kLeRxV2 = 0x2033,
    kLeEnd = 0x201F,
    kReadRssi = 0xFFCA,
    kConstantTone = 0xFFCB,
};

std::uint8_t at(const QByteArray& bytes, int i) {
    return static_cast<std::uint8_t>(bytes.at(i));
}

void appendLe(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Zero-pads short frames and truncates longer ones, so every USB frame is exactly 64 bytes.
QByteArray padReport(QByteArray bytes) {
    if (bytes.size() < kReportSize)
        bytes.append(QByteArray(kReportSize - bytes.size(), '\0'));
    return bytes.left(kReportSize);
}
} // namespace

DutEngine::DutEngine(DutLink link) : link_(link) {}

void DutEngine::setFault(const DutFault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
}

void DutEngine::setInfoFault(const DutInfoFault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    info_fault_ = fault;
}

void DutEngine::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = {};
    info_fault_ = {};
}

void DutEngine::setIdentity(const DutIdentity& identity) {
    std::lock_guard<std::mutex> lock(mutex_);
    identity_ = identity;
}

void DutEngine::setRssi(double dbm, bool available) {
    std::lock_guard<std::mutex> lock(mutex_);
    rssi_dbm_ = dbm;
    rssi_available_ = available;
}

void DutEngine::setPeer(double packets_per_second, double loss) {
    std::lock_guard<std::mutex> lock(mutex_);
    peer_rate_ = std::max(0.0, packets_per_second);
    peer_loss_ = std::clamp(loss, 0.0, 1.0);
}

void DutEngine::setChannelReceivers(const std::map<int, DutChannelReceiver>& channels) {
    std::lock_guard<std::mutex> lock(mutex_);
    channel_receivers_ = channels;
}

// A fixed per-channel RSSI wins; otherwise the loss is applied as attenuation, e.g. base -60 dBm
// with loss 0.5 gives -60 + 10·log10(0.5) ≈ -63.0 dBm, and loss 1 gives -127.
double DutEngine::channelRssi(double base_dbm, const DutChannelReceiver& receiver) {
    if (receiver.rssi_dbm)
        return *receiver.rssi_dbm;
    // A deaf channel is as weak as an RSSI byte can say.
    const double kept = std::clamp(1.0 - receiver.loss, 0.0, 1.0);
    return kept <= 0 ? -127.0 : std::max(-127.0, base_dbm + 10.0 * std::log10(kept));
}

// Parses comma-separated MHZ:LOSS[:RSSI] items, e.g. "2426:0.2,2480:1:-90", into a map keyed by
// channel index (2426 MHz maps to 12). Empty text yields an empty map, a repeated frequency keeps
// its last item, and the first bad item returns nullopt with the reason in *why when it is given.
std::optional<std::map<int, DutChannelReceiver>> DutEngine::parseChannelReceivers(const QString& text, QString* why) {
    std::map<int, DutChannelReceiver> out;
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return std::nullopt;
    };
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char(':'));
        bool mhz_ok = false;
        bool loss_ok = false;
        // True when no RSSI part is given, so only a present but unparsable third field fails.
        bool rssi_ok = true;
        const int mhz = parts.value(0).toInt(&mhz_ok);
        const double loss = parts.value(1).toDouble(&loss_ok);
        DutChannelReceiver r;
        r.loss = loss;
        if (parts.size() == 3)
            r.rssi_dbm = parts.value(2).toDouble(&rssi_ok);
        if (parts.size() < 2 || parts.size() > 3 || !mhz_ok || !loss_ok || !rssi_ok)
            return fail(QStringLiteral("'%1': expected MHZ:LOSS or MHZ:LOSS:RSSI").arg(item.trimmed()));
        if (mhz < 2402 || mhz > 2480 || mhz % 2 != 0)
            return fail(
                QStringLiteral("'%1': %2 MHz is not a channel (2402, 2404 ... 2480)").arg(item.trimmed()).arg(mhz));
        if (loss < 0 || loss > 1)
            return fail(QStringLiteral("'%1': the loss is a fraction from 0 to 1").arg(item.trimmed()));
        if (r.rssi_dbm && (*r.rssi_dbm < -127 || *r.rssi_dbm > 20))
            return fail(QStringLiteral("'%1': the RSSI is from -127 to 20 dBm").arg(item.trimmed()));
        out[(mhz - 2402) / 2] = r;
    }
    return out;
}

void DutEngine::setRadioClock(std::function<Clock::time_point()> now) {
    std::lock_guard<std::mutex> lock(mutex_);
    radio_clock_ = std::move(now);
}

// The injected clock, when set, replaces the arrival time for the receive window, letting tests
// control the count independently of when bytes arrive.
DutEngine::Clock::time_point DutEngine::radioTime(Clock::time_point arrival) const {
    return radio_clock_ ? radio_clock_() : arrival;
}

// Without an entry for the current channel, the global loss and RSSI apply; because rssi_dbm is
// then set, channelRssi returns rssi_dbm_ unchanged.
DutChannelReceiver DutEngine::receiverLocked() const {
    const auto it = channel_receivers_.find(channel_);
    if (it != channel_receivers_.end())
        return it->second;
    DutChannelReceiver r;
    r.loss = peer_loss_;
    r.rssi_dbm = rssi_dbm_;
    return r;
}

// Faults, identity, peer settings, channel, channel receivers and the received logs survive;
// queued replies and partial serial input are dropped.
void DutEngine::powerCycle() {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = Mode::Idle;
    power_ = 7;
    packet_count_ = 0;
    serial_buffer_.clear();
    pending_.clear();
}

void DutEngine::receive(const QByteArray& bytes, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The raw log gets every byte; received_frames_ gets whole USB reports, valid or not, but only
    // complete serial packets.
    received_bytes_.append(bytes);
    if (link_ == DutLink::Serial) {
        serial_buffer_.append(bytes);
        handleSerial(now);
    } else {
        received_frames_.push_back(bytes);
        handleUsbReport(bytes, now);
    }
}

// Handles every complete packet in the buffer and leaves a partial one for the next call; e.g. 01
// 03 0C 00 is a 4-byte packet, since byte 3 gives the parameter length.
void DutEngine::handleSerial(Clock::time_point now) {
    // Bytes that cannot start a command packet are line noise: skip them until a packet type 01.
    for (;;) {
        int start = 0;
        while (start < serial_buffer_.size() && at(serial_buffer_, start) != 0x01)
            ++start;
        serial_buffer_.remove(0, start);
        if (serial_buffer_.size() < 4)
            return;
        const int total = 4 + at(serial_buffer_, 3);
        if (serial_buffer_.size() < total)
            return;
        const QByteArray packet = serial_buffer_.left(total);
        serial_buffer_.remove(0, total);
        received_frames_.push_back(packet);
        handleCommand(packet, now);
    }
}

// HCI reports are 0A 30 followed by the packet, whose length byte sits at index 5; reports that
// are too short, or that claim more parameter bytes than they carry, are ignored without an
// answer.
void DutEngine::handleUsbReport(const QByteArray& report, Clock::time_point now) {
    if (report.size() < 2 || at(report, 0) != kVendor)
        return;
    const std::uint8_t kind = at(report, 1);
    if (kind == kHciPrefix) {
        if (report.size() < 6 || at(report, 2) != 0x01)
            return;
        const int total = 4 + at(report, 5);
        if (2 + total > report.size())
            return;
        handleCommand(report.mid(2, total), now);
    } else if (kind == 0x00 && report.size() >= 3 && at(report, 2) == 0x01) {
        handleInfo(DutInfoQuery::Version, now);
    } else if (kind == 0x35) {
        handleInfo(DutInfoQuery::Mac, now);
    } else if (kind == 0x36) {
        handleInfo(DutInfoQuery::PairMac, now);
    }
}

void DutEngine::handleCommand(const QByteArray& packet, Clock::time_point now) {
    received_commands_.push_back(packet);
    // The packet is 01, opcode low, opcode high, parameter length, then parameters; the length
    // check happened during framing, so params has exactly that many bytes.
    const int opcode = at(packet, 1) | (at(packet, 2) << 8);
    const QByteArray params = packet.mid(4);
    auto lengthIs = [&](int n) { return params.size() == n; };
    auto reply = [&](int status, const QByteArray& returned = {}) {
        commandComplete(opcode, status, returned, now, false);
    };
    // Taken before the switch: LE transmit, receive and tone are refused as disallowed unless the
    // mode is Idle, whereas reset and LE end work in any mode.
    const bool busy = mode_ != Mode::Idle;

    switch (opcode) {
    case kReset:
        if (!lengthIs(0))
            return reply(kInvalidParameters);
        // Reset drops a pending LE end event and leaves every mode, including the tone, which LE
        // end does not stop.
        cancelTxEnd();
        mode_ = Mode::Idle;
        packet_count_ = 0;
        return reply(0);
    case kTxPower: {
        if (!lengthIs(1))
            return reply(kInvalidParameters);
        const int dbm = static_cast<std::int8_t>(at(params, 0));
        if (dbm < -45 || dbm > 7)
            return reply(kInvalidParameters);
        power_ = dbm;
        return reply(0);
    }
    case kPacketCount:
        if (!lengthIs(4))
            return reply(kInvalidParameters);
        // Only parameter bytes 2 and 3 are kept, as a little-endian count.
        packet_count_ = at(params, 2) | (at(params, 3) << 8);
        return reply(0);
    case kLeTxV2: {
        if (!lengthIs(4) || at(params, 0) > 39 || at(params, 2) > 7 || at(params, 3) < 1 || at(params, 3) > 4)
            return reply(kInvalidParameters);
        if (busy)
            return reply(kCommandDisallowed);
        channel_ = at(params, 0);
        tx_length_ = at(params, 1);
        tx_phy_ = at(params, 3);
        mode_ = Mode::Transmit;
        reply(0);
        // The end event is due after the whole burst; e.g. length 37 at PHY value 1 takes 80 +
        // 8·37 = 376 µs, so 1000 packets end 376 ms after `now`. A count of 0 schedules nothing
        // and the transmit runs until LE end or reset.
        if (packet_count_ > 0) {
            const auto air = std::chrono::duration<double>(airTimeLocked() * packet_count_);
            commandComplete(kLeEnd, 0, QByteArray(2, '\0'), now + std::chrono::duration_cast<Clock::duration>(air),
                            true);
        }
        return;
    }
    case kLeRxV2:
        if (!lengthIs(3) || at(params, 0) > 39 || at(params, 1) < 1 || at(params, 1) > 3 || at(params, 2) > 1)
            return reply(kInvalidParameters);
        if (busy)
            return reply(kCommandDisallowed);
        channel_ = at(params, 0);
        mode_ = Mode::Receive;
        rx_start_ = radioTime(now);
        return reply(0);
    case kLeEnd: {
        if (!lengthIs(0))
            return reply(kInvalidParameters);
        // Only a receive reports a packet count; ending a transmit or tone answers 0.
        const int count = mode_ == Mode::Receive ? receivedCount(radioTime(now)) : 0;
        cancelTxEnd();
        if (mode_ == Mode::Transmit || mode_ == Mode::Receive)
            mode_ = Mode::Idle; // the constant tone only ends with a reset
        QByteArray returned;
        appendLe(returned, static_cast<std::uint32_t>(count), 2);
        return reply(0, returned);
    }
    case kReadRssi: {
        if (!lengthIs(0))
            return reply(kInvalidParameters);
        const double dbm = channelRssi(rssi_dbm_, receiverLocked());
        // Quarter-dB steps offset by 16384, e.g. -63.01 dBm rounds to -252 and gives 16132; an
        // unavailable RSSI answers kNoRssi instead.
        const int value = rssi_available_ ? 16384 + static_cast<int>(std::lround(dbm * 4)) : kNoRssi;
        QByteArray returned;
        appendLe(returned, static_cast<std::uint32_t>(value), 2);
        appendLe(returned, 217, 2);            // raw RSSI
        appendLe(returned, 15936, 2);          // segment
        returned.append(static_cast<char>(6)); // gain
        return reply(0, returned);
    }
    case kConstantTone:
        if (!lengthIs(1) || at(params, 0) > 39)
            return reply(kInvalidParameters);
        if (busy)
            return reply(kCommandDisallowed);
        channel_ = at(params, 0);
        mode_ = Mode::Tone;
        return reply(0);
    default:
        return reply(kUnknownCommand);
    }
}

void DutEngine::handleInfo(DutInfoQuery query, Clock::time_point now) {
    QByteArray reply;
    switch (query) {
    case DutInfoQuery::Version:
        reply = QByteArray::fromHex("0A0001");
        reply.append(static_cast<char>(identity_.version1));
        reply.append(static_cast<char>(identity_.version2));
        appendLe(reply, identity_.version3, 2);
        appendLe(reply, identity_.version4, 4);
        break;
    case DutInfoQuery::Mac:
        reply = QByteArray::fromHex("0A35") + identity_.mac.left(6);
        break;
    case DutInfoQuery::PairMac:
        reply = QByteArray::fromHex("0A36") + identity_.pair_mac.left(6);
        break;
    }
    // The reply is built first and then either dropped or has its type byte raised by one, so the
    // host sees an answer of the wrong kind.
    if (info_fault_.kind != DutInfoFault::None && info_fault_.query == query) {
        if (info_fault_.kind == DutInfoFault::NoReply)
            return;
        const int last = query == DutInfoQuery::Version ? 2 : 1;
        reply[last] = static_cast<char>(at(reply, last) + 1); // 0A 00 02, 0A 36, 0A 37
    }
    schedule(now, reply, false);
}

void DutEngine::commandComplete(int opcode, int status, const QByteArray& returned, Clock::time_point when,
                                bool tx_end) {
    // A negative `times` never runs out and a negative opcode matches every command, including the
    // delayed LE end event.
    if (fault_.kind != DutFault::None && fault_.times != 0 && (fault_.opcode < 0 || fault_.opcode == opcode)) {
        if (fault_.times > 0)
            --fault_.times;
        switch (fault_.kind) {
        case DutFault::NoReply:
            return;
        case DutFault::Late:
            when += std::chrono::milliseconds(fault_.delay_ms);
            break;
        case DutFault::WrongStatus:
            status = fault_.status;
            break;
        case DutFault::WrongOpcode:
            // E.g. 0x0C03 comes back as 0x0C04; the mask keeps 0xFFFF from leaving 16 bits.
            opcode = (opcode + 1) & 0xFFFF;
            break;
        case DutFault::None:
            break;
        }
    }
    QByteArray event;
    event.append(static_cast<char>(0x04));
    event.append(static_cast<char>(0x0E));
    // The length byte counts the 01 byte, the two opcode bytes and the status, plus any return
    // values.
    event.append(static_cast<char>(4 + returned.size()));
    event.append(static_cast<char>(0x01));
    appendLe(event, static_cast<std::uint32_t>(opcode), 2);
    event.append(static_cast<char>(status));
    event.append(returned);
    if (link_ == DutLink::Usb)
        event.prepend(QByteArray::fromHex("0A30"));
    schedule(when, event, tx_end);
}

void DutEngine::schedule(Clock::time_point due, QByteArray frame, bool tx_end) {
    if (link_ == DutLink::Usb)
        frame = padReport(frame);
    Pending item{due, seq_++, frame, tx_end};
    // Sorted by due time and then by sequence number, so frames due at the same instant leave in
    // the order they were scheduled.
    auto pos = std::upper_bound(pending_.begin(), pending_.end(), item, [](const Pending& a, const Pending& b) {
        return a.due < b.due || (a.due == b.due && a.seq < b.seq);
    });
    pending_.insert(pos, std::move(item));
}

// Removes every queued LE end event, so a stopped or reset transmit never reports a late end.
void DutEngine::cancelTxEnd() {
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [](const Pending& p) { return p.tx_end; }),
                   pending_.end());
}

std::vector<QByteArray> DutEngine::takeDue(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<QByteArray> out;
    while (!pending_.empty() && pending_.front().due <= now) {
        // The mode falls back to Idle only when the end event is actually taken, not when it was
        // scheduled.
        if (pending_.front().tx_end && mode_ == Mode::Transmit)
            mode_ = Mode::Idle; // the counted packets are out
        out.push_back(std::move(pending_.front().frame));
        pending_.pop_front();
    }
    return out;
}

std::optional<DutEngine::Clock::time_point> DutEngine::nextDue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.empty())
        return std::nullopt;
    return pending_.front().due;
}

// Packets received since rx_start_, thinned by the channel's loss: 1000 packets/s, loss 0.1 and
// 2.5 s give floor(2250) = 2250, clamped to what two bytes can carry.
int DutEngine::receivedCount(Clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - rx_start_).count();
    const double count = std::floor(seconds * peer_rate_ * (1.0 - receiverLocked().loss));
    return static_cast<int>(std::clamp(count, 0.0, 65535.0));
}

// Air time per packet in seconds, linear in the payload length; PHY value 3, and any other value
// not listed, uses the slowest formula.
double DutEngine::airTimeLocked() const {
    int micros;
    switch (tx_phy_) {
    case 1:
        micros = 80 + 8 * tx_length_;
        break;
    case 2:
        micros = 40 + 4 * tx_length_;
        break;
    case 4:
        micros = 462 + 16 * tx_length_;
        break;
    default:
        micros = 720 + 64 * tx_length_;
        break;
    }
    return micros / 1e6;
}

QByteArray DutEngine::receivedBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_bytes_;
}

std::vector<QByteArray> DutEngine::receivedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_frames_;
}

std::vector<QByteArray> DutEngine::receivedCommands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_commands_;
}

void DutEngine::clearReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_bytes_.clear();
    received_frames_.clear();
    received_commands_.clear();
}

DutEngine::Mode DutEngine::mode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

int DutEngine::channel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return channel_;
}

int DutEngine::txPower() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return power_;
}

int DutEngine::packetCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return packet_count_;
}

double DutEngine::packetAirTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return airTimeLocked();
}

} // namespace sim
