#pragma once

#include "rf_rssi_collection_owner.h"
#include "rf_rssi_command.h"
#include "rf_rssi_command_ctrl.h"
#include "serial_port_ctrl.h"
#include "worker_kit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

/// Runs RSSI collections: one worker per collection starts the board's scanning, reads report after report
/// and hands each scan to the owner until stopped, then stops the board (up to ten attempts) and reports
/// the end. It also keeps custody of the face's serial link.
///
/// Threads: start, stop, openLink, closeLink and the destructor belong to the user-interface thread; each
/// collection has a worker of its own, which calls the owner (see RfRssiCollectionOwner).
/// Rules that keep them apart:
/// - each collection has its own stop request and running state; an earlier worker's end never touches
///   a later collection's;
/// - a worker holds the link from its first exchange to its last stop attempt; a collection started while
///   an earlier worker is still ending waits, on its own worker, for the link, so exchanges of two workers
///   never overlap;
/// - the link is opened and closed only through openLink and closeLink: closing while a worker holds the
///   link hands the close to that worker, which closes after its last exchange; opening waits (bounded,
///   on the controller's clock like the worker's own waits) for such a worker to let go;
/// - a port that fails under a collection (adapter unplugged) ends it at once: no stop attempts on a dead
///   port, the owner gets a message request and the end with reason PortFailed.
/// A stop is seen within RfRssiCommandControl::STOP_CHECK_MS of any wait on the board.
///
/// Workers call the owner until they have ended; the destructor stops them, detaches the owner and joins
/// them, so the owner (and the link) need only outlive the controller.
class RfRssiCollectionControl {
public:
    static constexpr int START_TIMEOUT_MS = 2000;
    static constexpr int REPORT_TIMEOUT_MS = 2000;
    static constexpr int STOP_TIMEOUT_MS = 100;
    static constexpr int STOP_ATTEMPTS = 10;
    /// How long stop() waits for the worker.
    static constexpr std::chrono::milliseconds STOP_WAIT{1000};
    /// How long openLink() waits for an ending worker to let go of the link, on the controller's clock.
    static constexpr int LINK_WAIT_MS = 3000;

    /// Without a clock the board's time-outs and openLink's wait run on the steady clock.
    RfRssiCollectionControl(RfRssiCollectionOwner& owner, SerialPortCtrl& link, RfRssiCommandControl::Clock clock = {});
    ~RfRssiCollectionControl();
    RfRssiCollectionControl(const RfRssiCollectionControl&) = delete;
    RfRssiCollectionControl& operator=(const RfRssiCollectionControl&) = delete;

    /// Starts a collection of the range (either order) with the scan time byte; returns at once with the
    /// collection's number, which every owner call about it carries. A running collection is asked to
    /// stop first (without waiting).
    int start(int start_index, int end_index, int scan_time);
    /// Asks the running collection to stop and waits until its worker has ended, at most STOP_WAIT.
    /// True when no collection runs any more. Does nothing when none runs.
    bool stop();
    /// True from start() until the latest collection's worker has ended.
    bool isRunning() const;
    /// The number of the latest collection (0 before the first).
    int currentCollection() const;

    /// Applies `params` and opens the link, once no worker holds it (waits up to LINK_WAIT_MS for one that
    /// is ending); false when the port could not be opened or the link stayed busy.
    bool openLink(const SerialPortParams& params);
    /// Closes the link now, or, while a worker still holds it, lets that worker close it after its last
    /// exchange. Never blocks on a worker.
    void closeLink();
    /// Whether a worker holds the link now.
    bool linkBusy() const;

private:
    struct Collection {
        int id = 0;
        int start_index = 0;
        int end_index = 0;
        int scan_time = 0;
        work::StopSource stop;
        std::mutex mutex;
        std::condition_variable ended;
        std::atomic<bool> running{true};
    };

    void runCollection(const std::shared_ptr<Collection>& c, const work::StopToken& token);
    /// Blocks the calling worker until the link is free, then holds it.
    void takeLink();
    /// Lets go of the link, closing it first when a close was handed over.
    void releaseLink();
    std::shared_ptr<Collection> current() const;

    work::Guarded<RfRssiCollectionOwner> owner_;
    const Texts& texts_;
    SerialPortCtrl& link_;
    const RfRssiCommandControl::Clock clock_;
    RfRssiCommandControl exchange_;

    mutable std::mutex link_mutex_;
    std::condition_variable link_free_;
    bool link_in_use_ = false;   ///< guarded by link_mutex_
    bool close_pending_ = false; ///< guarded by link_mutex_

    mutable std::mutex current_mutex_;
    std::shared_ptr<Collection> current_; ///< guarded by current_mutex_
    int next_id_ = 1;                     ///< user-interface thread only

    work::WorkerGroup workers_; ///< last: destroyed (joined) first
};
