// End to end: the download controller and the real HID link against the simulated boot loader. The
// controller, its log and the boot loader share a clock that only the tests move: an erase that takes
// seconds, a time-out and a device pulled a while after an answer happen exactly when a test says.
#include "boot_loader_usb.h"
#include "byte_pattern.h"
#include "device_lock.h"
#include "dfu_command.h"
#include "dfu_download_ctrl.h"
#include "dfu_log_ctrl.h"
#include "language_ctrl.h"
#include "manual_clock.h"
#include "test_text.h"
#include "usb_hid.h"
#include "usb_hid_find.h"
#include "virtual_hid.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace std::chrono_literals;
using sim::BootLoaderUsb;
using sim::ManualClock;

namespace {
using Images = std::vector<DfuControl::Image>;
using Erases = QList<QPair<quint32, int>>; // erase frames: address, sector count
using Spans = QList<QPair<quint32, int>>;  // images: address, size
using Blocks = QList<QList<quint32>>;      // erase blocks: address, size, sectors

// Fills n bytes through bytePattern. Tests give each image its own variant number.
QByteArray pattern(int n, int variant) {
    return bytePattern(n, variant);
}

// Reads a little-endian number of `bytes` bytes starting at `at`, working from the highest byte
// down. For example, bytes 00 A0 00 00 at offset 2 give 0xA000.
quint32 le(const QByteArray& f, int at, int bytes) {
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(f.at(at + i));
    return v;
}

/// The download face as the controller sees it; records everything, from the worker thread.
class Owner : public dfu::DfuOwner, public LogSink {
public:
    // The log control is built with this object as its sink, so every log line comes back through
    // append. texts is held by reference and must outlive the owner, which the test's
    // LanguageControl does.
    explicit Owner(const Texts& texts, LogClock clock = LogClock::system())
        : m_texts(texts), m_log(*this, texts, std::move(clock)) {}

    // A clear request empties the lines and ignores the text that comes with it.
    void append(const QString& text, bool clear) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (clear)
            m_lines.clear();
        else
            m_lines << text;
    }
    void setProgressView(qint64 total, qint64 position) override {
        // The hook is copied under the lock and called after the lock is released. A hook that
        // leads back into this owner therefore does not block on the same non-recursive mutex.
        std::function<void(qint64, qint64)> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_progress.push_back({total, position});
            hook = onProgress;
        }
        if (hook)
            hook(total, position);
    }
    void setResult(int result) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results.push_back(result);
        }
        // Notified after the lock is dropped. waitResult checks the count itself, so a result that
        // comes early is not lost.
        m_cv.notify_all();
    }
    dfu::LogControl& log_ctrl() override { return m_log; }
    const Texts& texts() const override { return m_texts; }

    /// The next result, or -1 after the time-out.
    int waitResult(int timeout_ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Each call takes the next result in order. m_taken counts the results already handed out,
        // so a result that arrived before the call is still returned.
        const size_t seen = m_taken;
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_results.size() > seen; }))
            return -1;
        m_taken = seen + 1;
        return m_results.at(seen);
    }
    std::vector<int> results() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results;
    }
    QStringList plainLines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        for (const QString& html : m_lines)
            out << htmlToText(html);
        return out;
    }
    /// Progress as the face would show it, in per cent, for the reports after the last reset.
    QList<int> percents() {
        // A report at position 0 starts a new pass and clears the list; every other report becomes
        // a per cent of the total, rounded down. A 125-byte image reports 62, 124 and 125, which
        // give 49, 99 and 100.
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<int> out;
        for (const auto& p : m_progress) {
            if (p.second == 0)
                out.clear();
            else
                out << static_cast<int>(p.second * 100 / p.first);
        }
        return out;
    }
    void reset() {
        // Results and m_taken are kept, so the next waitResult still returns only results not yet
        // taken. Clearing onProgress keeps an old hook out of the next run.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
        m_progress.clear();
        onProgress = nullptr;
    }

    // Called on the worker thread with each progress report. Tests use it to move the clock, stop
    // the download or break the device at a chosen point.
    std::function<void(qint64, qint64)> onProgress;

private:
    const Texts& m_texts;
    dfu::LogControl m_log;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    QStringList m_lines;
    std::vector<std::pair<qint64, qint64>> m_progress;
    std::vector<int> m_results;
    size_t m_taken = 0;
};

// Matches the pair of durations at the end of a result line, such as (2.064s, 4.128s).
const QRegularExpression kTail(QStringLiteral(R"( \((\d+(?:\.\d+)?)s, (\d+(?:\.\d+)?)s\)$)"));

// Replaces that tail with (T), so expected lines do not depend on timing. For example, ": =>
// Success! (0s, 0s)" becomes ": => Success! (T)".
QStringList withoutTimes(const QStringList& lines) {
    QStringList out;
    for (QString l : lines)
        out << l.replace(kTail, QStringLiteral(" (T)"));
    return out;
}
} // namespace

class TstDfuDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eraseBlocks_data();
    void eraseBlocks();
    void downloads_data();
    void downloads();
    void smallImageProgress();
    void completeEnglishLog();
    void chunkRefused();
    void imageSteps_data();
    void imageSteps();
    void unexpectedWriteStatusGoesOn();
    void readBackMismatch_data();
    void readBackMismatch();
    void stopDuringWrite();
    void eraseTimeOutPerSector_data();
    void eraseTimeOutPerSector();
    void stopDuringSlowErase();
    void deviceGone_data();
    void deviceGone();
    void failedSendsRetriedWhilePresent();
    void silentDevice();
    void openFails_data();
    void openFails();
    void restartWhileStoppedRunEnds();
    void restartWaitsForEveryEarlierRun();
    void destroyWhileRunning();

private:
    void setImages(const Images& images);
    HidFind::Entry entry();
    /// Starts a download of the images set and waits for its result (-1 when none came: a hang).
    int run(int mode, int timeout_ms = kHang);
    /// Waits until the boot loader has received `count` frames with `code`.
    bool framesArrived(quint8 code, size_t count);

    // Sixty seconds, long enough that only a hang reaches it.
    static constexpr int kHang = 60000;

    // Lock folder given to the controller, and in openFails to a second HidDevice, so both work on
    // the same locks.
    QTemporaryDir m_locks;
    LanguageControl m_language;
    Images m_images;
    std::shared_ptr<ManualClock> m_clock;
    std::atomic<int> m_clock_reads{0}; ///< how often the controller looked at the time
    std::shared_ptr<platform::VirtualHidBackend> m_backend;
    std::unique_ptr<BootLoaderUsb> m_bl;
    std::unique_ptr<Owner> m_owner;
    std::unique_ptr<DfuControl> m_ctrl;
};

void TstDfuDownload::initTestCase() {
    QVERIFY(m_locks.isValid());
    // The log lines the tests compare come from the loaded texts, so loading must succeed before
    // any test runs.
    QVERIFY(m_language.load());
    m_language.setMode(1);
}

void TstDfuDownload::init() {
    m_clock = std::make_shared<ManualClock>();
    m_clock_reads = 0;
    m_backend = std::make_shared<platform::VirtualHidBackend>();
    // The backend is installed globally, so the real HID code inside the controller talks to the
    // simulated boot loader.
    platform::setHidBackend(m_backend);
    BootLoaderUsb::Options options;
    options.backend = m_backend;
    options.report_interval = std::chrono::microseconds(0);
    options.clock = m_clock;
    m_bl = BootLoaderUsb::start(options);
    // Not erased: an image written without its erase shows up as wrong bytes.
    m_bl->engine().fillFlash(0x00);
    const auto clock = m_clock;
    // The log reads the same manual clock, so the durations it prints change only when a test
    // advances that clock.
    m_owner = std::make_unique<Owner>(m_language, LogClock{nullptr, [clock] { return clock->seconds(); }});
    // The controller's time source counts its reads. eraseTimeOutPerSector uses that count to wait
    // until the controller has taken the time its erase wait starts from.
    m_ctrl = std::make_unique<DfuControl>(
        *m_owner,
        [this, clock] {
            ++m_clock_reads;
            return clock->seconds();
        },
        m_locks.path());
    m_images.clear();
}

void TstDfuDownload::cleanup() {
    // The controller goes first, because destroying it stops and waits for its run, and that run
    // still reports to the owner and talks to the boot loader. The backend is uninstalled before
    // it is released.
    m_ctrl.reset();
    m_owner.reset();
    m_bl.reset();
    platform::setHidBackend(nullptr);
    m_backend.reset();
}

void TstDfuDownload::setImages(const Images& images) {
    m_images = images;
}

HidFind::Entry TstDfuDownload::entry() {
    HidFind find;
    // Takes the first entry findIdDeviceList returns for these arguments, or an empty Entry when
    // there is none.
    const auto list = find.findIdDeviceList(0, 0xC081, -1);
    return list.empty() ? HidFind::Entry{} : list.front();
}

int TstDfuDownload::run(int mode, int timeout_ms) {
    // Returns the run's result, or -1 when none came within timeout_ms.
    m_ctrl->start(m_images, entry(), mode);
    return m_owner->waitResult(timeout_ms);
}

bool TstDfuDownload::framesArrived(quint8 code, size_t count) {
    // qWaitFor keeps the event loop turning while it polls the engine's record of received frames.
    return QTest::qWaitFor([&] { return m_bl->engine().frames(code).size() >= count; }, kHang);
}

