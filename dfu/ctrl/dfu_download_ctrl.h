#pragma once

#include "dfu_owner.h"
#include "usb_hid_find.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// Runs firmware downloads: on a worker thread per download it opens the boot loader's USB HID device,
/// connects, erases the sectors under the images it was given, writes them, reads them back in verify mode, reboots the
/// chip and closes the device, reporting log lines, progress and the result (0 failed, 1 succeeded, 2 stopped) to its
/// owner.
///
/// Each download has its own stop request. Starting while an earlier download is still ending (the face
/// allows it right after a stop) asks that one to stop too, keeps its late lines and result away from the
/// owner, and lets the new download open the device only once the earlier one has closed it (at most 5 s).
/// A failed write or read send is retried while the device is present; an unplugged device fails the
/// download instead of being retried for ever.
/// Destroying the controller stops every download and waits up to 3 s for them; after that no download
/// calls the owner again (a download still ending holds only its own state).
class DfuControl {
public:
    static constexpr int kSectorSize = 4096;
    /// Erase response time-out for each sector erased.
    static constexpr int kEraseTimeoutPerSectorMs = 2000;
    static constexpr int kResponseTimeoutMs = 100;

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

    explicit DfuControl(dfu::DfuOwner* owner);
    ~DfuControl();
    DfuControl(const DfuControl&) = delete;
    DfuControl& operator=(const DfuControl&) = delete;

    /// Starts a download of `images` (in list order) to `device` in `mode` (0 download, 1 download and
    /// verify). Returns at once.
    void start(std::vector<Image> images, const HidFind::Entry& device, int mode);
    /// Asks the download started last to stop; it ends at its next check.
    void stop();
    /// True while a download this controller started is still running.
    bool isRunning() const;
    /// Waits up to `timeout_ms` for every download to end; true when none is left running.
    bool waitForIdle(int timeout_ms) const;

    /// The images joined into erase blocks in list order (a block takes in every image that starts at
    /// or before the end of the sector after its last full sector).
    static std::vector<EraseBlock> mergeEraseBlocks(const std::vector<Image>& images);
    /// Sectors an erase at `addr` of `size` bytes covers.
    static int sectorCount(quint32 addr, quint32 size);

    struct Run;

private:
    struct Worker {
        std::shared_ptr<Run> run;
        std::thread thread;
    };
    void reapFinishedLocked();

    dfu::DfuOwner* m_owner;
    mutable std::mutex m_mutex;
    std::vector<Worker> m_workers;
    std::shared_ptr<Run> m_last;
};
