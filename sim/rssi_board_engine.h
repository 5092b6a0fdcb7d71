#pragma once

// The RSSI receiver board as the collection face sees it: start and stop frames answered with a result
// code, then one report per scan of the selected channels at the pace of the scan time, measured in a
// modelled radio scene (RssiBoardScene). Transport-free and clock-driven: a transport feeds received
// bytes with the time they arrived and writes whatever takeDue() hands back. All members are thread-safe.

#include "rssi_board_scene.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

/// Misbehaviours a test can switch on.
struct RssiBoardFaults {
    bool no_start_reply = false; ///< start frames are ignored: no reply, no scanning
    bool refuse_start = false;   ///< start frames are answered with 0xAA and nothing starts
    bool no_stop_reply = false;  ///< stop frames stop the scanning but are not answered
    bool silent = false;         ///< nothing is answered or sent at all
    bool no_reports = false;     ///< scanning sends no report of its own, as if a scan outlasted any wait
    int bad_check_every = 0;     ///< every n-th report carries a check byte off by one (0: never)
    int noise_bytes = 0;         ///< bytes of noise (never the head byte) in front of every report
};

/// A frame the board received, with when it arrived.
struct RssiBoardCommand {
    enum Kind { Start, Stop, Other };
    Kind kind = Other;
    QByteArray frame;
    std::chrono::steady_clock::time_point at;
};

class RssiBoardEngine {
public:
    using Clock = std::chrono::steady_clock;

    explicit RssiBoardEngine(std::uint64_t scene_key = RssiBoardScene::kDefaultKey);

    // ---- behaviour, for tests ----
    void setFaults(const RssiBoardFaults& faults);
    RssiBoardFaults faults() const;
    /// Replies leave this long after their command (0: at once).
    void setReplyDelay(std::chrono::microseconds delay);
    /// What real boards do at the edges: replies leave kRealisticReplyDelay after their command (or the
    /// delay set, when longer); a stop while scanning finds the report under way still going out before
    /// its reply; a stop while idle is answered 0xAA; every report comes after noise that holds the report
    /// head 5A 02. Off by default.
    void setRealistic(bool on);
    static constexpr std::chrono::milliseconds kRealisticReplyDelay{150};

    // ---- transport side ----
    /// A board plugged in again is idle with nothing pending; faults and records stay.
    void powerCycle();
    void receive(const QByteArray& bytes, Clock::time_point now);
    /// Bytes due at `now`, in order, ready for the wire.
    std::vector<QByteArray> takeDue(Clock::time_point now);
    std::optional<Clock::time_point> nextDue() const;

    // ---- observation ----
    bool scanning() const;
    int startIndex() const;
    int endIndex() const;
    int scanTime() const;
    /// Seconds one scan of the current range takes: channels x scan time (1 ms a channel for 0).
    double scanPeriod() const;
    /// Reports handed out since power-up (bad ones included).
    int reportsSent() const;
    /// The values of the good reports handed out since power-up, in order (the first few thousand), so a
    /// test can tell a skipped good report from one still on the wire.
    std::vector<std::vector<int>> goodReports() const;
    std::vector<RssiBoardCommand> commands() const;
    void clearCommands();
    /// Commands that arrived while the reply to an earlier one had not left yet: with a reply delay set,
    /// the mark of two hosts (or threads) talking over each other.
    int overlappingCommands() const;
    /// Whether a reply is queued that has not left yet.
    bool replyPending() const;
    /// The values of the scan that a report would carry for the range, scan time (byte), scan number and
    /// scene time; the engine's reports are made by it.
    std::vector<int> scanValues(int start_index, int end_index, int scan_time, std::uint64_t scan,
                                double scene_s) const;

private:
    struct Pending {
        Clock::time_point due;
        QByteArray bytes;
        bool reply = false;
    };

    void handleFrame(const QByteArray& frame, Clock::time_point now);
    void reply(int command, int result, Clock::time_point now);
    void queue(Clock::time_point due, QByteArray bytes, bool reply = false);
    void produceReports(Clock::time_point now);
    double periodLocked() const;
    bool replyPendingLocked() const;
    std::chrono::microseconds replyDelayLocked() const;
    QByteArray reportLocked();
    QByteArray noiseLocked(int count);

    const RssiBoardScene scene_;
    mutable std::mutex mutex_;
    RssiBoardFaults faults_;
    std::chrono::microseconds reply_delay_{0};
    bool realistic_ = false;

    bool scanning_ = false;
    int start_ = 0;
    int end_ = 39;
    int scan_time_ = 0;
    Clock::time_point scan_origin_{};
    std::uint64_t scans_in_run_ = 0; ///< reports of the current collection
    std::uint64_t scans_total_ = 0;  ///< every scan since power-up: tells measurements apart
    double scene_s_ = 0;             ///< scene time: the sum of every scan's duration
    std::uint64_t noise_counter_ = 0;
    int reports_sent_ = 0;
    std::vector<std::vector<int>> good_reports_;
    int overlaps_ = 0;

    QByteArray input_;
    std::deque<Pending> pending_;
    std::vector<RssiBoardCommand> commands_;
};

} // namespace sim