void TstDfuDownload::eraseBlocks_data() {
    QTest::addColumn<Spans>("images");
    QTest::addColumn<Blocks>("blocks");
    using L = QList<QPair<quint32, int>>;
    using B = QList<QList<quint32>>;
    // The rows follow one rule. An image joins a block when it starts no later than (end / 0x1000
    // + 1) * 0x1000, where end is the block's address plus size, and the block then reaches to the
    // later end, gap included. End 0xB000 reaches 0xC000, so an image at 0xC000 joins and one at
    // 0xC001 starts its own block; end 0xA800 reaches only 0xB000.
    QTest::newRow("one image") << L{{0xA000, 0x1000}} << B{{0xA000, 0x1000, 1}};
    QTest::newRow("touching images share a block") << L{{0xA000, 0x1000}, {0xB000, 0x800}} << B{{0xA000, 0x1800, 2}};
    QTest::newRow("block on a boundary reaches a sector further")
        << L{{0xA000, 0x1000}, {0xC000, 0x100}} << B{{0xA000, 0x2100, 3}};
    QTest::newRow("one byte past that: two blocks")
        << L{{0xA000, 0x1000}, {0xC001, 0x100}} << B{{0xA000, 0x1000, 1}, {0xC001, 0x100, 1}};
    // Sectors count from the 0x1000 sector that holds the start to the one that holds the last
    // byte, so 0xA800 to 0xB7FF touches two.
    QTest::newRow("mid-sector block spans two sectors") << L{{0xA800, 0x1000}} << B{{0xA800, 0x1000, 2}};
    QTest::newRow("next image in the block's last sector")
        << L{{0xA000, 0x10}, {0xA800, 0x10}} << B{{0xA000, 0x810, 1}};
    QTest::newRow("next image right after the last sector")
        << L{{0xA000, 0x800}, {0xB000, 0x10}} << B{{0xA000, 0x1010, 2}};
    QTest::newRow("next image a sector later: own block")
        << L{{0xA000, 0x800}, {0xB001, 0x10}} << B{{0xA000, 0x800, 1}, {0xB001, 0x10, 1}};
    QTest::newRow("chain then a gap") << L{{0x0, 0x100}, {0x1000, 0x100}, {0x3000, 0x10}}
                                      << B{{0x0, 0x1100, 2}, {0x3000, 0x10, 1}};
}

void TstDfuDownload::eraseBlocks() {
    QFETCH(Spans, images);
    QFETCH(Blocks, blocks);
    Images list;
    for (const auto& im : images)
        list.push_back({im.first, QByteArray(im.second, 'x')});
    const auto got = DfuControl::mergeEraseBlocks(list);
    QList<QList<quint32>> seen;
    // Each block is flattened to address, size and sector count, so QCOMPARE can print both lists
    // when they differ.
    for (const auto& b : got)
        seen << QList<quint32>{b.addr, b.size, quint32(b.sectors)};
    QCOMPARE(seen, blocks);
}

void TstDfuDownload::downloads_data() {
    QTest::addColumn<Spans>("images");
    QTest::addColumn<int>("mode");
    QTest::addColumn<Erases>("erases");
    using L = QList<QPair<quint32, int>>;
    // Each Erases entry stands for one erase frame: its start address and its sector count.
    QTest::newRow("one image, verify") << L{{0xA000, 0x1000}} << 1 << Erases{{0xA000, 1}};
    QTest::newRow("one image, download only") << L{{0xA000, 0x1000}} << 0 << Erases{{0xA000, 1}};
    QTest::newRow("merged block") << L{{0xA000, 0x1000}, {0xB000, 0x800}} << 1 << Erases{{0xA000, 2}};
    QTest::newRow("merged across a free sector") << L{{0xA000, 0x1000}, {0xC000, 0x100}} << 1 << Erases{{0xA000, 3}};
    QTest::newRow("separate blocks") << L{{0xA000, 0x1000}, {0xC001, 0x100}} << 1 << Erases{{0xA000, 1}, {0xC001, 1}};
    QTest::newRow("mid-sector block") << L{{0xA800, 0x1000}} << 1 << Erases{{0xA800, 2}};
    // 0x2000 + 0x3E ends at 0x203E, which reaches as far as 0x3000, so the image at 0x20F0 joins
    // that block. The block then ends at 0x30F1 and touches the sectors at 0x2000 and 0x3000, two
    // in all.
    QTest::newRow("three images, odd sizes")
        << L{{0x0, 0x7B}, {0x2000, 0x3E}, {0x20F0, 0x1001}} << 1 << Erases{{0x0, 1}, {0x2000, 2}};
}

void TstDfuDownload::downloads() {
    QFETCH(Spans, images);
    QFETCH(int, mode);
    QFETCH(Erases, erases);
    Images list;
    int variant = 0;
    for (const auto& im : images)
        list.push_back({im.first, pattern(im.second, ++variant)});
    setImages(list);

    QCOMPARE(run(mode), int(dfu::ResultSuccess));

    auto& eng = m_bl->engine();
    Erases seen;
    // An erase frame carries its address as four little-endian bytes at offset 2 and its sector
    // count as two bytes at offset 6.
    for (const QByteArray& f : eng.frames(DfuCommand::kFlashEraseSector))
        seen << qMakePair(le(f, 2, 4), int(le(f, 6, 2)));
    QCOMPARE(seen, erases);

    int write_frames = 0;
    int read_frames = 0;
    for (const auto& im : list) {
        QCOMPARE(eng.flash(im.addr, im.data.size()).toHex(), im.data.toHex());
        // Each write or read frame carries at most 62 bytes, so (n + 61) / 62 rounds up. For
        // example, 0x1000 bytes need 67 frames.
        write_frames += (im.data.size() + 61) / 62;
        read_frames += (im.data.size() + 61) / 62;
    }
    // One write configure frame is expected per image.
    QCOMPARE(int(eng.frames(DfuCommand::kFlashWriteConfigure).size()), int(list.size()));
    QCOMPARE(int(eng.frames(DfuCommand::kFlashWrite).size()), write_frames);
    // Read-back frames are sent only in mode 1.
    QCOMPARE(int(eng.frames(DfuCommand::kFlashRead).size()), mode == 1 ? read_frames : 0);
    QCOMPARE(eng.rebootCount(), 1);
    QCOMPARE(eng.lastRebootMode(), 1);

    // Only the erased sectors changed outside the images: everything else is still 0x00.
    const QByteArray flash = eng.flash();
    // Starts from the 0x00 fill set in init, marks every erased sector as 0xFF from its sector
    // start, then lays the images on top. Any other difference means the download touched bytes
    // outside the images and their erased sectors.
    QByteArray expected(flash.size(), '\0');
    for (const auto& e : erases) {
        const int from = int(e.first / 4096 * 4096);
        expected.replace(from, e.second * 4096, QByteArray(e.second * 4096, char(0xFF)));
    }
    for (const auto& im : list)
        expected.replace(int(im.addr), im.data.size(), im.data);
    QVERIFY(flash == expected);

    const QStringList lines = m_owner->plainLines();
    // The Verify step is logged only in mode 1.
    QCOMPARE(lines.indexOf(QRegularExpression("^\\d\\. Verify$")) >= 0, mode == 1);
    QVERIFY(lines.last().endsWith(". Close Device"));
}

