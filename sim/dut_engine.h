#pragma once

// The device under test's firmware as far as the RF test sees it: HCI direct-test commands answered with
// Command Complete events, the USB device-information queries, and the radio state behind them.
// Transport-free and clock-driven: a transport feeds received bytes with the time they arrived and sends
// whatever takeDue() hands back. All members are thread-safe.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

enum class DutLink {
    Serial, ///< HCI packets as they are
    Usb,    ///< 64-byte reports: 0A 30 + HCI packet, plus the device-information queries
};

/// A misbehaviour applied to the device's Command Complete events (including the test-end report
/// that follows a counted transmission).
struct DutFault {
    enum Kind { None, NoReply, Late, WrongStatus, WrongOpcode };
    Kind kind = None;
    int opcode = -1;    ///< only events of this opcode; -1 for all
    int times = -1;     ///< how many matching events it spoils; -1 for ever
    int status = 0x0C;  ///< WrongStatus: the status sent instead of 0
    int delay_ms = 150; ///< Late: how long after the command the reply leaves
};

enum class DutInfoQuery { Version, Mac, PairMac };

/// A misbehaviour of one device-information query (USB).
struct DutInfoFault {
    enum Kind { None, NoReply, WrongHeader };
    Kind kind = None;
    DutInfoQuery query = DutInfoQuery::Version;
};

struct DutIdentity {
    std::uint8_t version1 = 0x01;
    std::uint8_t version2 = 0x02;
    std::uint16_t version3 = 0x0103;
    std::uint32_t version4 = 0x00000005;
    QByteArray mac = QByteArray::fromHex("C0A100123456");
    QByteArray pair_mac = QByteArray::fromHex("C0A100654321");
};

/// How the receiver fares on one channel: the fraction of the peer's packets lost and the RSSI it reports.
struct DutChannelReceiver {
    double loss = 0.0;
    std::optional<double> rssi_dbm; ///< not set: the device's RSSI weakened by the loss, 10·log10(1 − loss) dB
};

class DutEngine {
public:
    using Clock = std::chrono::steady_clock;
    enum class Mode { Idle, Transmit, Receive, Tone };

    // Status codes the device answers with.
    static constexpr int kUnknownCommand = 0x01;
    static constexpr int kCommandDisallowed = 0x0C;
    static constexpr int kInvalidParameters = 0x12;
    static constexpr int kNoRssi = 584;

    explicit DutEngine(DutLink link);

    DutLink link() const { return link_; }

    // ---- behaviour, for tests ----
    void setFault(const DutFault& fault);
    void setInfoFault(const DutInfoFault& fault);
    void clearFaults();
    void setIdentity(const DutIdentity& identity);
    /// Level returned by the RSSI read, in quarter-dB steps; `available` false answers 584.
    void setRssi(double dbm, bool available = true);
    /// The simulated peer of a receiver test: packets per second and the fraction lost.
    void setPeer(double packets_per_second, double loss);
    /// Channels (0 to 39) on which the receiver fares otherwise than setPeer and setRssi say; the others keep
    /// those. Replaces the channels set before.
    void setChannelReceivers(const std::map<int, DutChannelReceiver>& channels);
    /// The RSSI a channel reports, in dBm, from setRssi and its receiver.
    static double channelRssi(double base_dbm, const DutChannelReceiver& receiver);
    /// "2426:0.4,2480:0.1:-80" (MHz:LOSS[:RSSI dBm]) as channel receivers; nothing, with `why`, when malformed.
    static std::optional<std::map<int, DutChannelReceiver>> parseChannelReceivers(const QString& text, QString* why);
    /// The radio's time (a reception's start and count) from `now` instead of the transport's arrival times,
    /// so a test that moves the clock gets exact counts; empty: the arrival times.
    void setRadioClock(std::function<Clock::time_point()> now);

    // ---- transport side ----
    /// A device plugged in again starts idle, with nothing pending; faults and records stay.
    void powerCycle();
    /// Bytes from the host: a chunk of the serial stream, or one USB report's 64 data bytes.
    void receive(const QByteArray& bytes, Clock::time_point now);
    /// Frames due at `now`, in order, ready for the wire (USB: 64-byte reports).
    std::vector<QByteArray> takeDue(Clock::time_point now);
    std::optional<Clock::time_point> nextDue() const;

    // ---- observation ----
    QByteArray receivedBytes() const;
    /// USB: every report received; serial: every complete HCI packet.
    std::vector<QByteArray> receivedFrames() const;
    /// Every HCI command packet received, without the USB prefix.
    std::vector<QByteArray> receivedCommands() const;
    void clearReceived();
    Mode mode() const;
    int channel() const;
    int txPower() const;
    int packetCount() const;
    /// Air time of one packet of the current transmitter settings, in seconds.
    double packetAirTime() const;

private:
    struct Pending {
        Clock::time_point due;
        std::uint64_t seq;
        QByteArray frame;
        bool tx_end;
    };

    void handleSerial(Clock::time_point now);
    void handleUsbReport(const QByteArray& report, Clock::time_point now);
    void handleCommand(const QByteArray& packet, Clock::time_point now);
    void handleInfo(DutInfoQuery query, Clock::time_point now);
    void commandComplete(int opcode, int status, const QByteArray& returned, Clock::time_point when, bool tx_end);
    void schedule(Clock::time_point due, QByteArray frame, bool tx_end);
    void cancelTxEnd();
    int receivedCount(Clock::time_point now) const;
    Clock::time_point radioTime(Clock::time_point arrival) const;
    /// The receiver of the current channel.
    DutChannelReceiver receiverLocked() const;
    double airTimeLocked() const;

    const DutLink link_;
    mutable std::mutex mutex_;

    DutFault fault_;
    DutInfoFault info_fault_;
    DutIdentity identity_;
    double rssi_dbm_ = -50.0;
    bool rssi_available_ = true;
    double peer_rate_ = 1600.0; // one packet every 625 us, the test's packet interval
    double peer_loss_ = 0.0;
    std::map<int, DutChannelReceiver> channel_receivers_;
    std::function<Clock::time_point()> radio_clock_;

    Mode mode_ = Mode::Idle;
    int power_ = 7;
    int packet_count_ = 0;
    int channel_ = 0;
    int tx_length_ = 16;
    int tx_phy_ = 1;
    Clock::time_point rx_start_{};

    QByteArray serial_buffer_;
    std::deque<Pending> pending_;
    std::uint64_t seq_ = 0;

    QByteArray received_bytes_;
    std::vector<QByteArray> received_frames_;
    std::vector<QByteArray> received_commands_;
};

} // namespace sim
