#include "dfu_download_ctrl.h"

#include "dfu_command.h"
#include "dfu_log_ctrl.h"
#include "texts.h"
#include "usb_hid.h"

#include <QColor>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using dfu::DfuOwner;

namespace {
// How long a new download waits for a stopped one to let go of the device.
constexpr int kPreviousRunWaitMs = 5000;
// How long the controller's destructor waits for its downloads before leaving them to end alone.
constexpr int kShutdownWaitMs = 3000;
// Erase answers can take seconds: wait in slices so a stop is noticed.
constexpr int kStopPollMs = 100;

const QColor kGrey(50, 50, 50);
const QColor kBlue(0, 0, 255);
const QColor kOrange(255, 100, 0);
const QColor kGreen(0, 200, 0);
const QColor kRed(200, 0, 0);

QString hex6(quint32 value) {
    return QString::asprintf("0x%.6X", value);
}
} // namespace

/// The state one download shares between the controller and its worker.
struct DfuControl::Run {
    Run(DfuOwner* o, HidFind::Entry d, int m, std::vector<Image> i)
        : owner(o), device(std::move(d)), mode(m), images(std::move(i)) {}

    /// Calls `f` with the owner unless it was detached; the owner stays valid during the call.
    template <class F> void toOwner(F&& f) {
        std::lock_guard<std::recursive_mutex> lock(gate);
        if (owner)
            f(*owner);
    }
    void detachOwner() {
        std::lock_guard<std::recursive_mutex> lock(gate);
        owner = nullptr;
    }
    void markDone() {
        {
            std::lock_guard<std::mutex> lock(done_mutex);
            done = true;
        }
        done_cv.notify_all();
    }
    bool isDone() const {
        std::lock_guard<std::mutex> lock(done_mutex);
        return done;
    }
    bool waitDone(std::chrono::steady_clock::time_point deadline) const {
        std::unique_lock<std::mutex> lock(done_mutex);
        return done_cv.wait_until(lock, deadline, [this] { return done; });
    }

    std::atomic<bool> stop{false};
    std::recursive_mutex gate; // recursive: an owner may stop the controller from inside a call
    DfuOwner* owner;
    const HidFind::Entry device;
    const int mode;
    const std::vector<Image> images;
    std::shared_ptr<Run> previous;

    mutable std::mutex done_mutex;
    mutable std::condition_variable done_cv;
    bool done = false;
};

namespace {

/// One download on the worker thread.
class Downloader {
public:
    explicit Downloader(std::shared_ptr<DfuControl::Run> run) : m_run(std::move(run)) {}
    void dfuRun();

private:
    enum class Step { Ok, Fail, Stopped };

    bool stopped() const { return m_run->stop.load(); }

