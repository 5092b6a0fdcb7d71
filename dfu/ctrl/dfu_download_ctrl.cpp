#include "dfu_download_ctrl.h"

#include "dfu_command.h"
#include "dfu_log_ctrl.h"
#include "log_sink.h"
#include "texts.h"
#include "usb_hid.h"

#include <QColor>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

using dfu::DfuOwner;

namespace {
// A HID read cannot be interrupted: a long wait for an answer is read in slices so that a stop is seen.
constexpr int kStopSliceMs = 100;
// After a failed send, a short read tells a device that is gone from one that is only busy.
constexpr int kGoneProbeMs = 1;

const QColor kParamBlue(50, 50, 255);

QString hex6(quint32 value) {
    return QString::asprintf("0x%.6X", value);
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

/// One download as the controller and its worker share it.
struct DfuControl::Run {
    Run(DfuOwner& o, HidFind::Entry d, int m, std::vector<Image> i, Clock c, QString l)
        : owner(&o), device(std::move(d)), mode(m), images(std::move(i)), clock(std::move(c)), lock_dir(std::move(l)) {}

    /// Marks the run ended and lets the downloads waiting for it go on.
    void end() {
        std::vector<std::shared_ptr<Run>> waiting;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            waiting.swap(waiters);
        }
        for (const auto& next : waiting)
            next->earlierEnded();
    }
    /// `next` waits for this run to end; false when it has ended already.
    bool addWaiter(const std::shared_ptr<Run>& next) {
        std::lock_guard<std::mutex> lock(mutex);
        if (ended)
            return false;
        waiters.push_back(next);
        ++next->earlier_running;
        return true;
    }
    /// One of the downloads this one waits for has ended; the last one lets it go on.
    void earlierEnded() {
        if (--earlier_running == 0)
            handover.requestStop();
    }
    bool hasEnded() {
        std::lock_guard<std::mutex> lock(mutex);
        return ended;
    }

    const work::Guarded<DfuOwner> owner;
    const HidFind::Entry device;
    const int mode;
    const std::vector<Image> images;
    const Clock clock;
    const QString lock_dir;
    work::StopSource stop; ///< the worker's own, set when it starts (under the controller's mutex)
    /// Ends this run's wait for the device: fired once the earlier runs have ended, or by this run's stop.
    const work::StopSource handover;
    /// Earlier runs still to end, plus one while start() registers them.
    std::atomic<int> earlier_running{1};

private:
    std::mutex mutex;
    bool ended = false;
    std::vector<std::shared_ptr<Run>> waiters; ///< later runs waiting for this one to end
};

namespace {

/// One download on the worker thread.
class Downloader {
public:
    Downloader(const DfuControl::Run& run, work::StopToken token)
        : m_run(run), m_token(std::move(token)), m_hid(run.lock_dir) {}
    void dfuRun();

private:
    enum class Step { Ok, Fail, Stopped };

    bool stopped() const { return m_token.stopRequested(); }

    /// `f(owner)` while the owner is attached to this download.
    template <class F> void toOwner(F&& f) { m_run.owner.with(std::forward<F>(f)); }
    /// `f(log, texts)` while the owner is attached.
    template <class F> void toLog(F&& f) {
        toOwner([&](DfuOwner& owner) { f(owner.log_ctrl(), owner.texts()); });
    }
    void logHead(const char* key, const QColor& color) {
        toLog([&](dfu::LogControl& log, const Texts&) { log.setLogKeyView(key, color, false, 1, false); });
    }
    /// "Label: Address: 0x...... - Size: 0x......" under a heading; `label_key` names the label.
    void logRange(const char* label_key, quint32 addr, quint32 size) {
        toLog([&](dfu::LogControl& log, const Texts& str) {
            const QStringList txts{str(label_key) + QStringLiteral(": "), str("addr") + QStringLiteral(": "),
                                   hex6(addr), QStringLiteral(" - ") + str("size") + QStringLiteral(": "), hex6(size)};
            log.setLogView(txts, {palette::kGrey, kParamBlue, palette::kEmphasis, palette::kGrey, palette::kWarning},
                           {false, true, false, false, false}, 2, false);
        });
    }
    void setResultView(bool ok, int head) {
        toLog([&](dfu::LogControl& log, const Texts&) {
            log.setLogKeyView(ok ? "success" : "fail", ok ? palette::kSuccess : palette::kFailure, false, head, true);
        });
    }
    double lastTime() {
        double t = 0.0;
        toLog([&](dfu::LogControl& log, const Texts&) { t = log.getLastTime(); });
        return t;
    }
    void setLastTime(double t) {
        toLog([&](dfu::LogControl& log, const Texts&) { log.setLastTime(t); });
    }
    void progress(qint64 total = 100, qint64 position = 0) {
        toOwner([&](DfuOwner& owner) { owner.setProgressView(total, position); });
    }

