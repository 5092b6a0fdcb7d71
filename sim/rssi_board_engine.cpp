/*
 * Simulates an RSSI scanning board on a byte stream. receive() resynchronises on head bytes and
 * checksums and hands whole frames to handleFrame(), which answers start and stop with delayed
 * replies and sets the scan range. While scanning, one report frame falls due per sweep of the
 * range, at whole periods after the scan origin. Outgoing bytes wait in a deque sorted by due time
 * that takeDue() drains and nextDue() peeks, counting the next report not yet queued. The public
 * accessors lock the one mutex; the internal helpers run with it held.
 */
#include "rssi_board_engine.h"

#include <algorithm>

namespace sim {

namespace {
constexpr int kHead = 0x5A;
constexpr int kStart = 0x00;
constexpr int kStop = 0x01;
constexpr int kReport = 0x02;
constexpr int kSuccess = 0x55;
constexpr int kFailure = 0xAA;
constexpr int kChannels = 40;
constexpr int kMaxScanTime = 20;
/// A transport that fell further behind than this many scans skips them, as a real board never lags.
constexpr std::uint64_t kMaxCatchUp = 100;

int byteAt(const QByteArray& bytes, int i) {
    return static_cast<unsigned char>(bytes.at(i));
}

// Sum of all bytes modulo 256; for 5A 00 01 55 it is 0xB0.
int sum8(const QByteArray& bytes) {
    unsigned sum = 0;
    for (char b : bytes)
        sum += static_cast<unsigned char>(b);
    return static_cast<int>(sum & 0xFF);
}

// Head, command, data length, data, then the checksum of all preceding bytes; a start success
// reply is 5A 00 01 55 B0, and check_offset 1 makes it B1.
QByteArray frame(int command, const QByteArray& data, int check_offset = 0) {
    QByteArray f;
    f.append(static_cast<char>(kHead));
    f.append(static_cast<char>(command));
    f.append(static_cast<char>(data.size()));
    f.append(data);
    f.append(static_cast<char>((sum8(f) + check_offset) & 0xFF));
    return f;
}

// scan_time is the dwell per channel in milliseconds, with 0 taken as 1 ms; 20 gives 0.02 s.
double dwellSeconds(int scan_time) {
    return (scan_time == 0 ? 1 : scan_time) / 1000.0;
}
} // namespace

RssiBoardEngine::RssiBoardEngine(std::uint64_t scene_key) : scene_(scene_key) {}

void RssiBoardEngine::setFaults(const RssiBoardFaults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

RssiBoardFaults RssiBoardEngine::faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

void RssiBoardEngine::setReplyDelay(std::chrono::microseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Negative delays are clamped to zero.
    reply_delay_ = std::max(std::chrono::microseconds(0), delay);
}

void RssiBoardEngine::setRealistic(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    realistic_ = on;
}

std::chrono::microseconds RssiBoardEngine::replyDelayLocked() const {
    // Realistic mode only raises the delay to kRealisticReplyDelay, never lowers a longer one.
    return realistic_ ? std::max<std::chrono::microseconds>(reply_delay_, kRealisticReplyDelay) : reply_delay_;
}

// Faults, counters, the command record and the last scan range survive; only the scan, the
// unparsed input and the queued output go.
void RssiBoardEngine::powerCycle() {
    std::lock_guard<std::mutex> lock(mutex_);
    scanning_ = false;
    input_.clear();
    pending_.clear();
}

void RssiBoardEngine::receive(const QByteArray& bytes, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    input_.append(bytes);
    for (;;) {
        const int head = input_.indexOf(static_cast<char>(kHead));
        // Without any head byte the whole buffer is garbage and is dropped.
        if (head < 0) {
            input_.clear();
            return;
        }
        input_.remove(0, head);
        if (input_.size() < 3)
            return;
        // Length byte plus head, command, length and checksum; a length of 3 gives a 7-byte frame.
        const int total = byteAt(input_, 2) + 4;
        if (input_.size() < total)
            return;
        const QByteArray candidate = input_.left(total);
        // On a bad checksum only the head byte is dropped, so a real frame starting inside the
        // candidate is still found.
        if (byteAt(candidate, total - 1) != sum8(candidate.left(total - 1))) {
            input_.remove(0, 1); // not a frame after all: look for the next head
            continue;
        }
        input_.remove(0, total);
        handleFrame(candidate, now);
    }
}

void RssiBoardEngine::handleFrame(const QByteArray& f, Clock::time_point now) {
    const int command = byteAt(f, 1);
    const QByteArray data = f.mid(3, f.size() - 4);
    // Every frame is recorded, and overlaps counted, before any fault can silence the answer.
    commands_.push_back(RssiBoardCommand{command == kStart  ? RssiBoardCommand::Start
                                         : command == kStop ? RssiBoardCommand::Stop
                                                            : RssiBoardCommand::Other,
                                         f, now});
    if (replyPendingLocked())
        ++overlaps_;
    if (faults_.silent)
        return;
    if (command == kStart) {
        if (faults_.no_start_reply)
            return;
        // Exactly three data bytes: two channel indices below 40 and a scan time of at most 20.
        const bool valid = data.size() == 3 && byteAt(data, 0) < kChannels && byteAt(data, 1) < kChannels &&
                           byteAt(data, 2) <= kMaxScanTime;
        if (!valid || faults_.refuse_start) {
            reply(kStart, kFailure, now);
            return;
        }
        reply(kStart, kSuccess, now);
        // A start while scanning begins the new range at once.
        start_ = std::min(byteAt(data, 0), byteAt(data, 1));
        end_ = std::max(byteAt(data, 0), byteAt(data, 1));
        scan_time_ = byteAt(data, 2);
        scanning_ = true;
        // The origin lies after the reply delay, so the first report comes one period after the
        // start reply leaves.
        scan_origin_ = now + replyDelayLocked();
        scans_in_run_ = 0;
    } else if (command == kStop) {
        const bool was_scanning = scanning_;
        // The report under way leaves before anything else: its bytes are on the line as the stop arrives.
        if (realistic_ && was_scanning) {
            produceReports(now);
            queue(now, reportLocked());
        }
        scanning_ = false;
        if (!faults_.no_stop_reply)
            reply(kStop, realistic_ && !was_scanning ? kFailure : kSuccess, now);
    }
}

void RssiBoardEngine::reply(int command, int result, Clock::time_point now) {
    queue(now + replyDelayLocked(), frame(command, QByteArray(1, static_cast<char>(result))), true);
}

// upper_bound puts a new entry after others with the same due time, keeping them first in, first
// out.
void RssiBoardEngine::queue(Clock::time_point due, QByteArray bytes, bool reply) {
    auto at = std::upper_bound(pending_.begin(), pending_.end(), due,
                               [](Clock::time_point d, const Pending& p) { return d < p.due; });
    pending_.insert(at, Pending{due, std::move(bytes), reply});
}

double RssiBoardEngine::periodLocked() const {
    // Channels in the range times the dwell; 0 to 39 at 20 ms gives 40 × 0.02 = 0.8 s.
    return (end_ - start_ + 1) * dwellSeconds(scan_time_);
}

QByteArray RssiBoardEngine::noiseLocked(int count) {
    QByteArray noise;
    for (int i = 0; i < count; ++i) {
        // Deterministic bytes from a running counter; a value equal to the head becomes 0, so
        // noise never starts a frame.
        int b = static_cast<int>((++noise_counter_ * 0x9E3779B1u) >> 11) & 0xFF;
        if (b == kHead)
            b = 0x00;
        noise.append(static_cast<char>(b));
    }
    return noise;
}

void RssiBoardEngine::produceReports(Clock::time_point now) {
    if (!scanning_ || faults_.silent || faults_.no_reports)
        return;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(periodLocked()));
    // The next report is due at origin + period × (scans_in_run_ + 1); reportLocked() advances
    // scans_in_run_ and with it this time.
    auto due = scan_origin_ + period * static_cast<Clock::rep>(scans_in_run_ + 1);
    // Far behind, whole periods are skipped and scene time moved on; 100 s late with a 0.8 s
    // period skips 125 scans and leaves only the report due exactly at now.
    if (now - due > period * static_cast<Clock::rep>(kMaxCatchUp)) {
        const auto behind = static_cast<std::uint64_t>((now - due) / period);
        scans_in_run_ += behind;
        scene_s_ += behind * periodLocked();
        due = scan_origin_ + period * static_cast<Clock::rep>(scans_in_run_ + 1);
    }
    // Each overdue report is queued at its own past due time, so the next takeDue releases them
    // together, in order.
    while (due <= now) {
        queue(due, reportLocked());
        due = scan_origin_ + period * static_cast<Clock::rep>(scans_in_run_ + 1);
    }
}

QByteArray RssiBoardEngine::reportLocked() {
    // Values come from the totals before this report advances them, so each report samples the
    // next stretch of scene time.
    const std::vector<int> values = scanValues(start_, end_, scan_time_, scans_total_, scene_s_);
    QByteArray data;
    for (int v : values)
        data.append(static_cast<char>(v));
    ++reports_sent_;
    // With bad_check_every 3, reports 3, 6, 9 and so on get a checksum one too high and stay out
    // of the good-report record, which stops growing at 4096 entries.
    const bool spoil = faults_.bad_check_every > 0 && reports_sent_ % faults_.bad_check_every == 0;
    constexpr std::size_t kMaxRecorded = 4096;
    if (!spoil && good_reports_.size() < kMaxRecorded)
        good_reports_.push_back(values);
    ++scans_in_run_;
    ++scans_total_;
    scene_s_ += periodLocked();
    // A line's noise may hold what looks like a report head; its length byte (0xFF) fits no range.
    const QByteArray line_noise = realistic_ ? QByteArray::fromHex("335A02FF") : QByteArray();
    return line_noise + noiseLocked(faults_.noise_bytes) + frame(kReport, data, spoil ? 1 : 0);
}

std::vector<int> RssiBoardEngine::scanValues(int start_index, int end_index, int scan_time, std::uint64_t scan,
                                             double scene_s) const {
    std::vector<int> values;
    const double dwell = dwellSeconds(scan_time);
    for (int c = start_index; c <= end_index; ++c) {
        // Channels are sampled one after another, each a dwell later than the one before, at 2402
        // + 2c MHz (channel 12: 2426 MHz).
        const double t0 = scene_s + (c - start_index) * dwell;
        // The last argument, scan × 40 + c, differs for every channel of every scan.
        values.push_back(scene_.reading(2402 + 2 * c, t0, dwell, scan * kChannels + static_cast<std::uint64_t>(c)));
    }
    return values;
}

std::vector<QByteArray> RssiBoardEngine::takeDue(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Queuing reports due by now first lets them leave in the same call as replies.
    produceReports(now);
    std::vector<QByteArray> out;
    while (!pending_.empty() && pending_.front().due <= now) {
        out.push_back(std::move(pending_.front().bytes));
        pending_.pop_front();
    }
    return out;
}

std::optional<RssiBoardEngine::Clock::time_point> RssiBoardEngine::nextDue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Clock::time_point> next;
    if (!pending_.empty())
        next = pending_.front().due;
    // Mirrors produceReports' conditions, so a transport waiting on this time wakes for a report
    // not yet queued.
    if (scanning_ && !faults_.silent && !faults_.no_reports) {
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(periodLocked()));
        const auto report = scan_origin_ + period * static_cast<Clock::rep>(scans_in_run_ + 1);
        if (!next || report < *next)
            next = report;
    }
    return next;
}

bool RssiBoardEngine::scanning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scanning_;
}
int RssiBoardEngine::startIndex() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return start_;
}
int RssiBoardEngine::endIndex() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return end_;
}
int RssiBoardEngine::scanTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scan_time_;
}
double RssiBoardEngine::scanPeriod() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return periodLocked();
}
int RssiBoardEngine::reportsSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_sent_;
}

std::vector<std::vector<int>> RssiBoardEngine::goodReports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return good_reports_;
}
std::vector<RssiBoardCommand> RssiBoardEngine::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}
void RssiBoardEngine::clearCommands() {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
    // Clearing the record also resets the overlap count.
    overlaps_ = 0;
}
int RssiBoardEngine::overlappingCommands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return overlaps_;
}

bool RssiBoardEngine::replyPending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replyPendingLocked();
}

bool RssiBoardEngine::replyPendingLocked() const {
    // True while any reply, not just a report, is still queued.
    return std::any_of(pending_.begin(), pending_.end(), [](const Pending& p) { return p.reply; });
}

} // namespace sim
