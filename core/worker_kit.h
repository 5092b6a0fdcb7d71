#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

/// The few pieces every worker thread of the program is built from.
///
/// - StopSource/StopToken: a stop request whose waits wake at once (no polling).
/// - Guarded<T>: a pointer to an owner that a worker may keep calling until the owner detaches it; a
///   detach waits for a call in progress, so after it no worker reaches the owner again.
/// - Watched<T>: a value threads share, with a wait that a change, a deadline or a stop ends (or, for a
///   worker waiting for its next job, a change or a stop alone).
/// - WorkerGroup: owns its threads; its destructor stops and joins them, so no worker outlives what
///   it was given.
/// - startDetached(): a thread nobody joins, for a job that may sit in a call with a time limit of its
///   own when its owner goes; the job owns all it uses.
/// - deliverTo(): hands a value from a worker to a QObject on its own thread, dropped when the object
///   has gone meanwhile.
namespace work {

/// The shared state behind a stop request.
class StopState {
public:
    using Wakes = std::list<std::function<void()>>;

    void requestStop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            // Under the lock, so that a wake removed by its waiter is never called afterwards.
            for (auto& wake : wakes_)
                wake();
        }
        cv_.notify_all();
    }
    bool stopRequested() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    }
    /// Sleeps until `deadline`; false when a stop came first (or was there already).
    template <class Clock, class Duration> bool waitUntil(std::chrono::time_point<Clock, Duration> deadline) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return !cv_.wait_until(lock, deadline, [this] { return stop_; });
    }

    /// Calls `wake` at the stop (at once when it came already) until removeWake(); `wake` runs under
    /// this state's lock, so it must be short and must not reach this state again.
    Wakes::iterator addWake(std::function<void()> wake) const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_)
            wake();
        return wakes_.insert(wakes_.end(), std::move(wake));
    }
    void removeWake(Wakes::iterator it) const {
        std::lock_guard<std::mutex> lock(mutex_);
        wakes_.erase(it);
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    mutable Wakes wakes_;
    bool stop_ = false;
};

/// What a worker holds: it asks whether to stop and sleeps in waits that a stop cuts short.
class StopToken {
public:
    /// While it lives, a stop of the token calls the function it was made with (see StopState::addWake).
    class Wake {
    public:
        Wake(std::shared_ptr<const StopState> state, std::function<void()> wake) : state_(std::move(state)) {
            if (state_)
                it_ = state_->addWake(std::move(wake));
        }
        ~Wake() {
            if (state_)
                state_->removeWake(it_);
        }
        Wake(const Wake&) = delete;
        Wake& operator=(const Wake&) = delete;

    private:
        std::shared_ptr<const StopState> state_;
        StopState::Wakes::iterator it_;
    };

    StopToken() = default;
    explicit StopToken(std::shared_ptr<const StopState> state) : state_(std::move(state)) {}

    bool stopRequested() const { return state_ && state_->stopRequested(); }
    /// Sleeps `d`; false when a stop cut the wait short or came before it.
    template <class Rep, class Period> bool waitFor(std::chrono::duration<Rep, Period> d) const {
        return waitUntil(std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(d));
    }
    bool waitSeconds(double seconds) const { return waitFor(std::chrono::duration<double>(seconds)); }
    template <class Clock, class Duration> bool waitUntil(std::chrono::time_point<Clock, Duration> deadline) const {
        if (!state_) {
            std::this_thread::sleep_until(deadline);
            return true;
        }
        return state_->waitUntil(deadline);
    }
    /// `wake` is called at a stop (at once when it came already) while the result lives.
    std::unique_ptr<Wake> onStop(std::function<void()> wake) const {
        return std::make_unique<Wake>(state_, std::move(wake));
    }

private:
    std::shared_ptr<const StopState> state_;
};

/// What the side that starts a worker holds.
class StopSource {
public:
    StopSource() : state_(std::make_shared<StopState>()) {}
    void requestStop() const { state_->requestStop(); }
    bool stopRequested() const { return state_->stopRequested(); }
    StopToken token() const { return StopToken(state_); }

private:
    std::shared_ptr<StopState> state_;
};

/// A pointer to an owner shared with workers. Copies share one slot: detach() on any copy empties all.
template <class T> class Guarded {
public:
    Guarded() : slot_(std::make_shared<Slot>()) {}
    explicit Guarded(T* target) : Guarded() { slot_->target = target; }

    /// Calls `f(T&)` while the owner is attached; false when it was detached. The owner cannot be
    /// detached during the call; `f` may call into this guard again (the lock is recursive).
    template <class F> bool with(F&& f) const {
        std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
        if (!slot_->target)
            return false;
        std::forward<F>(f)(*slot_->target);
        return true;
    }
    /// From now on with() does nothing; waits for a call in progress on another thread.
    void detach() const {
        std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
        slot_->target = nullptr;
    }
    bool attached() const {
        std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
        return slot_->target != nullptr;
    }

private:
    struct Slot {
        std::recursive_mutex mutex;
        T* target = nullptr;
    };
    std::shared_ptr<Slot> slot_;
};

