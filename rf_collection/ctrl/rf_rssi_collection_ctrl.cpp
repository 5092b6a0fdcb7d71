#include "rf_rssi_collection_ctrl.h"

#include "log_sink.h"
#include "markup.h"

#include <QColor>

#include <cmath>

RfRssiCollectionControl::RfRssiCollectionControl(RfRssiCollectionOwner& owner, SerialPortCtrl& link,
                                                 RfRssiCommandControl::Clock clock)
    : owner_(&owner), texts_(owner.texts()), link_(link), clock_(RfRssiCommandControl::orSteady(std::move(clock))),
      exchange_(link, RfRssiCommand(), clock_) {
    qRegisterMetaType<RfRssiCollectionEnd>();
}

RfRssiCollectionControl::~RfRssiCollectionControl() {
    workers_.stopAll();
    owner_.detach();
    // The workers still tell the board to stop; they need the link, which outlives this controller.
    workers_.shutdown();
}

std::shared_ptr<RfRssiCollectionControl::Collection> RfRssiCollectionControl::current() const {
    std::lock_guard<std::mutex> lock(current_mutex_);
    return current_;
}

int RfRssiCollectionControl::start(int start_index, int end_index, int scan_time) {
    auto c = std::make_shared<Collection>();
    c->id = next_id_++;
    c->start_index = start_index;
    c->end_index = end_index;
    c->scan_time = scan_time;
    std::shared_ptr<Collection> previous;
    {
        std::lock_guard<std::mutex> lock(current_mutex_);
        previous = current_;
        current_ = c;
    }
    if (previous)
        previous->stop.requestStop();
    // The worker sees only its own collection's stop request; c->stop is touched on this thread alone.
    c->stop = workers_.start([this, c](const work::StopToken& token) { runCollection(c, token); });
    return c->id;
}

bool RfRssiCollectionControl::stop() {
    const auto c = current();
    if (!c || !c->running)
        return true;
    c->stop.requestStop();
    std::unique_lock<std::mutex> lock(c->mutex);
    return c->ended.wait_for(lock, STOP_WAIT, [&] { return !c->running.load(); });
}

bool RfRssiCollectionControl::isRunning() const {
    const auto c = current();
    return c && c->running;
}

int RfRssiCollectionControl::currentCollection() const {
    const auto c = current();
    return c ? c->id : 0;
}

bool RfRssiCollectionControl::openLink(const SerialPortParams& params) {
    std::unique_lock<std::mutex> lock(link_mutex_);
    // The ending worker's stop attempts run on the clock, so the wait for them does too: it looks at the
    // clock as often as an exchange does, and wakes at once when the link is let go.
    const double until = clock_() + LINK_WAIT_MS / 1000.0;
    while (link_in_use_) {
        if (std::llround((until - clock_()) * 1000.0) <= 0)
            return false;
        link_free_.wait_for(lock, std::chrono::milliseconds(RfRssiCommandControl::STOP_CHECK_MS));
    }
    close_pending_ = false;
    link_.setPort(params);
    return link_.open();
}

void RfRssiCollectionControl::closeLink() {
    std::lock_guard<std::mutex> lock(link_mutex_);
    if (link_in_use_)
        close_pending_ = true;
    else
        link_.close();
}

bool RfRssiCollectionControl::linkBusy() const {
    std::lock_guard<std::mutex> lock(link_mutex_);
    return link_in_use_;
}

void RfRssiCollectionControl::takeLink() {
    std::unique_lock<std::mutex> lock(link_mutex_);
    link_free_.wait(lock, [this] { return !link_in_use_; });
    link_in_use_ = true;
}

void RfRssiCollectionControl::releaseLink() {
    {
        std::lock_guard<std::mutex> lock(link_mutex_);
        if (close_pending_)
            link_.close();
        close_pending_ = false;
        link_in_use_ = false;
    }
    link_free_.notify_all();
}

void RfRssiCollectionControl::runCollection(const std::shared_ptr<Collection>& c, const work::StopToken& token) {
    RfRssiCollectionEnd end;
    end.collection = c->id;
    takeLink();
    if (!link_.isOpen()) {
        end.reason = RfRssiCollectionEnd::Reason::LinkClosed;
    } else if (token.stopRequested()) {
        // Stopped while an earlier worker still held the link: nothing was asked of the board.
        end.reason = RfRssiCollectionEnd::Reason::NotConfirmed;
    } else {
        const RfRssiResult started =
            exchange_.startCollection(c->start_index, c->end_index, c->scan_time, START_TIMEOUT_MS, token);
        end.started = started.ok();
        // A stop that cut the wait for the start reply short leaves the start open: the board may have
        // started, and its reply comes before the stop's.
        const bool start_open = started.status == RfRssiResult::Failed && token.stopRequested();
        bool port_failed = started.portFailed();
        while (end.started && !port_failed && !token.stopRequested()) {
            const RfRssiResult report =
                exchange_.getCollectionRpt(c->start_index, c->end_index, REPORT_TIMEOUT_MS, token);
            if (report.ok() && !token.stopRequested())
                owner_.with([&](RfRssiCollectionOwner& o) { o.setCollectionUpdated(c->id, report.values); });
            port_failed = report.portFailed();
            // A failed read (time-out, bad frame) is skipped: the next report may be good.
        }
        // The board is told to stop even when it did not confirm the start: it may have started anyway. A
        // reply late for one attempt still counts in the next; a board that says it is not collecting
        // (0xAA) is as quiet as a stopped one, and asking again would get the same answer.
        for (int attempt = 0; attempt < STOP_ATTEMPTS && !port_failed; ++attempt) {
            bool start_seen = false;
            const RfRssiResult stopped =
                exchange_.stopCollection(STOP_TIMEOUT_MS, {}, start_open && !end.started ? &start_seen : nullptr);
            end.started = end.started || start_seen;
            end.board_stopped = stopped.ok() || stopped.status == RfRssiResult::Refused;
            port_failed = stopped.portFailed();
            if (end.board_stopped)
                break;
        }
        end.reason = port_failed   ? RfRssiCollectionEnd::Reason::PortFailed
                     : end.started ? RfRssiCollectionEnd::Reason::Stopped
                                   : RfRssiCollectionEnd::Reason::NotConfirmed;
    }
    releaseLink();
    owner_.with([&](RfRssiCollectionOwner& o) {
        if (end.reason == RfRssiCollectionEnd::Reason::PortFailed) {
            MessageRequest box;
            box.title = texts_.str("rf_rssi");
            box.text = Markup::getHtmlStr(texts_.str("dev_pull"), palette::kFailure, 4);
            box.icon = 3;
            o.requestMessage(box);
        }
        o.setCollectionReted(end);
    });
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->running = false;
    }
    c->ended.notify_all();
}
