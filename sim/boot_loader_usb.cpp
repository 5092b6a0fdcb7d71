/*
 * Puts a BootLoaderEngine behind a virtual HID device and adds USB timing and fault injection to
 * it. A host write enters the output handler, which waits for the next report-interval boundary,
 * checks any armed trigger, passes the report to the engine and files the answer in a time-ordered
 * queue in the shared State. The device's own thread takes queued items once their time is reached
 * and pushes them as input reports or runs them as actions. Time comes from the steady clock or an
 * optional ManualClock, whose advances wake every waiter. The destructor stops the thread before
 * it unplugs the device.
 */
#include "boot_loader_usb.h"

#include "virtual_hid.h"

#include <functional>
#include <map>
#include <optional>

namespace sim {

using Clock = std::chrono::steady_clock;

/// Shared by the host's writing thread (the output handler) and the device's own thread.
struct BootLoaderUsb::State {
    // One queued item, keyed by `at` in the multimap; the device thread either runs `action` or
    // pushes `report`, never both.
    struct Due {
        Clock::time_point at;
        QByteArray report; ///< empty: a scheduled action
        std::function<void()> action;
    };
    // Counts down the frames carrying one command code; `hold` only matters for the two FailSends
    // actions.
    struct Trigger {
        int left = 0;
        Action action = Action::Unplug;
        std::chrono::milliseconds hold{0};
    };

    // The epoch taken here is the origin of all interval boundaries, so slots are aligned to when
    // the device started.
    explicit State(std::shared_ptr<ManualClock> c) : clock(std::move(c)), epoch(now()) {}

    Clock::time_point now() const { return clock ? clock->now() : Clock::now(); }
    /// Waits on `wake` until `t` on the device's time, a stop, or a wake-up; the caller checks again.
    void waitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point t) {
        // Returns at once when `t` has already passed; callers loop and check the time again, so a
        // short or spurious wake is harmless.
        const auto left = t - now();
        if (left > Clock::duration::zero())
            wake.wait_for(lock, left); // a manual clock's advance wakes it sooner
    }

    const std::shared_ptr<ManualClock> clock;
    std::mutex mutex;
    std::condition_variable wake; ///< new work, a moved clock or the stop; waiters check again
    bool stop = false;
    std::chrono::microseconds interval{0};
    const Clock::time_point epoch;
    std::multimap<Clock::time_point, Due> due; // ordered by time, then by insertion
    // One trigger per command code: arming a code again replaces its trigger.
    std::map<quint8, Trigger> triggers;

    /// The next interval boundary at or after `t`.
    Clock::time_point slotAt(Clock::time_point t) const {
        if (interval.count() <= 0)
            return t;
        // Rounds up to a whole number of intervals: with a 1000 µs interval, t = epoch + 2500 µs
        // gives n = 3 and epoch + 3000 µs, while epoch + 2000 µs stays as it is.
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(t - epoch).count();
        const auto n = (since + interval.count() - 1) / interval.count();
        return epoch + std::chrono::microseconds(n * interval.count());
    }
};

