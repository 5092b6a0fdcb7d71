/*
 * Holds the time as an atomic tick count that only advance() moves, plus a mutex-guarded map of
 * wake callbacks under increasing ids.
 */
#include "manual_clock.h"

#include <vector>

namespace sim {

ManualClock::ManualClock(time_point start) : m_ticks(start.time_since_epoch().count()) {}

ManualClock::time_point ManualClock::now() const {
    return time_point(time_point::duration(m_ticks.load()));
}

double ManualClock::seconds() const {
    return std::chrono::duration<double>(now().time_since_epoch()).count();
}

void ManualClock::advance(std::chrono::nanoseconds d) {
    // A zero or negative step leaves the time but still wakes every subscriber.
    if (d.count() > 0)
        m_ticks += std::chrono::duration_cast<time_point::duration>(d).count();
    // Callbacks are copied under the lock and run after its release, so one may subscribe or
    // unsubscribe without deadlock.
    std::vector<std::function<void()>> wakes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& s : m_subscribers)
            wakes.push_back(s.second);
    }
    for (const auto& wake : wakes)
        wake();
}

int ManualClock::subscribe(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = ++m_next_id;
    m_subscribers.emplace(id, std::move(wake));
    return id;
}

void ManualClock::unsubscribe(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subscribers.erase(id);
}

} // namespace sim
