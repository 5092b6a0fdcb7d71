#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

namespace sim {

/// A steady clock that moves only when a test moves it, so that what a simulator does after a time (an
/// erase that takes seconds, a device pulled a moment after an answer) happens exactly when the test
/// says. Simulators given one follow it instead of the real steady clock. Thread-safe.
class ManualClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    /// Starts at `start`; by default an hour past the steady clock's epoch.
    explicit ManualClock(time_point start = time_point(std::chrono::hours(1)));
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    time_point now() const;
    /// now() in seconds, for the logs and controllers that take steady seconds.
    double seconds() const;
    /// Moves the time on by `d` (nothing for a negative `d`), then calls every subscriber.
    void advance(std::chrono::nanoseconds d);

    /// `wake` runs on the advancing thread after each advance, outside the clock's locks, until
    /// unsubscribe(id) returns (a call already under way may still finish).
    int subscribe(std::function<void()> wake);
    void unsubscribe(int id);

private:
    std::atomic<time_point::rep> m_ticks;
    std::mutex m_mutex;
    int m_next_id = 0;
    std::map<int, std::function<void()>> m_subscribers;
};

} // namespace sim