/// A value threads share: a worker's state that its owner watches, or an owner's requests that a worker
/// sleeps on. change() updates it under its lock and wakes every wait; a wait ends when the value is
/// ready, at a deadline or at a stop. Copies share one value, so a worker that outlives its owner may
/// keep its copy.
template <class T> class Watched {
public:
    Watched() : core_(std::make_shared<Core>()) {}
    explicit Watched(T value) : Watched() { core_->value = std::move(value); }

    /// Calls `f(T&)` under the lock, then wakes every wait.
    template <class F> void change(F&& f) const {
        {
            std::lock_guard<std::mutex> lock(core_->mutex);
            std::forward<F>(f)(core_->value);
        }
        core_->cv.notify_all();
    }
    T get() const {
        std::lock_guard<std::mutex> lock(core_->mutex);
        return core_->value;
    }
    /// What `f(const T&)` returns, called under the lock: a part of the value without copying the rest.
    template <class F> auto read(F&& f) const {
        std::lock_guard<std::mutex> lock(core_->mutex);
        return std::forward<F>(f)(static_cast<const T&>(core_->value));
    }
    /// Sleeps until `ready(const T&)` holds or `stop` is requested, with no deadline: a worker waiting for
    /// its next job. Whether it holds. `ready` runs under the value's lock, as in waitUntil().
    template <class Ready> bool wait(Ready ready, const StopToken& stop = StopToken()) const {
        bool stopped = false;
        const auto wake = stopWake(stop, &stopped);
        std::unique_lock<std::mutex> lock(core_->mutex);
        const T& value = core_->value;
        core_->cv.wait(lock, [&] { return stopped || ready(value); });
        return ready(value);
    }
    /// Sleeps until `ready(const T&)` holds, `deadline` passes or `stop` is requested; whether it holds.
    /// `ready` runs under the value's lock: it must not ask the stop token (a stop takes the locks the
    /// other way round).
    template <class Ready, class Clock, class Duration>
    bool waitUntil(Ready ready, std::chrono::time_point<Clock, Duration> deadline,
                   const StopToken& stop = StopToken()) const {
        bool stopped = false;
        const auto wake = stopWake(stop, &stopped);
        std::unique_lock<std::mutex> lock(core_->mutex);
        const T& value = core_->value;
        core_->cv.wait_until(lock, deadline, [&] { return stopped || ready(value); });
        return ready(value);
    }
    template <class Ready, class Rep, class Period>
    bool waitFor(Ready ready, std::chrono::duration<Rep, Period> timeout, const StopToken& stop = StopToken()) const {
        return waitUntil(std::move(ready),
                         std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout),
                         stop);
    }

private:
    struct Core {
        std::mutex mutex;
        std::condition_variable cv;
        T value{};
    };
    /// Sets `*stopped` under the value's lock at a stop, so the wait cannot miss it.
    std::unique_ptr<StopToken::Wake> stopWake(const StopToken& stop, bool* stopped) const {
        Core* core = core_.get();
        return stop.onStop([core, stopped] {
            {
                std::lock_guard<std::mutex> lock(core->mutex);
                *stopped = true;
            }
            core->cv.notify_all();
        });
    }

    std::shared_ptr<Core> core_;
};

/// What a worker thread runs.
using Job = std::function<void(const StopToken&)>;

/// Runs `job` on a thread nobody joins: for a job that may be stuck in a call (one with a time limit of its
/// own) when its owner goes, so that the owner's thread never waits for it. The job must own everything it
/// uses (values, shared_ptr, Watched); the source asks it to stop. What the job captured is destroyed on
/// its thread before it counts as ended.
StopSource startDetached(Job job);
/// Detached jobs of the process that have not ended.
int detachedRunning();
/// Waits until no detached job runs or `timeout` has passed; true when none runs.
bool waitDetached(std::chrono::milliseconds timeout);
/// How long a program waits at its end for detached jobs: each has a time limit of its own, this only
/// spares one that is about to end the process's globals going under it.
inline constexpr std::chrono::milliseconds kExitGrace{3000};

/// Threads that belong to one owner. Each job gets a stop token; stopAll() asks every running job to
/// stop, and the destructor does so and joins them all. Finished threads are joined as new ones start.
class WorkerGroup {
public:
    using Job = work::Job;

    WorkerGroup() = default;
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    /// Runs `job` on a new thread; returns the source that stops this job alone.
    StopSource start(Job job);
    /// Asks every job to stop; returns at once.
    void stopAll();
    /// Waits until every job has ended or `timeout` has passed; true when none runs any more.
    bool waitIdle(std::chrono::milliseconds timeout);
    /// stopAll(), then join every thread.
    void shutdown();
    /// Jobs started and not yet ended.
    int running() const;

private:
    /// What a thread shares with its group; a thread that outlives the group (one that shut its own
    /// group down) still has it.
    struct Core {
        std::mutex mutex;
        std::condition_variable idle;
    };
    struct Entry {
        StopSource stop;
        std::thread thread;
        std::shared_ptr<bool> done; ///< guarded by Core::mutex
    };
    void reapLocked(std::list<Entry>& finished);

    std::shared_ptr<Core> core_ = std::make_shared<Core>();
    std::list<Entry> entries_; ///< guarded by core_->mutex
};

/// Queues `f` to run on `receiver`'s thread, unless `receiver` is gone by then. Call it from any
/// thread; take the QPointer on the receiver's own thread (when the job starts).
template <class F> void deliverTo(const QPointer<QObject>& receiver, F&& f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [receiver, f = std::forward<F>(f)]() mutable {
            if (receiver)
                f();
        },
        Qt::QueuedConnection);
}

/// Runs `work(token)` on `group` and hands its result to `done(result)` on `receiver`'s thread, unless
/// `receiver` has gone or the job was stopped. Call it on `receiver`'s thread.
template <class Work, class Done> StopSource runThen(WorkerGroup& group, QObject* receiver, Work work, Done done) {
    QPointer<QObject> target(receiver);
    return group.start([target, work = std::move(work), done = std::move(done)](const StopToken& token) mutable {
        auto result = work(token);
        if (token.stopRequested())
            return;
        deliverTo(target, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    });
}

} // namespace work
