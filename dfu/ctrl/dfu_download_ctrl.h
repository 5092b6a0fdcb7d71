#pragma once

#include "dfu_owner.h"
#include "programs.h"
#include "usb_hid.h"
#include "usb_hid_find.h"
#include "worker_kit.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/// Runs firmware downloads: on a worker thread per download it opens the boot loader's USB HID device,
/// connects, erases the sectors under the images it was given, writes them, reads them back in verify
/// mode, reboots the chip and closes the device, reporting log lines, progress and the result (0 failed,
/// 1 succeeded, 2 stopped) to its owner.
///
/// Threads: start(), stop(), detachAll() and the destructor are called on the owner's thread. Each
/// download runs on a worker of its own and reaches the owner only through the DfuOwner calls, each made
/// while the owner is attached to that download; the owner's calls may call stop().
///
/// Each download has its own stop request. Starting while an earlier download is still ending (the face
/// allows it right after a stop) asks that one to stop too and detaches it from the owner, and lets the new
/// download open the device only once the earlier one has closed it (at most kHandOverWaitMs; a stop ends
/// the wait at once). A failed write or read send is retried while the device is present; an unplugged
/// device fails the download instead of being retried for ever. Destroying the controller stops every
/// download and waits for each to end (within one report read once stopped); no download calls the owner
/// after the destructor began.
class DfuControl {
public:
    static constexpr int kSectorSize = 4096;
    /// Erase response time-out for each sector erased.
    static constexpr int kEraseTimeoutPerSectorMs = 2000;
    static constexpr int kResponseTimeoutMs = 100;
    /// How long a new download waits for a stopped one to let go of the device.
    static constexpr int kHandOverWaitMs = 5000;

    /// Seconds on a steady clock.
    using Clock = std::function<double()>;

    /// One image as the worker writes it.
    struct Image {
        quint32 addr = 0;
        QByteArray data;
    };
    /// One erase: the block's own address and size, and the frame's sector count.
    struct EraseBlock {
        quint32 addr = 0;
        quint32 size = 0;
        int sectors = 0;
    };

    /// `clock` measures the erase time-outs; null: the steady clock. The device locks that keep a boot
    /// loader to one download, here and in other programs, live in `lock_dir`.
    explicit DfuControl(dfu::DfuOwner& owner, Clock clock = nullptr, QString lock_dir = HidDevice::defaultLockDir());
    ~DfuControl();
    DfuControl(const DfuControl&) = delete;
    DfuControl& operator=(const DfuControl&) = delete;

    /// Starts a download of `images` (in list order) to `device` in `mode` (0 download, 1 download and
    /// verify), after detaching the earlier ones (detachAll). Returns at once.
    void start(std::vector<Image> images, const HidFind::Entry& device, int mode);
    /// Asks the download started last to stop; it ends at its next check.
    void stop();
    /// Asks every download started so far to stop and keeps what they would still report away from the
    /// owner: once this returns, none of them calls the owner again.
    void detachAll();
    /// True while a download this controller started is still running.
    bool isRunning() const;
    /// Waits up to `timeout_ms` for every download to end; true when none is left running.
    bool waitForIdle(int timeout_ms);

    /// What a download of a program set writes: each image's address and unpadded data, in set order.
    static std::vector<Image> imagesOf(const Programs& pgs);
    /// The images joined into erase blocks in list order (a block takes in every image that starts at
    /// or before the end of the sector after its last full sector).
    static std::vector<EraseBlock> mergeEraseBlocks(const std::vector<Image>& images);
    /// Sectors an erase at `addr` of `size` bytes covers.
    static int sectorCount(quint32 addr, quint32 size);

    struct Run;

private:
    dfu::DfuOwner& m_owner;
    const Clock m_clock;
    const QString m_lock_dir;
    mutable std::mutex m_mutex;
    /// Downloads that may still call the owner; the last one is the one stop() stops.
    std::vector<std::shared_ptr<Run>> m_runs;
    work::WorkerGroup m_workers;
};