std::unique_ptr<BootLoaderUsb> BootLoaderUsb::start(Options options) {
    std::unique_ptr<BootLoaderUsb> bl(new BootLoaderUsb);
    bl->m_engine = std::make_shared<BootLoaderEngine>(options.flash_size);
    bl->m_clock = options.clock;
    bl->m_state = std::make_shared<State>(options.clock);
    bl->m_state->interval = options.report_interval;
    bl->m_backend = options.backend ? options.backend : platform::VirtualHidBackend::shared();
    bl->m_device = std::make_shared<platform::VirtualHidDevice>(platform::VirtualHidDevice::makeRecord(
        options.vendor_id, options.product_id, options.interface_number, options.manufacturer, options.product,
        options.release, options.instance));

    // Runs on the host's writing thread, outside the device's locks.
    bl->m_device->setOutputHandler(
        [state = std::weak_ptr<State>(bl->m_state), engine = std::weak_ptr<BootLoaderEngine>(bl->m_engine),
         dev = std::weak_ptr<platform::VirtualHidDevice>(bl->m_device)](const QByteArray& written) {
            // Only weak pointers are captured, since the device holds this handler and strong
            // captures would keep it alive through itself; once any of the three is gone the write
            // is dropped.
            const auto st = state.lock();
            const auto eng = engine.lock();
            const auto device = dev.lock();
            if (!st || !eng || !device)
                return;
            // Without collections the host writes the report number 0 in front of the 64 data bytes.
            const QByteArray report = written.size() > 64 ? written.mid(1) : written;

            Clock::time_point taken;
            std::chrono::microseconds interval;
            {
                std::unique_lock<std::mutex> lock(st->mutex);
                // Copied under the lock so that a later setReportInterval cannot change the answer
                // time of a frame already taken.
                interval = st->interval;
                taken = st->slotAt(st->now());
                // The OUT transfer completes at the next interval boundary.
                while (!st->stop && st->now() < taken)
                    st->waitUntil(lock, taken);
            }

            std::optional<State::Trigger> fired;
            {
                std::lock_guard<std::mutex> lock(st->mutex);
                // Byte 1 is the command code behind the 0x1A prefix; the size check keeps at() in
                // range for a one-byte report.
                const auto it =
                    report.size() > 1 ? st->triggers.find(static_cast<quint8>(report.at(1))) : st->triggers.end();
                // A trigger armed with nth = 3 lets two frames of its code through and fires on
                // the third; it is erased, so it fires once.
                if (it != st->triggers.end() && --it->second.left == 0) {
                    fired = it->second;
                    st->triggers.erase(it);
                }
            }
            // An Unplug trigger means the engine never sees the frame and nothing is queued.
            if (fired && fired->action == Action::Unplug) {
                device->unplug();
                return;
            }

            // Called outside State's mutex; the engine has its own lock.
            const BootLoaderEngine::Reply reply = eng->receive(report);
            {
                std::lock_guard<std::mutex> lock(st->mutex);
                // With a 1 ms interval, a plain answer is ready 1 ms after `taken`, but an erase
                // reporting delay_ms = 40 is ready after 40 ms; interval 0 and no delay give
                // `taken` itself.
                const auto ready =
                    taken + std::max<std::chrono::microseconds>(interval, std::chrono::milliseconds(reply.delay_ms));
                if (reply.answer)
                    st->due.emplace(ready, State::Due{ready, reply.report, nullptr});
                if (fired) {
                    device->setWriteResult(-1);
                    // Counted from the answer: pulled any sooner, the device would take its answer with it.
                    const auto at = std::max(ready, st->now()) + fired->hold;
                    std::weak_ptr<platform::VirtualHidDevice> weak = device;
                    // FailSendsForAWhile only restores the write result at `at`;
                    // FailSendsThenUnplug pulls the device first.
                    const bool pull = fired->action == Action::FailSendsThenUnplug;
                    st->due.emplace(at, State::Due{at, QByteArray(), [weak, pull] {
                                                       if (const auto d = weak.lock()) {
                                                           if (pull)
                                                               d->unplug();
                                                           d->setWriteResult(platform::VirtualHidDevice::kWriteAll);
                                                       }
                                                   }});
                }
            }
            // The device thread may be asleep with an empty queue or waiting for a later item, so
            // it must look again.
            st->wake.notify_all();
        });
    if (bl->m_clock) {
        bl->m_clock_subscription = bl->m_clock->subscribe([state = std::weak_ptr<State>(bl->m_state)] {
            if (const auto st = state.lock()) {
                // Under the lock, so that a waiter between its look at the time and its wait is not missed.
                { std::lock_guard<std::mutex> lock(st->mutex); }
                st->wake.notify_all();
            }
        });
    }
    // The output handler is set before the device is added, so no host write can arrive without
    // it.
    bl->m_backend->add(bl->m_device);

    // The thread owns strong references to State and the device, and it ends only when `stop` is
    // set.
    bl->m_thread = std::thread([st = bl->m_state, dev = bl->m_device] {
        std::unique_lock<std::mutex> lock(st->mutex);
        for (;;) {
            if (st->stop)
                return;
            if (st->due.empty()) {
                st->wake.wait(lock);
                continue;
            }
            const auto next = st->due.begin()->first;
            if (st->now() < next) {
                // After a wait the loop looks again, because an earlier item may have been queued
                // or the stop set in the meantime.
                st->waitUntil(lock, next);
                continue;
            }
            State::Due item = std::move(st->due.begin()->second);
            st->due.erase(st->due.begin());
            // Released while delivering, so that the output handler and the setters can take the
            // mutex meanwhile.
            lock.unlock();
            if (item.action)
                item.action();
            else
                dev->pushInput(item.report); // lost when unplugged or nobody has the device open
            lock.lock();
        }
    });
    return bl;
}

// The clock is unsubscribed first so that no callback runs during teardown; the thread is joined
// before the device is unplugged and its handler cleared.
BootLoaderUsb::~BootLoaderUsb() {
    if (m_clock)
        m_clock->unsubscribe(m_clock_subscription);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_device->unplug();
    m_device->setOutputHandler({});
}

QByteArray BootLoaderUsb::path() const {
    return m_device->record().path;
}

void BootLoaderUsb::setReportInterval(std::chrono::microseconds interval) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->interval = interval;
}

std::chrono::microseconds BootLoaderUsb::reportInterval() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->interval;
}

void BootLoaderUsb::armTrigger(quint8 code, int nth, Action action, std::chrono::milliseconds hold) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // nth values below 1 are taken as 1, the next frame of that code.
    m_state->triggers[code] = State::Trigger{std::max(1, nth), action, hold};
}

void BootLoaderUsb::unplug() {
    m_device->unplug();
}

// A fresh power-up: the engine forgets its connection and any configured write, and answers queued
// before the unplug are dropped. The write result is restored in case a FailSends hold was
// pending. Armed triggers stay.
void BootLoaderUsb::plug() {
    m_engine->powerCycle();
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->due.clear();
    }
    m_device->setWriteResult(platform::VirtualHidDevice::kWriteAll);
    m_backend->add(m_device);
}

bool BootLoaderUsb::isPlugged() const {
    return m_device->isPlugged();
}

std::unique_ptr<BootLoaderUsb> startBootLoaderSimulator() {
    return BootLoaderUsb::start();
}

} // namespace sim