void TstDfuDownload::smallImageProgress() {
    // 125 bytes take three write frames of 62, 62 and 1 bytes.
    const QByteArray image = pattern(125, 7);
    setImages({{0x1000, image}});
    QCOMPARE(run(0), int(dfu::ResultSuccess));
    QCOMPARE(m_owner->percents(), (QList<int>{49, 99, 100}));
    const auto writes = m_bl->engine().frames(DfuCommand::kFlashWrite);
    QCOMPARE(int(writes.size()), 3);
    // A write frame's data starts after its first two bytes.
    QCOMPARE(writes[0].mid(2, 62), image.left(62));
    QCOMPARE(writes[1].mid(2, 62), image.mid(62, 62));
    // The last frame carries one byte; the rest of the report is padding.
    QCOMPARE(writes[2].mid(2), image.mid(124) + QByteArray(61, '\0'));
    QCOMPARE(m_bl->engine().flash(0x1000, 125), image);
}

void TstDfuDownload::completeEnglishLog() {
    setImages({{0xA000, pattern(0x1F3C0, 3)}});
    const HidFind::Entry dev = entry();
    // The expected log names the device, so the simulated device must have been found.
    QVERIFY(!dev.name.isEmpty());
    // Each chunk written or read back takes a millisecond: 2064 chunks of at most 62 bytes per pass.
    const auto clock = m_clock;
    // The reset report at position 0 leaves the clock alone; each chunk report adds one
    // millisecond.
    m_owner->onProgress = [clock](qint64, qint64 position) {
        if (position > 0)
            clock->advance(1ms);
    };
    m_ctrl->start(m_images, dev, 1);
    QCOMPARE(m_owner->waitResult(kHang), int(dfu::ResultSuccess));
    // Each result line shows the step's own time, then the time since the start. The write and the
    // verify take 2.064 s each, so the verify ends at 4.128 s, and the reboot adds nothing.
    const QStringList expected{
        "1. Open Device",
        ": => Chip USB device: " + dev.name,
        ": => Success! (0s, 0s)",
        "2. Connect chip",
        ": => Success! (0s, 0s)",
        "3. Erase chip",
        ": => Erase: Address: 0x00A000 - Size: 0x01F3C0",
        ": => Success! (0s, 0s)",
        "4. Download to chip",
        ": => Program: Address: 0x00A000 - Size: 0x01F3C0",
        ": --=> Success! (2.064s, 2.064s)",
        ": => Success! (2.064s, 2.064s)",
        "5. Verify",
        ": => Program: Address: 0x00A000 - Size: 0x01F3C0",
        ": --=> Success! (2.064s, 4.128s)",
        ": => Success! (2.064s, 4.128s)",
        "6. Reboot",
        ": => Success! (0s, 4.128s)",
        "7. Close Device",
    };
    QCOMPARE(m_owner->plainLines(), expected);
}

void TstDfuDownload::chunkRefused() {
    setImages({{0x4000, pattern(0x800, 1)}, {0x8000, pattern(0x200, 2)}});
    // Byte 300 lies in chunk 4, which holds bytes 248 to 309 and goes out as the fifth write
    // frame.
    m_bl->engine().refuseWriteAt(0x4000 + 300);
    // A failed write ends the run with no verify and no reboot, so Close Device takes the next
    // number, 5.
    QCOMPARE(run(1), int(dfu::ResultFail));
    const QStringList lines = withoutTimes(m_owner->plainLines());
    QCOMPARE(lines.mid(lines.indexOf("4. Download to chip")),
             (QStringList{"4. Download to chip", ": => Program: Address: 0x004000 - Size: 0x000800",
                          ": --=> Failure! (T)", ": => Failure! (T)", "5. Close Device"}));
    // The walk ended at the refused chunk: frames 0..4 went out, the one holding byte 300 was refused.
    QCOMPARE(int(m_bl->engine().frames(DfuCommand::kFlashWrite).size()), 5);
    QCOMPARE(m_bl->engine().rebootCount(), 0);
}