    /// `f(log, texts)` while the owner is attached.
    template <class F> void toLog(F&& f) {
        m_run->toOwner([&](DfuOwner& owner) { f(owner.log_ctrl(), owner.texts()); });
    }
    void logHead(const char* key, const QColor& color) {
        toLog([&](dfu::LogControl& log, const Texts&) { log.setLogKeyView(key, color, false, 1, false); });
    }
    /// "Label: Address: 0x...... - Size: 0x......" under a heading; `label_key` names the label.
    void logRange(const char* label_key, quint32 addr, quint32 size) {
        toLog([&](dfu::LogControl& log, const Texts& str) {
            const QStringList txts{str(label_key) + QStringLiteral(": "), str("addr") + QStringLiteral(": "),
                                   hex6(addr), QStringLiteral(" - ") + str("size") + QStringLiteral(": "), hex6(size)};
            log.setLogView(txts, {kGrey, QColor(50, 50, 255), kBlue, kGrey, kOrange},
                           {false, true, false, false, false}, 2, false);
        });
    }
    void setResultView(bool ok, int head) {
        toLog([&](dfu::LogControl& log, const Texts&) {
            log.setLogKeyView(ok ? "success" : "fail", ok ? kGreen : kRed, false, head, true);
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
        m_run->toOwner([&](DfuOwner& owner) { owner.setProgressView(total, position); });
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
    std::optional<QByteArray> readStoppable(int timeout_ms);

    std::shared_ptr<DfuControl::Run> m_run;
    HidDevice m_hid;
    DfuCommand m_cmd;
};

void Downloader::dfuRun() {
    if (auto previous = std::move(m_run->previous))
        previous->waitDone(std::chrono::steady_clock::now() + std::chrono::milliseconds(kPreviousRunWaitMs));

    toLog([](dfu::LogControl& log, const Texts&) { log.setStartRecord(); });
    bool ok = openDevice();
    const bool opened = ok;
    if (ok && !stopped()) {
        Step step = connectChip();
        if (step == Step::Ok && !stopped())
            step = eraseChip();
        if (step == Step::Ok && !stopped())
            step = eachImage("dld_chip", QColor(61, 0, 245), &Downloader::writeImage);
        if (step == Step::Ok && !stopped() && m_run->mode == dfu::ModeDownloadVerify)
            step = eachImage("verify", QColor(245, 100, 0), &Downloader::verifyImage);
        if (step == Step::Ok && !stopped())
            rebootChip(); // not confirmed by the chip: its outcome does not change the result
        ok = step == Step::Ok;
    }
    if (opened)
        closeDevice();
    const int result = stopped() ? dfu::ResultStopped : ok ? dfu::ResultSuccess : dfu::ResultFail;
    m_run->toOwner([result](DfuOwner& owner) { owner.setResult(result); });
}

bool Downloader::openDevice() {
    logHead("open_dev", kBlue);
    // The name comes from the device's own strings: shown as text, never as mark-up.
    toLog([&](dfu::LogControl& log, const Texts& str) {
        log.setLogView({str("dfu_dev") + QStringLiteral(": "), m_run->device.name.toHtmlEscaped()}, {kGrey, kBlue},
                       {false, true}, 2, false);
    });
    const bool ok = !m_run->device.path.isEmpty() && m_hid.open(m_run->device.path);
    setResultView(ok, 2);
    return ok;
}

Downloader::Step Downloader::connectChip() {
    logHead("con_chip", QColor(50, 220, 67));
    const QByteArray frame = m_cmd.getConnectCmd();
    bool ok = m_hid.sendPack(frame);
    if (ok) {
        const auto rsp = m_hid.readPack(DfuControl::kResponseTimeoutMs);
        ok = rsp && m_cmd.checkConnectRsp(*rsp, frame);
    }
    setResultView(ok, 2);
    return ok ? Step::Ok : Step::Fail;
}

Downloader::Step Downloader::eraseChip() {
    logHead("er_chip", QColor(50, 203, 220));
    Step step = Step::Ok;
    // Merging needs no device, so the blocks are known up front; no erase frame goes out once a stop
    // is requested.
    for (const auto& block : DfuControl::mergeEraseBlocks(m_run->images)) {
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
    const auto rsp = readStoppable(sectors * DfuControl::kEraseTimeoutPerSectorMs);
    if (!rsp && stopped())
        return Step::Stopped;
    return rsp && m_cmd.checkFlashEraseSectorRsp(*rsp, frame) ? Step::Ok : Step::Fail;
}

std::optional<QByteArray> Downloader::readStoppable(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto begin = Clock::now();
        if (begin >= deadline)
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - begin).count();
        const int slice = static_cast<int>(std::clamp<long long>(left, 1, kStopPollMs));
        const auto rsp = m_hid.readPack(slice);
        if (rsp)
            return rsp.data;
        if (stopped() || rsp.isGone())
            return std::nullopt;
    }
}

Downloader::Send Downloader::sendChunk(const QByteArray& frame) {
    // A failed send is tried again for as long as the device is there; once it is gone, retrying would
    // spin for ever.
    while (!m_hid.sendPack(frame)) {
        if (stopped())
            return Send::Stopped;
        if (m_hid.checkIsDisconnect())
            return Send::Gone;
    }
    return Send::Sent;
}

Downloader::Step Downloader::eachImage(const char* key, const QColor& color, ImageStep image_step) {
    logHead(key, color);
    // The step's own result line spans the whole step, not just its last image.
    const double saved = lastTime();
    Step step = Step::Ok;
    for (const auto& image : m_run->images) {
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
    const auto config_rsp = m_hid.readPack(DfuControl::kResponseTimeoutMs);
    if (!config_rsp || !m_cmd.checkFlashWriteConfigureRsp(*config_rsp, config))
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
        const auto rsp = m_hid.readPack(DfuControl::kResponseTimeoutMs);
        // Only a refusal fails the chunk; a response that is not a write answer lets the walk go on.
        if (!rsp || m_cmd.checkFlashWriteRsp(*rsp, chunk.frame) == 0)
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
        const auto rsp = m_hid.readPack(DfuControl::kResponseTimeoutMs);
        if (!rsp)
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
    logHead("close_dev", Qt::black);
}

} // namespace

DfuControl::DfuControl(DfuOwner* owner) : m_owner(owner) {}

DfuControl::~DfuControl() {
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
        m_last.reset();
    }
    for (auto& w : workers) {
        w.run->stop = true;
        w.run->detachOwner();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitMs);
    for (auto& w : workers) {
        // A worker left running holds its own state and no longer reaches the owner.
        const bool own_thread = w.thread.get_id() == std::this_thread::get_id();
        if (!own_thread && w.run->waitDone(deadline))
            w.thread.join();
        else
            w.thread.detach();
    }
}

void DfuControl::start(std::vector<Image> images, const HidFind::Entry& device, int mode) {
    auto run = std::make_shared<Run>(m_owner, device, mode, std::move(images));
    std::shared_ptr<Run> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reapFinishedLocked();
        if (m_last && !m_last->isDone())
            previous = m_last;
    }
    if (previous) {
        // The earlier download was stopped and is still ending: it must not report into this one.
        // Detached outside m_mutex: an owner call in progress may itself be calling stop().
        previous->stop = true;
        previous->detachOwner();
        run->previous = previous;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last = run;
    Worker worker;
    worker.run = run;
    worker.thread = std::thread([run] {
        Downloader(run).dfuRun();
        run->markDone();
    });
    m_workers.push_back(std::move(worker));
}

void DfuControl::stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_last)
        m_last->stop = true;
}

bool DfuControl::isRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_workers.begin(), m_workers.end(), [](const Worker& w) { return !w.run->isDone(); });
}

bool DfuControl::waitForIdle(int timeout_ms) const {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& w : m_workers)
            runs.push_back(w.run);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    return std::all_of(runs.begin(), runs.end(), [&](const auto& r) { return r->waitDone(deadline); });
}

void DfuControl::reapFinishedLocked() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->run->isDone() && it->thread.get_id() != std::this_thread::get_id()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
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
