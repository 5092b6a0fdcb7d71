/*
 * Runs the jobs of work:: on std::threads. Detached jobs are counted in one process-wide record
 * whose condition variable waitDetached() sleeps on. A WorkerGroup keeps one entry per thread with
 * a done flag that the thread sets under the group's mutex; start() joins the finished threads it
 * finds, and shutdown() stops and joins the rest.
 */
#include "worker_kit.h"

#include <algorithm>

namespace work {

namespace {

struct Detached {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

/// Never destroyed: a detached job may end while the process exits.
Detached& detached() {
    // Allocated and never deleted, so a thread that ends after main returns still finds its mutex.
    static Detached* d = new Detached;
    return *d;
}

} // namespace

StopSource startDetached(Job job) {
    StopSource stop;
    Detached& d = detached();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        ++d.running;
    }
    std::thread([&d, token = stop.token(), job = std::move(job)]() mutable {
        {
            // Whatever the job holds goes here, on its thread, before it counts as ended.
            StopToken mine;
            // Moving the token and job into locals of this inner scope destroys them here, before
            // the count drops, instead of with the lambda afterwards.
            std::swap(mine, token);
            Job run;
            run.swap(job);
            run(mine);
        }
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            --d.running;
        }
        d.idle.notify_all();
    }).detach();
    return stop;
}

int detachedRunning() {
    Detached& d = detached();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.running;
}

bool waitDetached(std::chrono::milliseconds timeout) {
    Detached& d = detached();
    std::unique_lock<std::mutex> lock(d.mutex);
    return d.idle.wait_for(lock, timeout, [&d] { return d.running == 0; });
}

WorkerGroup::~WorkerGroup() {
    shutdown();
}

StopSource WorkerGroup::start(Job job) {
    std::list<Entry> finished;
    StopSource stop;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        reapLocked(finished);
        auto done = std::make_shared<bool>(false);
        entries_.push_back(Entry{stop, {}, done});
        // The thread holds core by shared_ptr, not the group, and cannot set done before this lock
        // is released, so its entry always exists by then.
        entries_.back().thread = std::thread([core = core_, done, token = stop.token(), job = std::move(job)] {
            job(token);
            std::lock_guard<std::mutex> lock(core->mutex);
            *done = true;
            core->idle.notify_all();
        });
    }
    for (auto& e : finished)
        e.thread.join();
    return stop;
}

void WorkerGroup::reapLocked(std::list<Entry>& finished) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Taken before splice, which moves the node over to finished.
        auto next = std::next(it);
        if (*it->done)
            finished.splice(finished.end(), entries_, it);
        it = next;
    }
}

void WorkerGroup::stopAll() {
    std::lock_guard<std::mutex> lock(core_->mutex);
    for (auto& e : entries_)
        e.stop.requestStop();
}

bool WorkerGroup::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(core_->mutex);
    // Ended entries stay listed until they are reaped, so they count as idle; an empty list is
    // idle at once.
    return core_->idle.wait_for(lock, timeout, [this] {
        return std::all_of(entries_.begin(), entries_.end(), [](const Entry& e) { return *e.done; });
    });
}

void WorkerGroup::shutdown() {
    std::list<Entry> all;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        for (auto& e : entries_)
            e.stop.requestStop();
        // Emptying entries_ here lets running() and waitIdle() see no jobs while the joins go on.
        all.swap(entries_);
    }
    for (auto& e : all) {
        // A job that shuts its own group down cannot join itself; it ends on its own.
        if (e.thread.get_id() == std::this_thread::get_id())
            e.thread.detach();
        else
            e.thread.join();
    }
}

int WorkerGroup::running() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !*e.done; }));
}

} // namespace work
