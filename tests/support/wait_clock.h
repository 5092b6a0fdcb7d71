#pragma once

// The clock a controller's or client's time-outs run on in tests: it moves only when the test moves it,
// and counts how often it was read, so a test can tell when a waiting exchange has looked at the time it
// was given. Its state is shared, so a worker that outlives a failed check still has a clock to read.
// Reads on a thread that holds a WaitClock::Uncounted are not counted: a second waiter there (an open
// that waits for the worker) must not pass for the worker looking at the time.

#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>

class WaitClock {
public:
    /// While one lives, the clock's reads on its thread are not counted.
    class Uncounted {
    public:
        Uncounted() { t_uncounted = true; }
        ~Uncounted() { t_uncounted = false; }
        Uncounted(const Uncounted&) = delete;
        Uncounted& operator=(const Uncounted&) = delete;
    };

    /// Steady seconds, starting an hour past the epoch, as the controllers' clocks give them.
    std::function<double()> clock() const {
        return [ns = m_ns, reads = m_reads] {
            if (!t_uncounted)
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
    static inline thread_local bool t_uncounted = false;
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

/// A call that waits on a WaitClock, made on a thread of its own whose reads of the clock are not counted, so
/// that the case can move the clock meanwhile. Should a check fail before the call returned, the destructor
/// moves the clock on until it has.
class CallAside {
public:
    CallAside(WaitClock& clock, std::function<bool()> call)
        : m_clock(clock), m_result(std::async(std::launch::async, [call = std::move(call)] {
              const WaitClock::Uncounted uncounted;
              return call();
          })) {}
    ~CallAside() {
        if (!returned()) {
            ClockPump pump(m_clock);
            m_result.wait();
        }
    }
    CallAside(const CallAside&) = delete;
    CallAside& operator=(const CallAside&) = delete;

    bool returned() const {
        return !m_result.valid() || m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    /// What the call returned, once it has.
    bool result() { return m_result.get(); }

private:
    WaitClock& m_clock;
    std::future<bool> m_result;
};