    bool openDevice();
    Step connectChip();
    Step eraseChip();
    Step eraseBlock(const DfuControl::EraseBlock& block);
    using ImageStep = Step (Downloader::*)(const DfuControl::Image&);
    /// A step that runs `image_step` on every image in list order under one heading.
    Step eachImage(const char* key, const QColor& color, ImageStep image_step);
    Step writeImage(const DfuControl::Image& image);
    Step verifyImage(const DfuControl::Image& image);
    void rebootChip();
    void closeDevice();

    enum class Send { Sent, Stopped, Gone };
    Send sendChunk(const QByteArray& frame);
    /// One answer within `timeout_ms` on the run's clock, read in slices that a stop ends.
    HidRead readStoppable(int timeout_ms);

    const DfuControl::Run& m_run;
    const work::StopToken m_token;
    HidDevice m_hid;
    DfuCommand m_cmd;
};

void Downloader::dfuRun() {
    toLog([](dfu::LogControl& log, const Texts&) { log.setStartRecord(); });
    bool ok = openDevice();
    const bool opened = ok;
    if (ok && !stopped()) {
        Step step = connectChip();
        if (step == Step::Ok && !stopped())
            step = eraseChip();
        if (step == Step::Ok && !stopped())
            step = eachImage("dld_chip", QColor(61, 0, 245), &Downloader::writeImage);
        if (step == Step::Ok && !stopped() && m_run.mode == dfu::ModeDownloadVerify)
            step = eachImage("verify", QColor(245, 100, 0), &Downloader::verifyImage);
        if (step == Step::Ok && !stopped())
            rebootChip(); // not confirmed by the chip: its outcome does not change the result
        ok = step == Step::Ok;
    }
    if (opened)
        closeDevice();
    const int result = stopped() ? dfu::ResultStopped : ok ? dfu::ResultSuccess : dfu::ResultFail;
    toOwner([result](DfuOwner& owner) { owner.setResult(result); });
}

bool Downloader::openDevice() {
    logHead("open_dev", palette::kEmphasis);
    // The name comes from the device's own strings: shown as text, never as mark-up.
    toLog([&](dfu::LogControl& log, const Texts& str) {
        log.setLogView({str("dfu_dev") + QStringLiteral(": "), m_run.device.name.toHtmlEscaped()},
                       {palette::kGrey, palette::kEmphasis}, {false, true}, 2, false);
    });
    const bool ok = !m_run.device.path.isEmpty() && m_hid.open(m_run.device.path);
    setResultView(ok, 2);
    if (!ok && m_hid.openDenied()) {
        const QString node = QString::fromUtf8(m_run.device.path).toHtmlEscaped();
        toLog([&](dfu::LogControl& log, const Texts& str) {
            log.setLogView({str("acc_usb").arg(node)}, {palette::kFailure}, {true}, 2, false);
        });
    }
    return ok;
}

Downloader::Step Downloader::connectChip() {
    logHead("con_chip", QColor(50, 220, 67));
    const QByteArray frame = m_cmd.getConnectCmd();
    bool ok = m_hid.sendPack(frame);
    if (ok) {
        const HidRead rsp = m_hid.readPack(DfuControl::kResponseTimeoutMs);
        ok = rsp.isOk() && m_cmd.checkConnectRsp(*rsp, frame);
    }
    setResultView(ok, 2);
    return ok ? Step::Ok : Step::Fail;
}

Downloader::Step Downloader::eraseChip() {
    logHead("er_chip", QColor(50, 203, 220));
    Step step = Step::Ok;
    // Merging needs no device, so the blocks are known up front; no erase frame goes out once a stop
    // is requested.
    for (const auto& block : DfuControl::mergeEraseBlocks(m_run.images)) {
        if (stopped())
            return Step::Stopped;
        step = eraseBlock(block);
        if (step != Step::Ok)
            break;
    }
    if (step == Step::Stopped)
        return step;
    setResultView(step == Step::Ok, 2);
    return step;
}

Downloader::Step Downloader::eraseBlock(const DfuControl::EraseBlock& block) {
    // The log shows the block itself; the frame carries its address unrounded and the sectors it touches.
    logRange("erase", block.addr, block.size);
    const int sectors = block.sectors;
    if (sectors > 0xFFFF)
        return Step::Fail;
    const QByteArray frame = m_cmd.getFlashEraseSectorCmd(block.addr, static_cast<quint16>(sectors));
    if (!m_hid.sendPack(frame))
        return Step::Fail;
    const HidRead rsp = readStoppable(sectors * DfuControl::kEraseTimeoutPerSectorMs);
    if (!rsp.isOk() && stopped())
        return Step::Stopped;
    return rsp.isOk() && m_cmd.checkFlashEraseSectorRsp(*rsp, frame) ? Step::Ok : Step::Fail;
}

HidRead Downloader::readStoppable(int timeout_ms) {
    const double deadline = m_run.clock() + timeout_ms / 1000.0;
    for (;;) {
        const double left_ms = (deadline - m_run.clock()) * 1000.0;
        if (left_ms <= 0.0)
            return HidRead::timeout();
        const int slice = static_cast<int>(std::clamp(std::ceil(left_ms), 1.0, double(kStopSliceMs)));
        HidRead rsp = m_hid.readPack(slice);
        if (rsp.kind != HidRead::Kind::Timeout || stopped())
            return rsp;
    }
}

Downloader::Send Downloader::sendChunk(const QByteArray& frame) {
    // A failed send is tried again for as long as the device is there; once it is gone, retrying would
    // spin for ever.
    while (!m_hid.sendPack(frame)) {
        if (stopped())
            return Send::Stopped;
        if (m_hid.readPack(kGoneProbeMs).isGone())
            return Send::Gone;
    }
    return Send::Sent;
}

Downloader::Step Downloader::eachImage(const char* key, const QColor& color, ImageStep image_step) {
    logHead(key, color);
    // The step's own result line spans the whole step, not just its last image.
    const double saved = lastTime();
    Step step = Step::Ok;
    for (const auto& image : m_run.images) {
        if (stopped())
            return Step::Stopped;
        logRange("program", image.addr, static_cast<quint32>(image.data.size()));
        progress();
        step = (this->*image_step)(image);
        if (step == Step::Stopped)
            return step;
        setResultView(step == Step::Ok, 3);
        if (step != Step::Ok)
            break;
    }
    setLastTime(saved);
    setResultView(step == Step::Ok, 2);
    return step;
}

Downloader::Step Downloader::writeImage(const DfuControl::Image& image) {
    const QByteArray& data = image.data;
    const QByteArray config = m_cmd.getFlashWriteConfigureCmd(image.addr, static_cast<quint32>(data.size()));
    if (!m_hid.sendPack(config))
        return Step::Fail;
    const HidRead config_rsp = m_hid.readPack(DfuControl::kResponseTimeoutMs);
    if (!config_rsp.isOk() || !m_cmd.checkFlashWriteConfigureRsp(*config_rsp, config))
        return Step::Fail;
    int offset = 0;
    while (offset < data.size()) {
        if (stopped())
            return Step::Stopped;
        const auto chunk = m_cmd.getFlashWriteCmd(data, offset);
        switch (sendChunk(chunk.frame)) {
        case Send::Stopped:
            return Step::Stopped;
        case Send::Gone:
            return Step::Fail;
        case Send::Sent:
            break;
        }
        offset += chunk.taken;
        progress(data.size(), offset);
        const HidRead rsp = m_hid.readPack(DfuControl::kResponseTimeoutMs);
        // Only a refusal fails the chunk; a response that is not a write answer lets the walk go on.
        if (!rsp.isOk() || m_cmd.checkFlashWriteRsp(*rsp, chunk.frame) == 0)
            return Step::Fail;
    }
    return Step::Ok;
}

Downloader::Step Downloader::verifyImage(const DfuControl::Image& image) {
    const QByteArray& data = image.data;
    int offset = 0;
    while (offset < data.size()) {
        if (stopped())
            return Step::Stopped;
        const int length = std::min(DfuCommand::kMaxData, data.size() - offset);
        const auto frame = m_cmd.getFlashReadCmd(image.addr + static_cast<quint32>(offset), length);
        if (!frame)
            return Step::Fail;
        switch (sendChunk(*frame)) {
        case Send::Stopped:
            return Step::Stopped;
        case Send::Gone:
            return Step::Fail;
        case Send::Sent:
            break;
        }
        const int from = offset;
        offset += length;
        progress(data.size(), offset);
        const HidRead rsp = m_hid.readPack(DfuControl::kResponseTimeoutMs);
        if (!rsp.isOk())
            return Step::Fail;
        const auto got = m_cmd.checkAndGetFlashReadRsp(*rsp, length);
        if (!got || *got != QByteArray::fromRawData(data.constData() + from, length))
            return Step::Fail;
    }
    return Step::Ok;
}

void Downloader::rebootChip() {
    logHead("reboot", QColor(0, 100, 245));
    setResultView(m_hid.sendPack(m_cmd.getRebootCmd(true)), 2);
}

void Downloader::closeDevice() {
    m_hid.close();
    logHead("close_dev", palette::kText);
}

} // namespace

DfuControl::DfuControl(DfuOwner& owner, Clock clock, QString lock_dir)
    : m_owner(owner), m_clock(clock ? std::move(clock) : Clock(steadySeconds)), m_lock_dir(std::move(lock_dir)) {}

DfuControl::~DfuControl() {
    detachAll();
    m_workers.shutdown();
}

void DfuControl::start(std::vector<Image> images, const HidFind::Entry& device, int mode) {
    detachAll();
    auto run = std::make_shared<Run>(m_owner, device, mode, std::move(images), m_clock, m_lock_dir);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Earlier downloads may still hold the device: this one waits for them to end.
    m_runs.erase(std::remove_if(m_runs.begin(), m_runs.end(), [](const auto& r) { return r->hasEnded(); }),
                 m_runs.end());
    bool waits = false;
    for (const auto& earlier : m_runs)
        waits = earlier->addWaiter(run) || waits;
    run->earlierEnded(); // registration done
    m_runs.push_back(run);
    run->stop = m_workers.start([run, waits](const work::StopToken& token) {
        run->handover.token().waitFor(std::chrono::milliseconds(kHandOverWaitMs));
        if (waits && token.stopRequested()) // stopped while waiting for the device: it is not touched
            run->owner.with([](DfuOwner& owner) { owner.setResult(dfu::ResultStopped); });
        else
            Downloader(*run, token).dfuRun();
        run->end();
    });
}

void DfuControl::stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_runs.empty())
        return;
    m_runs.back()->stop.requestStop();
    m_runs.back()->handover.requestStop();
}