void TstDfuDownload::imageSteps_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("tail");
    // Each image in a step logs its own Program line and result. A failed image fails the step,
    // and Close Device then takes the next step number.
    const QString p1 = ": => Program: Address: 0x004000 - Size: 0x000100";
    const QString p2 = ": => Program: Address: 0x008000 - Size: 0x000080";
    const QString ok_image = ": --=> Success! (T)";
    const QString failed_image = ": --=> Failure! (T)";
    const QString ok_step = ": => Success! (T)";
    const QString failed_step = ": => Failure! (T)";
    QTest::newRow("both images pass") << "none" << int(dfu::ResultSuccess)
                                      << QStringList{
                                             "4. Download to chip", p1,      ok_image,         p2, ok_image, ok_step,
                                             "5. Verify",           p1,      ok_image,         p2, ok_image, ok_step,
                                             "6. Reboot",           ok_step, "7. Close Device"};
    QTest::newRow("second image refused")
        << "refuse" << int(dfu::ResultFail)
        << QStringList{"4. Download to chip", p1, ok_image, p2, failed_image, failed_step, "5. Close Device"};
    QTest::newRow("second image differs on read-back")
        << "corrupt" << int(dfu::ResultFail)
        << QStringList{"4. Download to chip", p1, ok_image, p2, ok_image,     ok_step,
                       "5. Verify",           p1, ok_image, p2, failed_image, failed_step,
                       "6. Close Device"};
    QTest::newRow("second configure unanswered")
        << "silent" << int(dfu::ResultFail)
        << QStringList{"4. Download to chip", p1, ok_image, p2, failed_image, failed_step, "5. Close Device"};
    QTest::newRow("reboot not sent") << "no reboot" << int(dfu::ResultSuccess)
                                     << QStringList{
                                            "4. Download to chip", p1,          ok_image,         p2, ok_image, ok_step,
                                            "5. Verify",           p1,          ok_image,         p2, ok_image, ok_step,
                                            "6. Reboot",           failed_step, "7. Close Device"};
    // The stop leaves the second image's verify without result lines, and no Reboot step follows.
    QTest::newRow("stop while verifying the second image")
        << "stop" << int(dfu::ResultStopped)
        << QStringList{"4. Download to chip", p1, ok_image, p2, ok_image,         ok_step,
                       "5. Verify",           p1, ok_image, p2, "6. Close Device"};
}

void TstDfuDownload::imageSteps() {
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QStringList, tail);
    const QByteArray first = pattern(0x100, 11);
    const QByteArray second = pattern(0x80, 12);
    setImages({{0x4000, first}, {0x8000, second}});
    // 0x8000 + 70 lies in the second chunk of the second image, and 0x8000 + 0x7F is that image's
    // last byte.
    if (fault == "refuse")
        m_bl->engine().refuseWriteAt(0x8000 + 70);
    else if (fault == "corrupt")
        m_bl->engine().corruptReadAt(0x8000 + 0x7F);
    int resets = 0;
    DfuControl* ctrl = m_ctrl.get();
    sim::BootLoaderEngine* engine = &m_bl->engine();
    // Each image of each step starts with a progress reset: the second is the write of the second image,
    // the fourth its verify.
    if (fault == "stop") {
        // The stop is called on the first chunk report after reset 4, from the worker thread.
        m_owner->onProgress = [ctrl, &resets](qint64, qint64 position) {
            if (position == 0)
                ++resets;
            else if (resets == 4)
                ctrl->stop();
        };
    } else if (fault == "no reboot") {
        // Once the last chunk has been read back, the device takes no more reports.
        auto device = m_bl->device();
        // The break comes after the last read-back chunk, so only the Reboot step sees it. The run
        // still ends in success, with a failed Reboot line.
        m_owner->onProgress = [device, &resets](qint64 total, qint64 position) {
            if (position == 0)
                ++resets;
            else if (resets == 4 && position == total)
                device->setWriteResult(-1);
        };
    } else if (fault == "silent") {
        // Reset 2 comes before the second image's configure frame, so that frame goes unanswered.
        m_owner->onProgress = [engine, &resets](qint64, qint64 position) {
            if (position == 0 && ++resets == 2)
                engine->setSilent(true);
        };
    }
    QCOMPARE(run(1), result);
    const QStringList lines = withoutTimes(m_owner->plainLines());
    QCOMPARE(lines.mid(lines.indexOf("4. Download to chip")), tail);
    // In every row but the stop row, the first image must have landed whole.
    if (result != dfu::ResultStopped)
        QCOMPARE(m_bl->engine().flash(0x4000, first.size()), first);
    // A reboot is counted only on success, and only while the device still takes reports.
    QCOMPARE(m_bl->engine().rebootCount(), result == dfu::ResultSuccess && fault != "no reboot" ? 1 : 0);
    // A write walk starts only after its configure frame was answered.
    if (fault == "silent")
        QCOMPARE(int(m_bl->engine().frames(DfuCommand::kFlashWrite).size()), (first.size() + 61) / 62);
}

