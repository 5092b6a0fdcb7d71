#pragma once

#include "dfu_download_ctrl.h"
#include "dfu_log_ctrl.h"
#include "dfu_owner.h"
#include "log_sink.h"
#include "usb_hid_find.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class Texts;

/// The download to one boot loader: its own controller (and so its own worker), and the owner that
/// controller reports to. What the worker reports leaves through queued signals, so the command line
/// reads it on its own thread; the figures for the progress are kept here.
///
/// Threads: construction, start(), stop() and the destructor on the owner's thread; the DfuOwner and
/// LogSink calls on the download worker. The destructor stops the download and waits for its worker.
class DeviceDownload : public QObject, public dfu::DfuOwner, public LogSink {
    Q_OBJECT
public:
    /// The boot loader's device lock lives in `lock_dir`.
    DeviceDownload(const HidFind::Entry& device, const Texts& texts, const QString& lock_dir,
                   QObject* parent = nullptr);
    ~DeviceDownload() override;

    /// Starts writing `images` (and reading them back when `verify`). Returns at once.
    void start(const std::vector<DfuControl::Image>& images, bool verify);
    /// Asks the download to stop; it ends with ResultStopped once the device is closed.
    void stop();

    const HidFind::Entry& device() const { return m_device; }
    /// -1 while running, else dfu::DfuResult.
    int result() const { return m_result.load(); }
    /// The numbered step the log wrote last ("4. Download to chip"); empty before the first.
    QString lastStep() const;
    /// Seconds from start() to the result.
    double seconds() const;
    /// The bytes the download moves over the link: the images once, twice with verify.
    qint64 totalBytes() const { return m_total; }

    /// How far a download with phases of `sizes` bytes is when phase `phase` is at `position`, 0..100.
    static int percentOf(const std::vector<qint64>& sizes, int phase, qint64 position);

    // dfu::DfuOwner, on the worker
    void setProgressView(qint64 total = 100, qint64 position = 0) override;
    void setResult(int result) override;
    dfu::LogControl& log_ctrl() override { return *m_log; }
    const Texts& texts() const override { return m_texts; }
    // LogSink, on the worker
    void append(const QString& fragment, bool clear) override;

signals:
    void progressChanged(int percent);
    /// The download began phase `phase`: each image's write in turn, then (with verify) each one's read-back.
    void phaseChanged(int phase);
    void stepChanged(const QString& step);
    /// One plain line of the download log.
    void logLine(const QString& line);
    void finished(int result);

private:
    using Clock = std::chrono::steady_clock;

    const HidFind::Entry m_device;
    const Texts& m_texts;
    std::unique_ptr<dfu::LogControl> m_log;
    std::vector<qint64> m_phase_sizes;
    qint64 m_total = 0;
    // Worker-side progress state: one worker calls in, so only the percent needs to be atomic.
    int m_phase = -1;
    bool m_last_was_reset = false;
    std::atomic<int> m_percent{0};
    std::atomic<int> m_result{-1};
    mutable std::mutex m_mutex; ///< guards m_step and the times
    QString m_step;
    Clock::time_point m_started{};
    Clock::time_point m_ended{};
    /// Last: its destructor stops and joins the worker before the members above go.
    std::unique_ptr<DfuControl> m_ctrl;
};