void DfuControl::detachAll() {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        runs = m_runs;
        for (const auto& run : runs) {
            run->stop.requestStop();
            run->handover.requestStop();
        }
    }
    // Outside m_mutex: an owner call in progress may itself be calling stop().
    for (const auto& run : runs)
        run->owner.detach();
}

bool DfuControl::isRunning() const {
    return m_workers.running() > 0;
}

bool DfuControl::waitForIdle(int timeout_ms) {
    return m_workers.waitIdle(std::chrono::milliseconds(timeout_ms));
}

std::vector<DfuControl::Image> DfuControl::imagesOf(const Programs& pgs) {
    std::vector<Image> images;
    for (const Program& pg : pgs.programs())
        images.push_back({static_cast<quint32>(pg.addr()), pg.data().left(static_cast<int>(pg.size()))});
    return images;
}

int DfuControl::sectorCount(quint32 addr, quint32 size) {
    const qint64 span = static_cast<qint64>(addr % kSectorSize) + size;
    return static_cast<int>((span + kSectorSize - 1) / kSectorSize);
}

std::vector<DfuControl::EraseBlock> DfuControl::mergeEraseBlocks(const std::vector<Image>& images) {
    std::vector<EraseBlock> blocks;
    qint64 start = 0;
    qint64 size = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const qint64 addr = images[i].addr;
        const qint64 len = images[i].data.size();
        if (i > 0) {
            // A block ending on a sector boundary reaches one whole sector further.
            const qint64 boundary = ((start + size) / kSectorSize + 1) * kSectorSize;
            if (boundary >= addr) {
                size = addr + len - start;
                continue;
            }
            blocks.push_back({static_cast<quint32>(start), static_cast<quint32>(size),
                              sectorCount(static_cast<quint32>(start), static_cast<quint32>(size))});
        }
        start = addr;
        size = len;
    }
    if (!images.empty())
        blocks.push_back({static_cast<quint32>(start), static_cast<quint32>(size),
                          sectorCount(static_cast<quint32>(start), static_cast<quint32>(size))});
    return blocks;
}