void TstDfuDownload::unexpectedWriteStatusGoesOn() {
    const QByteArray image = pattern(0x300, 4);
    setImages({{0x3000, image}});
    // Even with the engine answering writes with status 0x7E, the run succeeds and the bytes land.
    m_bl->engine().setWriteStatus(0x7E);
    QCOMPARE(run(1), int(dfu::ResultSuccess));
    QCOMPARE(m_bl->engine().flash(0x3000, image.size()), image);
}

void TstDfuDownload::readBackMismatch_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");
    QTest::newRow("verify finds it") << 1 << int(dfu::ResultFail);
    QTest::newRow("download only does not look") << 0 << int(dfu::ResultSuccess);
}

void TstDfuDownload::readBackMismatch() {
    QFETCH(int, mode);
    QFETCH(int, result);
    setImages({{0x3000, pattern(0x400, 5)}});
    // Only the last byte reads back wrong, and only a verify pass reads it.
    m_bl->engine().corruptReadAt(0x3000 + 0x3FF);
    QCOMPARE(run(mode), result);
    const QStringList lines = withoutTimes(m_owner->plainLines());
    if (mode == 1) {
        QCOMPARE(lines.mid(lines.indexOf("5. Verify")),
                 (QStringList{"5. Verify", ": => Program: Address: 0x003000 - Size: 0x000400", ": --=> Failure! (T)",
                              ": => Failure! (T)", "6. Close Device"}));
        QCOMPARE(m_bl->engine().rebootCount(), 0);
    } else {
        // Without Verify, Reboot becomes step 5.
        QVERIFY(lines.contains("5. Reboot"));
    }
}

void TstDfuDownload::stopDuringWrite() {
    const QByteArray image = pattern(0x2000, 6);
    setImages({{0x6000, image}});
    DfuControl* ctrl = m_ctrl.get();
    m_owner->onProgress = [ctrl](qint64 total, qint64 position) {
        // A total of 0x2000 with a position of at least 620 means the tenth write chunk (10 × 62).
        // The stop therefore comes after ten frames have gone out.
        if (total == 0x2000 && position >= 620)
            ctrl->stop(); // from the worker: the face's stop comes from another thread, the effect is the same
    };
    QCOMPARE(run(1), int(dfu::ResultStopped));
    const QStringList lines = withoutTimes(m_owner->plainLines());
    // The write step ends without result lines; the device is still closed.
    QCOMPARE(
        lines.mid(lines.indexOf("4. Download to chip")),
        (QStringList{"4. Download to chip", ": => Program: Address: 0x006000 - Size: 0x002000", "5. Close Device"}));
    QCOMPARE(int(m_bl->engine().frames(DfuCommand::kFlashWrite).size()), 10);
    QCOMPARE(m_bl->engine().rebootCount(), 0);

    // The next download has a stop request of its own.
    m_owner->reset();
    // Clears the frame record so counts start over; the reset above also dropped the stopping
    // hook.
    m_bl->engine().clearFrames();
    QCOMPARE(run(1), int(dfu::ResultSuccess));
    QCOMPARE(m_bl->engine().flash(0x6000, image.size()), image);
    QVERIFY(m_owner->plainLines().contains("7. Close Device"));
}

void TstDfuDownload::eraseTimeOutPerSector_data() {
    QTest::addColumn<quint32>("addr");
    QTest::addColumn<int>("ms_per_sector");
    QTest::addColumn<int>("elapsed_ms"); // how far the clock moves once the erase frame is out
    QTest::addColumn<int>("result");
    // 0xA000 + 0x1000 touches one sector: 2 s to answer; 0xA800 + 0x1000 two sectors: 4 s.
    QTest::newRow("one sector answered just within 2 s") << quint32(0xA000) << 1999 << 1999 << int(dfu::ResultSuccess);
    // The answer would come at 2.3 s, but the clock passes the 2 s deadline before that.
    QTest::newRow("one sector, no answer after 2 s") << quint32(0xA000) << 2300 << 2001 << int(dfu::ResultFail);
    // At 1.7 s per sector, two sectors are answered at 3.4 s, inside the 4 s allowed.
    QTest::newRow("two sectors answered after 3.4 s") << quint32(0xA800) << 1700 << 3400 << int(dfu::ResultSuccess);
    // At 2.1 s per sector, two sectors would be answered at 4.2 s, after the 4.001 s the clock
    // reaches.
    QTest::newRow("two sectors, no answer after 4 s") << quint32(0xA800) << 2100 << 4001 << int(dfu::ResultFail);
}

