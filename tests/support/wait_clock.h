#pragma once

// The clock a controller's or client's time-outs run on in tests: it moves only when the test moves it,
// and counts how often it was read, so a test can tell when a waiting exchange has looked at the time it
// was given. Its state is shared, so a worker that outlives a failed check still has a clock to read.

#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class WaitClock {
public:
    /// Steady seconds, starting an hour past the epoch, as the controllers' clocks give them.
    std::function<double()> clock() const {
        return [ns = m_ns, reads = m_reads] {
            ++*reads;
            return std::chrono::duration<double>(std::chrono::nanoseconds(ns->load())).count();
        };
    }
    int reads() const { return *m_reads; }
    void advance(int ms) { *m_ns += std::chrono::nanoseconds(std::chrono::milliseconds(ms)).count(); }

    /// Waits until the clock has been read twice more: once to decide whether a wait is over and once
    /// more, which comes after the next step of whoever waits (or after it looked at what arrived meanwhile).
    /// False when nobody read it (the waiter had ended) or `done` turned true first.
    template <class Done> bool seen(Done done) {
        const int before = reads();
        return QTest::qWaitFor([&] { return done() || reads() >= before + 2; }) && !done();
    }
    bool seen() {
        return seen([] { return false; });
    }
    /// Moves the clock on by `ms`, then waits until the waiter has seen it.
    bool pass(int ms) {
        advance(ms);
        return seen();
    }

private:
    std::shared_ptr<std::atomic<std::int64_t>> m_ns =
        std::make_shared<std::atomic<std::int64_t>>(std::chrono::nanoseconds(std::chrono::hours(1)).count());
    std::shared_ptr<std::atomic<int>> m_reads = std::make_shared<std::atomic<int>>(0);
};

/// Moves a WaitClock on by `step_ms` about every millisecond, on a thread of its own while it lives: for what
/// blocks the test's thread while a worker waits out its time-outs (joining it, waiting for it to let go).
class ClockPump {
public:
    explicit ClockPump(WaitClock& clock, int step_ms = 10)
        : m_thread([this, &clock, step_ms] {
              while (!m_stop) {
                  clock.advance(step_ms);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~ClockPump() {
        m_stop = true;
        m_thread.join();
    }
    ClockPump(const ClockPump&) = delete;
    ClockPump& operator=(const ClockPump&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
