#include "worker_kit.h"

#include <algorithm>

namespace work {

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

void startDetached(std::function<void()> job) {
    std::thread(std::move(job)).detach();
}

int WorkerGroup::running() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !*e.done; }));
}

} // namespace work