void TstDfuDownload::eraseTimeOutPerSector() {
    QFETCH(quint32, addr);
    QFETCH(int, ms_per_sector);
    QFETCH(int, elapsed_ms);
    QFETCH(int, result);
    setImages({{addr, pattern(0x1000, 2)}});
    // The engine answers an erase after ms_per_sector times its sector count, measured on the
    // shared clock.
    m_bl->engine().setEraseTimePerSector(ms_per_sector);
    // Started directly rather than through run, so the test can move the clock while the run is
    // waiting.
    m_ctrl->start(m_images, entry(), 1);
    QVERIFY(framesArrived(DfuCommand::kFlashEraseSector, 1));
    // The controller has taken the time its wait runs from: only now does the clock move.
    QTRY_VERIFY_WITH_TIMEOUT(m_clock_reads > 0, kHang);
    // One jump of the clock, against which both the engine's answer time and the controller's
    // deadline are checked.
    m_clock->advance(std::chrono::milliseconds(elapsed_ms));
    QCOMPARE(m_owner->waitResult(kHang), result);
    const QStringList lines = withoutTimes(m_owner->plainLines());
    const int at = lines.indexOf("3. Erase chip");
    QVERIFY(at > 0);
    // The step's result comes two lines below the step title, after the Erase address line.
    QCOMPARE(lines.at(at + 2), result == dfu::ResultSuccess ? QString(": => Success! (T)") : ": => Failure! (T)");
}

void TstDfuDownload::stopDuringSlowErase() {
    setImages({{0x6000, pattern(0x2000, 6)}});
    m_bl->engine().setEraseTimePerSector(1500); // the clock stands still: only the stop ends the wait
    m_ctrl->start(m_images, entry(), 1);
    QVERIFY(framesArrived(DfuCommand::kFlashEraseSector, 1));
    // Stopped while the controller waits for an erase answer that the still clock never allows.
    m_ctrl->stop();
    QCOMPARE(m_owner->waitResult(kHang), int(dfu::ResultStopped));
    // mid(5) skips the open and connect lines. The erase step ends without a result line, and
    // Close Device is step 4.
    QCOMPARE(withoutTimes(m_owner->plainLines()).mid(5),
             (QStringList{"3. Erase chip", ": => Erase: Address: 0x006000 - Size: 0x002000", "4. Close Device"}));
}

void TstDfuDownload::deviceGone_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("step");
    QTest::newRow("pulled during the write, answer lost")
        << int(DfuCommand::kFlashWrite) << int(BootLoaderUsb::Action::Unplug) << "4. Download to chip";
    QTest::newRow("pulled during the write, send fails")
        << int(DfuCommand::kFlashWrite) << int(BootLoaderUsb::Action::FailSendsThenUnplug) << "4. Download to chip";
    QTest::newRow("pulled during the verify, send fails")
        << int(DfuCommand::kFlashRead) << int(BootLoaderUsb::Action::FailSendsThenUnplug) << "5. Verify";
    QTest::newRow("pulled during the erase")
        << int(DfuCommand::kFlashEraseSector) << int(BootLoaderUsb::Action::Unplug) << "3. Erase chip";
}

void TstDfuDownload::deviceGone() {
    QFETCH(int, code);
    QFETCH(int, action);
    QFETCH(QString, step);
    setImages({{0x6000, pattern(0x1000, 6)}});
    // The trigger fires on the sixth write or read frame, or on the first erase frame: 5 * 1 + 1 =
    // 6 and 5 * 0 + 1 = 1.
    const int nth = 5 * (code != DfuCommand::kFlashEraseSector) + 1;
    m_bl->armTrigger(quint8(code), nth, static_cast<BootLoaderUsb::Action>(action), 20ms);
    // The clock stands still until the trigger has fired: sends fail until the test pulls the device, and
    // no time-out can end an erase wait; only noticing that the device has gone ends the download.
    m_ctrl->start(m_images, entry(), 1);
    // Only the actions that make sends fail wait on the clock, so only they need the frame count
    // checked and the clock moved.
    if (static_cast<BootLoaderUsb::Action>(action) != BootLoaderUsb::Action::Unplug) {
        QVERIFY(framesArrived(quint8(code), size_t(nth)));
        m_clock->advance(20ms);
    }
    QCOMPARE(m_owner->waitResult(kHang), int(dfu::ResultFail));
    QVERIFY(!m_bl->isPlugged());
    const QStringList lines = withoutTimes(m_owner->plainLines());
    const int at = lines.indexOf(step);
    QVERIFY(at > 0);
    // The run ends right after the failed step: its result line, then Close Device numbered one
    // higher, as in "4. Download to chip" followed later by "5. Close Device".
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{": => Failure! (T)", QString::number(step.left(1).toInt() + 1) + ". Close Device"}));
    // Reboot is neither run nor logged.
    QVERIFY(!lines.join('\n').contains("Reboot"));
}

void TstDfuDownload::failedSendsRetriedWhilePresent() {
    const QByteArray image = pattern(0x800, 8);
    setImages({{0x6000, image}});
    // From the third write frame on, sends fail for 40 ms of the manual clock while the device
    // stays plugged in.
    m_bl->armTrigger(DfuCommand::kFlashWrite, 3, BootLoaderUsb::Action::FailSendsForAWhile, 40ms);
    m_ctrl->start(m_images, entry(), 1);
    QVERIFY(framesArrived(DfuCommand::kFlashWrite, 3)); // from here sends fail until the clock moves on
    m_clock->advance(40ms);
    QCOMPARE(m_owner->waitResult(kHang), int(dfu::ResultSuccess));
    QCOMPARE(m_bl->engine().flash(0x6000, image.size()), image);
    // A failed send leaves no frame in the engine, so the count is exactly the 34 frames that
    // 0x800 bytes need, with each chunk arriving once.
    QCOMPARE(int(m_bl->engine().frames(DfuCommand::kFlashWrite).size()), (0x800 + 61) / 62);
}

void TstDfuDownload::silentDevice() {
    setImages({{0x6000, pattern(0x100, 1)}});
    // The engine answers nothing, so the connect step fails.
    m_bl->engine().setSilent(true);
    QCOMPARE(run(1), int(dfu::ResultFail));
    // mid(2) skips the open title and the device name. After the failed connect, Close Device is
    // step 3.
    QCOMPARE(withoutTimes(m_owner->plainLines()).mid(2),
             (QStringList{": => Success! (T)", "2. Connect chip", ": => Failure! (T)", "3. Close Device"}));
}

void TstDfuDownload::openFails_data() {
    QTest::addColumn<QString>("why");
    QTest::newRow("no path") << "no path";
    QTest::newRow("unplugged") << "unplugged";
    QTest::newRow("held by another link") << "held";
}

void TstDfuDownload::openFails() {
    QFETCH(QString, why);
    setImages({{0x6000, pattern(0x100, 1)}});
    HidFind::Entry dev = entry();
    // Made before the branches so that, in the held row, it stays open for the whole run; it uses
    // the same lock folder as the controller.
    HidDevice other(m_locks.path());
    if (why == "no path")
        dev.path.clear();
    else if (why == "unplugged")
        m_bl->unplug();
    else
        QVERIFY(other.open(dev.path));
    m_ctrl->start(m_images, dev, 1);
    QCOMPARE(m_owner->waitResult(kHang), int(dfu::ResultFail));
    // A failed open logs only the open step, with no Close Device line after it.
    QCOMPARE(withoutTimes(m_owner->plainLines()),
             (QStringList{"1. Open Device", ": => Chip USB device: " + dev.name, ": => Failure! (T)"}));
    // In none of the three cases does any frame reach the engine.
    QVERIFY(m_bl->engine().frames().empty());
}

void TstDfuDownload::restartWhileStoppedRunEnds() {
    const QByteArray image = pattern(0x1000, 9);
    setImages({{0x6000, image}});
    m_bl->engine().setEraseTimePerSector(1000); // never answered: the clock stands still
    m_ctrl->start(m_images, entry(), 1);
    QVERIFY(framesArrived(DfuCommand::kFlashEraseSector, 1));
    // Stopped while held in an erase wait that cannot end on its own.
    m_ctrl->stop();
    // From here on erases are answered at once, so the new run can finish.
    m_bl->engine().setEraseTimePerSector(0);
    // Started again at once: the new download waits for the old one to let go of the device, and the
    // old one's late result does not reach the owner.
    m_ctrl->start(m_images, entry(), 1);
    QCOMPARE(m_owner->waitResult(kHang), int(dfu::ResultSuccess));
    // Waits for both runs, so a late result from the stopped run would already be in results by
    // the check below.
    QVERIFY(m_ctrl->waitForIdle(kHang));
    QCOMPARE(m_owner->results(), std::vector<int>{dfu::ResultSuccess});
    QCOMPARE(m_bl->engine().flash(0x6000, image.size()), image);
}

void TstDfuDownload::restartWaitsForEveryEarlierRun() {
    // The first download holds the device in a long erase; the second is stopped before it begins and
    // never touches the device; the third must still wait for the first, not only for the second.
    const QByteArray image = pattern(0x1000, 10);
    setImages({{0x6000, image}});
    m_bl->engine().setEraseTimePerSector(1000);
    // The first run is held in an erase the still clock never finishes.
    m_ctrl->start(m_images, entry(), 1);
    QVERIFY(framesArrived(DfuCommand::kFlashEraseSector, 1));
    m_ctrl->stop();
    m_ctrl->start(m_images, entry(), 1);
    m_ctrl->stop();
    m_bl->engine().setEraseTimePerSector(0);
    m_ctrl->start(m_images, entry(), 1);
    QVERIFY(m_ctrl->waitForIdle(kHang));
    const std::vector<int> results = m_owner->results();
    QVERIFY(!results.empty());
    QCOMPARE(results.back(), int(dfu::ResultSuccess));
    QVERIFY(std::find(results.begin(), results.end(), int(dfu::ResultFail)) == results.end());
    // Connect frames come only from the first and third runs; the second never reached the device.
    QCOMPARE(int(m_bl->engine().frames(DfuCommand::kConnect).size()), 2);
    QCOMPARE(m_bl->engine().flash(0x6000, image.size()), image);
}

void TstDfuDownload::destroyWhileRunning() {
    setImages({{0x6000, pattern(0x1000, 9)}});
    m_bl->engine().setEraseTimePerSector(1500); // never answered: the clock stands still
    m_ctrl->start(m_images, entry(), 1);
    QVERIFY(framesArrived(DfuCommand::kFlashEraseSector, 1));
    m_ctrl.reset();                      // stops the download and waits for it
    QVERIFY(m_owner->results().empty()); // nothing reaches an owner after its controller is gone
    // Destroying the controller also closed the device its run had opened.
    QVERIFY(!m_bl->device()->isOpen());
}

QTEST_MAIN(TstDfuDownload)
#include "tst_dfu_download.moc"
