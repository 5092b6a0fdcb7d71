// Runs vemo52x as a process, the way a production script or a CI job does, against the simulated devices
// it starts itself (--simulate), steered through the VEMO52X_SIM_* variables.
#include "device_lock.h"
#include "hex_text.h"
#include "usb_hid.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Everything one finished run left. status stays -1 when the program did not start, ran past its
// limit or crashed, so any comparison with an expected exit status fails, and out and err stay
// empty in that case.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
    /// The JSON objects of the output, one per line.
    QList<QJsonObject> objects() const {
        QList<QJsonObject> list;
        // A line that is not a JSON object parses to an empty object here, so text lines mixed
        // into the output become objects with no keys rather than stopping the parse.
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            list << QJsonDocument::fromJson(line.toUtf8()).object();
        return list;
    }
    // Keeps the objects whose "event" string equals kind, in output order, and parses the whole
    // output again on each call. value(0) on the result gives an empty object when no such event
    // came, so fields read from it compare as 0, false or empty.
    QList<QJsonObject> events(const QString& kind) const {
        QList<QJsonObject> list;
        for (const QJsonObject& o : objects())
            if (o.value(QStringLiteral("event")).toString() == kind)
                list << o;
        return list;
    }
};

/// A working folder, the program's environment (its own lock folder, flash dumps into the folder) and the
/// images a test writes.
class Cli {
public:
    // All of a run's state points into dir: each Cli gets its own lock folder, flash dumps and
    // simulated device links, so tests never see each other's devices or leftovers.
    Cli() {
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path()); // device locks of this test only
        env.insert(QStringLiteral("VEMO52X_SIM_FLASH_DUMP"), dir.filePath(QStringLiteral("flash")));
        env.insert(QStringLiteral("VEMO52X_SIM_DUT_LINK"), dir.filePath(QStringLiteral("dut")));
        env.insert(QStringLiteral("VEMO52X_SIM_BOARD_LINK"), dir.filePath(QStringLiteral("board")));
    }
    static QString program() { return QCoreApplication::applicationDirPath() + QStringLiteral("/vemo52x"); }

    // The working folder is dir, so relative image names such as app.bin@0 resolve to the files
    // that bin() and hex() wrote.
    void start(QProcess& p, const QStringList& args) {
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(program(), args);
    }
    // Waits up to 10 s for the start and 120 s for the end, then reads both streams in one go.
    // Every early return leaves the Outcome with status -1.
    Outcome run(const QStringList& args) {
        QProcess p;
        start(p, args);
        Outcome o;
        if (!p.waitForStarted(10000) || !p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return o;
        o.status = p.exitCode();
        o.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        o.err = QString::fromLocal8Bit(p.readAllStandardError());
        return o;
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    // A given seed always gives the same bytes, so a test can rebuild an image it wrote:
    // refusedInputTouchesNoDevice writes bytes(5000, 2), the same data as Images::bin_data.
    static QByteArray bytes(int n, quint32 seed) {
        QByteArray b(n, '\0');
        QRandomGenerator g(seed);
        for (char& c : b)
            c = static_cast<char>(g.bounded(256));
        return b;
    }
    /// A binary file of `data`.
    QString bin(const QString& name, const QByteArray& data) {
        hex_text::writeFile(path(name), data);
        // Returns the full path, so the result can be passed to the program as it is or with an
        // @ADDR appended.
        return path(name);
    }
    /// A HEX file of `data` at `addr` (16-byte records, an extended linear address record for the top).
    QString hex(const QString& name, quint32 addr, const QByteArray& data) {
        // Only one extended linear address record is written, so the data must stay inside one 64
        // KiB page. For Images, addr 0x10000 gives the record for 1, and the 3000 bytes make 188
        // data records at offsets 0, 16, … 2992, the last of them 8 bytes long.
        QByteArray text = hex_text::linear(static_cast<int>(addr >> 16)) + '\n';
        for (int i = 0; i < data.size(); i += 16)
            text += hex_text::data(static_cast<int>((addr & 0xFFFF) + i), data.mid(i, 16)) + '\n';
        text += hex_text::eof() + '\n';
        hex_text::writeFile(path(name), text);
        return path(name);
    }
    /// Boot loader `n`'s flash and state as it dumped them at the program's exit.
    QByteArray flash(int n) const {
        QFile f(dir.filePath(QStringLiteral("flash-%1.bin").arg(n)));
        // A missing dump gives an empty array, which Images::matches never accepts.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject state(int n) const {
        QFile f(dir.filePath(QStringLiteral("flash-%1.json").arg(n)));
        // A missing or unparsable dump gives an empty object, whose counts then read as 0.
        // refusedInputTouchesNoDevice checks that the object is not empty before relying on its
        // zeros.
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
    /// The boot loaders' paths, as 'devices' lists them.
    QStringList bootLoaders() {
        // Runs the program's own devices listing with this Cli's environment, so a
        // VEMO52X_SIM_BOOT_LOADERS set beforehand decides how many paths come back, in the
        // listing's order.
        QStringList paths;
        for (const QJsonObject& o :
             run({QStringLiteral("devices"), QStringLiteral("--simulate"), QStringLiteral("--json")}).objects())
            if (o.value(QStringLiteral("boot_loader")).toBool())
                paths << o.value(QStringLiteral("path")).toString();
        return paths;
    }
    QString usbDut() {
        // The HID entry with product id c077, the simulated test device that
        // devicesListsSimulators sees as 046D:C077. Gives an empty string when the listing has
        // none.
        for (const QJsonObject& o :
             run({QStringLiteral("devices"), QStringLiteral("--simulate"), QStringLiteral("--json")}).objects())
            if (o.value(QStringLiteral("kind")).toString() == QLatin1String("hid") &&
                o.value(QStringLiteral("pid")).toString() == QLatin1String("c077"))
                return o.value(QStringLiteral("path")).toString();
        return QString();
    }

    // Removed with its contents when the Cli is destroyed, which takes each test's images, dumps
    // and locks with it.
    QTemporaryDir dir;
    // Starts as the caller's environment. Tests add or remove variables before run() or start(),
    // and those set it on the process.
    QProcessEnvironment env;
};

/// The images the flash tests write: a HEX file that carries its address and a binary file placed by @ADDR.
struct Images {
    // Seeds 1 and 2 give two different images of 3000 and 5000 bytes, 8000 in all, which is the
    // count the flash tests look for in the program's output.
    QByteArray hex_data = Cli::bytes(3000, 1);
    QByteArray bin_data = Cli::bytes(5000, 2);
    // 0x10000 plus 3000 bytes ends at 0x10BB7, and 0x2000 plus 5000 ends at 0x3387. These are the
    // ranges the output lists, and the two do not overlap.
    static constexpr quint32 kHexAddr = 0x10000;
    static constexpr quint32 kBinAddr = 0x2000;
    QStringList args(Cli& cli) {
        // The @0x2000 suffix has to agree with kBinAddr, which matches() uses to place the binary
        // in the expected flash.
        return {cli.hex(QStringLiteral("fw.hex"), kHexAddr, hex_data),
                cli.bin(QStringLiteral("app.bin"), bin_data) + QStringLiteral("@0x2000")};
    }
    /// The flash holds both images and nothing else was written.
    bool matches(const QByteArray& flash) const {
        // The expected flash is the dump's own size filled with 0xFF, the erased value, with both
        // images laid in. Any other byte that was written makes the comparison fail.
        QByteArray expected(flash.size(), char(0xFF));
        expected.replace(kHexAddr, hex_data.size(), hex_data);
        expected.replace(kBinAddr, bin_data.size(), bin_data);
        return !flash.isEmpty() && flash == expected;
    }
};

} // namespace

class TstCli : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersion_data();
    void helpAndVersion();
    void quietWithoutRuntimeFolder_data();
    void quietWithoutRuntimeFolder();
    void devicesListsSimulators_data();
    void devicesListsSimulators();
    void flashWritesImages_data();
    void flashWritesImages();
    void flashAllAtOnce();
    void oneRefusedChunkFailsOnlyItsDevice();
    void refusedInputTouchesNoDevice_data();
    void refusedInputTouchesNoDevice();
    void busyDeviceIsRefused();
    void receiverPacketErrorRate_data();
    void receiverPacketErrorRate();
    void refusedTestParameters_data();
    void refusedTestParameters();
    void transmitterCountEndsByItself();
    void rssiScansAndMaximum_data();
    void rssiScansAndMaximum();
    void rssiCsv();
    void interruptedFlashClosesDevice_data();
    void interruptedFlashClosesDevice();
    void interruptedTestNeverPasses_data();
    void interruptedTestNeverPasses();
    void sweepByChannel();
    void interruptedSweepNeverPasses();
};

// Each row gives the arguments, the exit status and two regular expressions for stdout and stderr,
// where ^$ asks for an empty stream. Usage errors exit with 2; help and version exit with 0.
void TstCli::helpAndVersion_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("program help") << QStringList{"--help"} << 0
                                  << "^Usage: vemo52x \\[--help\\].*Commands:.*flash.*Exit status:"
                                  << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "^vemo52x \\d+\\.\\d+\\.\\d+\\n"
                             << "";
    QTest::newRow("flash help") << QStringList{"flash", "--help"} << 0
                                << "^Usage: vemo52x flash \\[options\\] FILE\\[@ADDR\\].*--no-verify"
                                << "";
    QTest::newRow("rf help") << QStringList{"rf", "--help"} << 0 << "^Usage: vemo52x rf tx\\|rx\\|carrier.*--per-max"
                             << "";
    QTest::newRow("devices help") << QStringList{"devices", "--help"} << 0 << "^Usage: vemo52x devices.*--json"
                                  << "";
    QTest::newRow("no command") << QStringList{} << 2 << "^$"
                                << "no command given.*Try 'vemo52x --help'";
    QTest::newRow("unknown command") << QStringList{"erase"} << 2 << "^$"
                                     << "unknown command 'erase'";
    QTest::newRow("unknown option") << QStringList{"flash", "--fast"} << 2 << "^$"
                                    << "Unknown option 'fast'.*Try 'vemo52x flash --help'";
}

void TstCli::helpAndVersion() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    Cli cli;
    const Outcome o = cli.run(args);
    QCOMPARE(o.status, status);
    // Without MultilineOption, ^ anchors at the start of the whole stream, and
    // DotMatchesEverything lets .* run across lines, from the Usage line down to Commands and Exit
    // status.
    const auto dotall = QRegularExpression::DotMatchesEverythingOption;
    QVERIFY2(QRegularExpression(out, dotall).match(o.out).hasMatch(), qPrintable(o.out));
    QVERIFY2(QRegularExpression(err, dotall).match(o.err).hasMatch(), qPrintable(o.err));
}

// The rows cover commands that exit with 0 and with 2. Only the flash row is expected to create a
// lock folder.
void TstCli::quietWithoutRuntimeFolder_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("locks"); // the command takes a device lock
    QTest::newRow("devices") << QStringList{"devices"} << 0 << false;
    QTest::newRow("program help") << QStringList{"--help"} << 0 << false;
    QTest::newRow("pinout help (the graphics set-up)") << QStringList{"pinout", "--help"} << 0 << false;
    QTest::newRow("rf with a bad option") << QStringList{"rf", "tx", "--fast"} << 2 << false;
    QTest::newRow("station with a missing plan") << QStringList{"station", "--plan", "nothing.json"} << 2 << false;
    QTest::newRow("flash") << QStringList{"flash", "--simulate", "app.bin@0"} << 0 << true;
}

void TstCli::quietWithoutRuntimeFolder() {
    // Root and services have no XDG_RUNTIME_DIR: stderr, which scripts log, still holds only the program's
    // own messages, and the device locks go to a folder that is the user's alone.
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(bool, locks);
    Cli cli;
    // With XDG_RUNTIME_DIR removed, TMPDIR points at a folder inside dir. Any lock folder the
    // program makes instead then lands where the search below looks, and it is removed with dir.
    cli.env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString tmp = cli.path("tmp");
    QVERIFY(QDir().mkpath(tmp));
    cli.env.insert(QStringLiteral("TMPDIR"), tmp);
    // Only the flash row reads app.bin, 300 bytes written at address 0.
    cli.bin("app.bin", Cli::bytes(300, 4));
    const Outcome o = cli.run(args);
    QVERIFY2(o.status == status, qPrintable(o.out + o.err));
    // Qt's QStandardPaths warns on stderr when the runtime folder is missing, and no such warning
    // may reach the output.
    QVERIFY2(!o.err.contains("QStandardPaths"), qPrintable(o.err));

    // Collects each folder that holds a .lock file at any depth below tmp: exactly one for the
    // flash row, none for the others.
    QSet<QString> folders;
    for (QDirIterator it(tmp, {"*.lock"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        folders << QFileInfo(it.next()).absolutePath();
    QCOMPARE(folders.size(), locks ? 1 : 0);
    for (const QString& folder : folders) {
        struct stat st;
        // lstat does not follow links, so a symbolic link in place of the folder fails S_ISDIR.
        // The owner must be the effective user and the mode exactly 0700; the 07777 mask also
        // rules out the setuid, setgid and sticky bits.
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }
}

void TstCli::devicesListsSimulators_data() {
    QTest::addColumn<int>("boot_loaders");
    QTest::newRow("one boot loader") << 1;
    QTest::newRow("three boot loaders") << 3;
}

void TstCli::devicesListsSimulators() {
    QFETCH(int, boot_loaders);
    Cli cli;
    cli.env.insert("VEMO52X_SIM_BOOT_LOADERS", QString::number(boot_loaders));
    // The text listing and the JSON listing come from two separate runs with the same environment.
    const Outcome text = cli.run({"devices", "--simulate"});
    QCOMPARE(text.status, 0);
    QCOMPARE(text.out.count("[boot loader]"), boot_loaders);
    QVERIFY2(text.out.contains(QRegularExpression("/dev/pts/\\d+  Simulated device under test")), qPrintable(text.out));
    QVERIFY(text.out.contains(QRegularExpression("046D:C077  Vemo Sim vemo52x Test Device\\n")));

    const Outcome json = cli.run({"devices", "--simulate", "--json"});
    QCOMPARE(json.status, 0);
    QSet<QString> paths;
    for (const QJsonObject& o : json.objects()) {
        QVERIFY(o.contains("kind") && o.contains("path"));
        // Each boot loader reports product id c081. Collecting the paths in a set makes duplicate
        // paths show up as a smaller count.
        if (o.value("boot_loader").toBool()) {
            QCOMPARE(o.value("pid").toString(), QString("c081"));
            paths << o.value("path").toString();
        }
    }
    QCOMPARE(paths.size(), boot_loaders); // each its own path
}

void TstCli::flashWritesImages_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("read_frames");
    // read_frames only chooses the expected message: nonzero means the verify step ran and the
    // output says "written and verified".
    QTest::newRow("download and verify") << QStringList{} << 1;
    QTest::newRow("download only") << QStringList{"--no-verify"} << 0;
}

void TstCli::flashWritesImages() {
    QFETCH(QStringList, extra);
    QFETCH(int, read_frames);
    Cli cli;
    Images images;
    const Outcome o = cli.run(QStringList{"flash", "--simulate"} + extra + images.args(cli));
    QVERIFY2(o.status == 0, qPrintable(o.out + o.err));
    // Without VEMO52X_SIM_BOOT_LOADERS there is the single boot loader that busyDeviceIsRefused
    // also finds, so its dump is number 0.
    QVERIFY(images.matches(cli.flash(0)));
    const QJsonObject state = cli.state(0);
    // The dumped state shows the device closed, with no open link, and rebooted exactly once after
    // the download.
    QCOMPARE(state.value("open_links").toInt(), 0);
    QCOMPARE(state.value("reboots").toInt(), 1);
    QVERIFY(o.out.contains(
        QRegularExpression(read_frames ? ": OK, 8000 bytes written and verified in" : ": OK, 8000 bytes written in")));
    // Both ranges include their last byte: 3000 bytes from 0x10000 end at 0x10BB7.
    QVERIFY2(o.out.contains("image fw.hex  0x10000..0x10BB7  3000 bytes"), qPrintable(o.out));
    QVERIFY(o.out.contains("image app.bin  0x2000..0x3387  5000 bytes"));
}

void TstCli::flashAllAtOnce() {
    Cli cli;
    cli.env.insert("VEMO52X_SIM_BOOT_LOADERS", "3");
    Images images;
    const Outcome o = cli.run(QStringList{"flash", "--simulate", "--all", "--json"} + images.args(cli));
    QVERIFY2(o.status == 0, qPrintable(o.out + o.err));
    const auto results = o.events("result");
    QCOMPARE(results.size(), 3);
    // Each of the three result events must read success, and each dump must hold both images with
    // no link left open.
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(images.matches(cli.flash(i)), qPrintable(QString::number(i)));
        QCOMPARE(cli.state(i).value("open_links").toInt(), 0);
        QCOMPARE(results[i].value("result").toString(), QString("success"));
    }
    // value(0) of an empty list gives an empty object, so a missing summary fails as a count of 0.
    const QJsonObject summary = o.events("summary").value(0);
    QCOMPARE(summary.value("succeeded").toInt(), 3);
    QCOMPARE(summary.value("failed").toInt(), 0);
}

void TstCli::oneRefusedChunkFailsOnlyItsDevice() {
    Cli cli;
    cli.env.insert("VEMO52X_SIM_BOOT_LOADERS", "3");
    cli.env.insert("VEMO52X_SIM_FAULT", "1:refuse-write@0x2100"); // the third chunk of the binary image
    Images images;
    // The paths come from a separate devices run in the same environment, so they name the same
    // three simulated boot loaders.
    const QStringList paths = cli.bootLoaders();
    QCOMPARE(paths.size(), 3);
    // Chosen by path, in an order other than the list's.
    const Outcome o =
        cli.run(QStringList{"flash", "--simulate", "--device", paths[2], "--device", paths[1], "--device", paths[0]} +
                images.args(cli));
    // Status 1 means that some of the devices failed, here one of three, while the others still
    // finished.
    QVERIFY2(o.status == 1, qPrintable(QStringLiteral("status %1: %2").arg(o.status).arg(o.err)));
    QVERIFY(images.matches(cli.flash(0)));
    QVERIFY(images.matches(cli.flash(2)));
    // Boot loader 1 got the fault, so only its dump lacks the images; boot loaders 0 and 2 hold
    // both.
    QVERIFY(!images.matches(cli.flash(1)));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(cli.state(i).value("open_links").toInt(), 0);
    // Each device says how it went, by its path.
    QVERIFY(o.out.contains(paths[0] + ": OK, 8000 bytes written and verified"));
    QVERIFY(o.out.contains(paths[2] + ": OK, 8000 bytes written and verified"));
    QVERIFY2(o.out.contains(paths[1] + ": FAILED at 4. Download to chip"), qPrintable(o.out));
    // The count of successes goes to stdout and the count of failures to stderr.
    QVERIFY(o.out.contains("2 of 3 boot loader(s) succeeded"));
    QVERIFY(o.err.contains("1 of 3 boot loader(s) failed"));
}

// Status 2 marks refused input and 3 a boot loader that is not there. Every row must stop before
// any frame reaches a boot loader.
void TstCli::refusedInputTouchesNoDevice_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QStringList{"gone.hex"} << 2 << "gone.hex: no such file";
    QTest::newRow("binary without address")
        << QStringList{"app.bin"} << 2 << "app.bin: a binary image needs an address: .*app.bin@ADDR";
    QTest::newRow("address off the grid")
        << QStringList{"app.bin@0x2010"} << 2 << "app.bin: address 0x2010 is not a multiple of 0x100";
    // 5000 bytes at 0x2000 reach 0x3387, so the second copy at 0x3000 overlaps from 0x3000 to
    // 0x3387.
    QTest::newRow("overlap") << QStringList{"app.bin@0x2000", "app.bin@0x3000"} << 2
                             << "app.bin: Programs have overlapping areas! overlap area: 0x3000 ~ 0x3387";
    // 5000 bytes at 0x3E000 reach 0x3F387, and the message names the part from 0x3F000 on as out
    // of range.
    QTest::newRow("outside the 256K area")
        << QStringList{"--area", "256K", "app.bin@0x3E000"} << 2
        << "app.bin: Out of the program area allowed range! Out of range: 0x3F000 ~ 0x3F387";
    QTest::newRow("bad area") << QStringList{"--area", "2M", "app.bin@0x2000"} << 2 << "bad --area '2M'";
    QTest::newRow("no image") << QStringList{} << 2 << "no image given";
    QTest::newRow("all with device") << QStringList{"--all", "--device", "x", "app.bin@0"} << 2
                                     << "--all and --device exclude each other";
    QTest::newRow("unknown device") << QStringList{"--device", "/dev/hidraw99", "app.bin@0x2000"} << 3
                                    << "no boot loader at /dev/hidraw99; present:\\n  \\\\\\\\\\?\\\\HID#VID_1209";
    // Three boot loaders are present and none is named, so the program refuses to pick one.
    QTest::newRow("several without a choice")
        << QStringList{"app.bin@0x2000"} << 2 << "3 boot loaders found; choose with --device PATH \\(or --all\\)";
}

void TstCli::refusedInputTouchesNoDevice() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    Cli cli;
    // All rows run with three simulated boot loaders and an app.bin of the same bytes as
    // Images::bin_data.
    cli.env.insert("VEMO52X_SIM_BOOT_LOADERS", "3");
    cli.bin("app.bin", Cli::bytes(5000, 2));
    const Outcome o = cli.run(QStringList{"flash", "--simulate"} + args);
    QCOMPARE(o.status, status);
    // Each message is expected at the very start of stderr, right after the program's name.
    QVERIFY2(QRegularExpression("^vemo52x: " + message).match(o.err).hasMatch(), qPrintable(o.err));
    for (int i = 0; i < 3; ++i) {
        const QJsonObject state = cli.state(i);
        // Each boot loader dumped its state, so it existed during the run, yet none received a
        // frame or kept a link open.
        QVERIFY(!state.isEmpty());
        QCOMPARE(state.value("frames").toInt(), 0);
        QCOMPARE(state.value("open_links").toInt(), 0);
    }
}

void TstCli::busyDeviceIsRefused() {
    Cli cli;
    const QStringList paths = cli.bootLoaders();
    QCOMPARE(paths.size(), 1);
    // Another program holds the boot loader: its device lock is taken in the same lock folder.
    const auto held = platform::DeviceLock::acquire(*HidDevice::mutexName(paths[0].toUtf8()),
                                                    cli.dir.path() + "/vemo52xToolBox-locks");
    QVERIFY(held);
    const Outcome o = cli.run({"flash", "--simulate", cli.bin("app.bin", Cli::bytes(100, 3)) + "@0"});
    // A busy device gives status 3, and no frame was sent to it.
    QCOMPARE(o.status, 3);
    QVERIFY2(o.err.contains(paths[0] + ": busy (open in another program)"), qPrintable(o.err));
    QCOMPARE(cli.state(0).value("frames").toInt(), 0);
}

void TstCli::receiverPacketErrorRate_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    // The simulated peer's count stops at 65535 within the test's time: 100000 expected is 34.465 % lost.
    QTest::newRow("usb, no limit") << "usb" << QStringList{} << 0 << "";
    // 34.465 is printed with two decimals as 34.47. A failed limit gives status 1.
    QTest::newRow("usb, PER above the limit") << "usb" << QStringList{"--per-max", "30"} << 1 << "PER 34.47% above 30%";
    // The measured 34.465 is within 34.5 and above 34.4, so the two serial rows fall on either
    // side of it.
    QTest::newRow("serial, PER within the limit") << "serial" << QStringList{"--per-max", "34.5"} << 0 << "";
    QTest::newRow("serial, PER above the limit")
        << "serial" << QStringList{"--per-max", "34.4"} << 1 << "PER 34.47% above 34.4%";
    // The simulated RSSI is -50 dBm: below a minimum of -45 and above one of -55.
    QTest::newRow("RSSI below the minimum")
        << "usb" << QStringList{"--rssi-min", "-45"} << 1 << "RSSI -50.00 dBm below -45 dBm";
    // With PER allowed up to 50 %, above the measured 34.465 %, both limits pass.
    QTest::newRow("RSSI above the minimum") << "usb" << QStringList{"--rssi-min", "-55", "--per-max", "50"} << 0 << "";
}

void TstCli::receiverPacketErrorRate() {
    QFETCH(QString, link);
    QFETCH(QStringList, limits);
    QFETCH(int, status);
    QFETCH(QString, reason);
    Cli cli;
    cli.env.insert("VEMO52X_SIM_RX", "1000000,0.5");
    cli.env.insert("VEMO52X_SIM_RSSI", "-50");
    // USB rows talk to the HID test device that usbDut() finds; serial rows talk to the simulated
    // link in dir.
    const QStringList where =
        link == "usb" ? QStringList{"--usb", cli.usbDut()} : QStringList{"--port", cli.path("dut")};
    const Outcome o =
        cli.run(QStringList{"rf", "rx", "--simulate", "--json", "--seconds", "0.3", "--rssi", "--expected", "100000"} +
                where + limits);
    QVERIFY2(o.status == status, qPrintable(o.out + o.err));
    const QJsonObject r = o.events("result").value(0);
    QCOMPARE(r.value("received").toInt(), 65535);
    // QCOMPARE on doubles compares with a tolerance, so the computed 34.465 matches despite
    // rounding.
    QCOMPARE(r.value("per").toDouble(), 34.465);
    QCOMPARE(r.value("rssi").toDouble(), -50.0);
    // The pass field in the JSON must agree with the exit status.
    QCOMPARE(r.value("pass").toBool(), status == 0);
    // The device listened for at least the time asked: the window runs from its confirmation to our end.
    QVERIFY2(r.value("window_s").toDouble() >= 0.3, qPrintable(o.out));
    // Only the first reason is checked; rows that pass expect none.
    if (!reason.isEmpty())
        QCOMPARE(r.value("reasons").toArray().first().toString(), reason);
}

void TstCli::refusedTestParameters_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Channels lie 2 MHz apart from 2402, as the sweep's (mhz - 2402) / 2 shows. So 2403 is off
    // that grid and 2482 lies past the last of the 40 channels.
    QTest::newRow("odd frequency") << QStringList{"rf", "tx", "--freq", "2403"} << "bad --freq '2403'";
    QTest::newRow("frequency off the band") << QStringList{"rf", "tx", "--freq", "2482"} << "bad --freq '2482'";
    QTest::newRow("power above 7 dBm") << QStringList{"rf", "carrier", "--power", "8"}
                                       << "bad --power '8' \\(-45 to 7 dBm\\)";
    QTest::newRow("data length 256") << QStringList{"rf", "tx", "--length", "256"}
                                     << "bad --length '256' \\(0 to 255\\)";
    QTest::newRow("payload 8") << QStringList{"rf", "tx", "--payload", "8"} << "bad --payload '8'";
    QTest::newRow("rx PHY 4") << QStringList{"rf", "rx", "--phy", "4", "--seconds", "1"}
                              << "bad --phy '4' \\(1 to 3\\)";
    // 65536 is refused, while interruptedTestNeverPasses runs with 65535 packets.
    QTest::newRow("65536 packets") << QStringList{"rf", "tx", "--packets", "65536"} << "bad --packets '65536'";
    QTest::newRow("repeat without packets") << QStringList{"rf", "tx", "--repeat", "2"} << "--repeat needs --packets";
    QTest::newRow("packets for rx") << QStringList{"rf", "rx", "--packets", "10"} << "--packets does not apply to 'rx'";
    QTest::newRow("limit without expected")
        << QStringList{"rf", "rx", "--per-max", "5"} << "--per-max needs --expected";
    QTest::newRow("baud above 1000000") << QStringList{"rf", "tx", "--baud", "2000000"} << "bad --baud '2000000'";
    QTest::newRow("no-reply over USB") << QStringList{"rf", "carrier", "--no-reply", "--usb", "x"}
                                       << "--no-reply applies to --port only";
    QTest::newRow("unknown mode") << QStringList{"rf", "scan"} << "unknown test mode 'scan'";
    QTest::newRow("sweep without a dwell") << QStringList{"rf", "sweep", "rx"} << "a sweep needs --seconds";
    QTest::newRow("rssi: odd channel") << QStringList{"rssi", "--from", "2403"} << "bad --from '2403'";
    QTest::newRow("rssi: data bits past 32 bits, 8 in its low ones")
        << QStringList{"rssi", "--data-bits", "4294967304"} << "bad --data-bits '4294967304' \\(5 to 8\\)";
    QTest::newRow("RSSI limit past any RSSI")
        << QStringList{"rf", "rx", "--expected", "5", "--rssi-min", "-1e300"} << "bad --rssi-min '-1e300'";
    QTest::newRow("rssi: scan time 21 ms")
        << QStringList{"rssi", "--scan-time", "21"} << "bad --scan-time '21' \\(0 to 20\\)";
}

void TstCli::refusedTestParameters() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    Cli cli;
    // A --port is added unless the row uses --usb, so the parameter under test is the only fault
    // in each row; each must give status 2.
    if (!args.contains("--usb"))
        args << "--port"
             << "/dev/ttyS99";
    const Outcome o = cli.run(args);
    QCOMPARE(o.status, 2);
    QVERIFY2(QRegularExpression("^vemo52x: " + message).match(o.err).hasMatch(), qPrintable(o.err));
}

void TstCli::transmitterCountEndsByItself() {
    Cli cli;
    // 50 packets repeated twice must end on their own, with no signal from the test.
    const Outcome o = cli.run({"rf", "tx", "--simulate", "--port", cli.path("dut"), "--packets", "50", "--repeat", "2",
                               "--json", "--verbose"});
    QVERIFY2(o.status == 0, qPrintable(o.out + o.err));
    int waits = 0;
    for (const QJsonObject& l : o.events("log"))
        waits += l.value("line").toString().contains("[Wait LE Tx End]");
    QCOMPARE(waits, 2); // one counted transmission per repetition
    QVERIFY(o.events("result").value(0).value("pass").toBool());
}

void TstCli::rssiScansAndMaximum_data() {
    QTest::addColumn<QString>("board");
    QTest::addColumn<QStringList>("range");
    QTest::addColumn<int>("channels");
    // Each board runs over the whole band of 40 channels and over three channels given from 2430
    // down to 2426.
    for (const QString board : {"ideal", "realistic"}) {
        QTest::newRow(qPrintable("whole band, " + board + " board")) << board << QStringList{} << 40;
        QTest::newRow(qPrintable("three channels, given high to low, " + board + " board"))
            << board << QStringList{"--from", "2430", "--to", "2426"} << 3;
    }
}

void TstCli::rssiScansAndMaximum() {
    QFETCH(QString, board);
    QFETCH(QStringList, range);
    QFETCH(int, channels);
    Cli cli;
    cli.env.insert("VEMO52X_SIM_BOARD", board);
    const Outcome o = cli.run(QStringList{"rssi", "--simulate", "--json", "--port", cli.path("board"), "--scans", "4",
                                          "--max-over", "3", "--scan-time", "1"} +
                              range);
    QVERIFY2(o.status == 0, qPrintable(o.out + o.err));
    const auto scans = o.events("scan");
    QCOMPARE(scans.size(), 4); // also when more arrived while the board was being stopped
    // Each channel starts at INT_MIN, so the first scan's value always replaces it.
    QVector<int> max(channels, INT_MIN);
    // With 4 scans the loop covers scans 1, 2 and 3, the last three that --max-over 3 asks for.
    for (int i = scans.size() - 3; i < scans.size(); ++i) {
        const QJsonArray dbm = scans[i].value("dbm").toArray();
        QCOMPARE(dbm.size(), channels);
        for (int c = 0; c < channels; ++c)
            max[c] = std::max(max[c], dbm[c].toInt());
    }
    const QJsonObject summary = o.events("summary").value(0);
    QVector<int> reported;
    for (const auto v : summary.value("max").toArray())
        reported << v.toInt();
    QCOMPARE(reported, max);
    QVERIFY(summary.value("board_stopped").toBool());
    // The first channel is the lower end whichever way the range was given: 2426 for 2430 to 2426,
    // and 2402 for the whole band.
    QCOMPARE(o.events("start").value(0).value("mhz").toArray().first().toInt(), channels == 3 ? 2426 : 2402);
}

// --csv: a header of the channels' MHz and one row per scan, nothing else on the output.
void TstCli::rssiCsv() {
    Cli cli;
    cli.env.insert("VEMO52X_SIM_BOARD", "realistic");
    const Outcome o = cli.run(
        {"rssi", "--simulate", "--csv", "--port", cli.path("board"), "--scans", "3", "--from", "2426", "--to", "2430"});
    QVERIFY2(o.status == 0, qPrintable(o.out + o.err));
    const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
    // One header line and one row for each of the 3 scans.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("2426,2428,2430"));
    // Each row holds three whole dBm values, which may be negative, one each for 2426, 2428 and
    // 2430.
    const QRegularExpression dbm_row(QStringLiteral("^-?\\d+,-?\\d+,-?\\d+$"));
    for (int i = 1; i < lines.size(); ++i)
        QVERIFY2(dbm_row.match(lines[i]).hasMatch(), qPrintable(lines[i]));
    // --csv and --json together are refused as a usage error.
    QCOMPARE(cli.run({"rssi", "--csv", "--json", "--port", "/dev/ttyS99"}).status, 2);
}

void TstCli::interruptedFlashClosesDevice_data() {
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TstCli::interruptedFlashClosesDevice() {
    QFETCH(int, sig);
    Cli cli;
    // 64 KiB at 5 ms per report: many seconds of writing, so the signal comes in the middle of it.
    cli.env.insert("VEMO52X_SIM_REPORT_US", "5000");
    QProcess p;
    // 0x10000 bytes, 64 KiB, written at address 0.
    cli.start(p, {"flash", "--simulate", "--json", cli.bin("big.bin", Cli::bytes(0x10000, 4)) + "@0"});
    QVERIFY(p.waitForStarted(10000));
    QByteArray seen;
    // Output arrives in pieces, so seen gathers it until the progress event with percent 2 shows
    // the write is under way. The macro polls for up to 60 s.
    QTRY_VERIFY_WITH_TIMEOUT((seen += p.readAllStandardOutput()).contains("\"percent\":2"), 60000);
    ::kill(static_cast<pid_t>(p.processId()), sig);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 128 plus the signal (130 for SIGINT, 143 for SIGTERM) means the
    // program caught the signal and exited by itself rather than being killed by it.
    QCOMPARE(p.exitCode(), 128 + sig);
    seen += p.readAllStandardOutput();
    QVERIFY2(seen.contains("\"result\":\"stopped\""), seen.constData());
    // The device was closed, and the boot loader was not rebooted into a half-written program: it stays in
    // its boot loader, ready for the next download.
    const QJsonObject state = cli.state(0);
    QCOMPARE(state.value("open_links").toInt(), 0);
    QCOMPARE(state.value("reboots").toInt(), 0);
    // Fewer than 0x10000 / 62 = 1057 write frames reached the device, so the write was cut short.
    QVERIFY(state.value("write_frames").toInt() < 0x10000 / 62);
}

// A signal before a test's own end (its packets sent, its time up) leaves the test unproven: it fails,
// whatever the figures read at the end say.
void TstCli::interruptedTestNeverPasses_data() {
    QTest::addColumn<int>("sig");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("running"); // the log line after which the device is at work
    QTest::newRow("counted transmission, SIGINT")
        << int(SIGINT) << QStringList{"tx", "--packets", "65535"} << "[Wait LE Tx End]";
    QTest::newRow("timed reception, SIGTERM")
        << int(SIGTERM) << QStringList{"rx", "--seconds", "600"} << "[LE Receiver Command]";
}

void TstCli::interruptedTestNeverPasses() {
    QFETCH(int, sig);
    QFETCH(QStringList, args);
    QFETCH(QString, running);
    Cli cli;
    QProcess p;
    // --verbose makes the command log lines such as [Wait LE Tx End] on stdout, and the test waits
    // for those.
    cli.start(p, QStringList{"rf"} + args + QStringList{"--simulate", "--port", cli.path("dut"), "--verbose"});
    QVERIFY(p.waitForStarted(10000));
    QByteArray seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen += p.readAllStandardOutput()).contains(running.toUtf8()), 60000);
    ::kill(static_cast<pid_t>(p.processId()), sig);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 128 + sig);
    seen += p.readAllStandardOutput();
    const QString name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    // The failure names the signal and says that the test had not reached its own end.
    QVERIFY2(seen.contains(("FAIL: interrupted by " + name + " before the test ended").toUtf8()), seen.constData());
    QVERIFY(!seen.contains("\nPASS\n"));
}

// A sweep over the simulated device whose receiver is weak on one channel and deaf on another: one result per
// channel as it ends, judged against the limits channel by channel, and a summary.
void TstCli::sweepByChannel() {
    Cli cli;
    cli.env.insert("VEMO52X_SIM_RX_CHANNELS", "2426:0.5:-80,2428:1");
    // Four channels, 2424 to 2430, each given 0.1 s with 80 packets expected, a PER of at most 50
    // % and an RSSI of at least -70 dBm.
    const QStringList args{"rf",         "sweep", "rx",        "--simulate", "--port",     cli.path("dut"),
                           "--from",     "2424",  "--to",      "2430",       "--seconds",  "0.1",
                           "--expected", "80",    "--per-max", "50",         "--rssi-min", "-70"};
    const Outcome o = cli.run(args + QStringList{"--json"});
    // Two of the four channels fail, so the run exits with 1.
    QVERIFY2(o.status == 1, qPrintable(o.out + o.err));
    const auto channels = o.events("channel");
    QCOMPARE(channels.size(), 4);
    const int mhz[] = {2424, 2426, 2428, 2430};
    const bool pass[] = {true, false, false, true};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject& c = channels[i];
        QCOMPARE(c.value("mhz").toInt(), mhz[i]);
        // (mhz - 2402) / 2 gives 2424 → 11, 2426 → 12, 2428 → 13 and 2430 → 14.
        QCOMPARE(c.value("channel").toInt(), (mhz[i] - 2402) / 2);
        QCOMPARE(c.value("pass").toBool(), pass[i]);
        // The device listened on each channel for at least the dwell: from its confirmation to our end.
        QVERIFY2(c.value("window_s").toDouble() >= 0.1, qPrintable(o.out));
    }
    // 2424 is not named in VEMO52X_SIM_RX_CHANNELS and reads -50 dBm with no loss.
    QCOMPARE(channels[0].value("rssi").toDouble(), -50.0);
    QCOMPARE(channels[0].value("per").toDouble(), 0.0);
    QCOMPARE(channels[1].value("rssi").toDouble(), -80.0);
    QCOMPARE(channels[1].value("reasons").toArray(), QJsonArray{"RSSI -80.00 dBm below -70 dBm"});
    // 2428 received nothing, so its PER is 100 %, above the 50 % limit.
    QCOMPARE(channels[2].value("received").toInt(), 0);
    QCOMPARE(channels[2].value("per").toDouble(), 100.0);
    QCOMPARE(channels[2].value("reasons").toArray().first().toString(), QString("PER 100.00% above 50%"));
    const QJsonObject summary = o.events("summary").value(0);
    QCOMPARE(summary.value("passed").toInt(), 2);
    QCOMPARE(summary.value("failed").toInt(), 2);
    QCOMPARE(summary.value("not_run").toInt(), 0);
    // The summary names the failing channels: 2428 for the worst PER and 2426 for the weakest
    // RSSI.
    QCOMPARE(summary.value("worst_per_mhz").toInt(), 2428);
    QCOMPARE(summary.value("weakest_rssi_mhz").toInt(), 2426);
    QVERIFY(!summary.value("pass").toBool());

    // As a table: a header and one row per channel, nothing else.
    const Outcome csv = cli.run(args + QStringList{"--csv"});
    QCOMPARE(csv.status, 1);
    const QStringList rows = csv.out.split('\n', Qt::SkipEmptyParts);
    // A header and one row per channel, 5 lines in all.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0], QString("channel,mhz,received,per,rssi,window_s,pass,reasons"));
    // The columns are channel, mhz, received, per, rssi, window_s, pass and reasons. section(',',
    // 5, 5) takes this very row's window_s, which varies from run to run. pass is written as 0,
    // and the reason is quoted.
    QVERIFY2(rows[2].startsWith("12,2426,") &&
                 rows[2].endsWith(",-80.00," + rows[2].section(',', 5, 5) + ",0,\"RSSI -80.00 dBm below -70 dBm\""),
             qPrintable(rows[2]));
    // The row for 2428 starts with 0 received and a PER of 100.00.
    QVERIFY2(rows[3].startsWith("13,2428,0,100.00,"), qPrintable(rows[3]));
}

// A sweep interrupted by a signal ends the running channel on the device and fails: the channel cut short and
// those that did not run are not passes.
void TstCli::interruptedSweepNeverPasses() {
    Cli cli;
    QProcess p;
    // A 600 s dwell with no --from or --to, so the sweep covers all 40 channels from 2402 and the
    // signal arrives during the first one.
    cli.start(p, {"rf", "sweep", "rx", "--seconds", "600", "--simulate", "--port", cli.path("dut"), "--verbose"});
    QVERIFY(p.waitForStarted(10000));
    QByteArray seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen += p.readAllStandardOutput()).contains("[LE Receiver Command]"), 60000);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 128 + SIGINT);
    seen += p.readAllStandardOutput();
    QVERIFY2(seen.contains("[LE Test End Command]"), seen.constData()); // the channel was ended on the device
    QVERIFY2(seen.contains("2402 MHz (channel 0): "), seen.constData());
    QVERIFY2(seen.contains("FAIL: stopped before the channel's 600 s ended"), seen.constData());
    // The interrupted channel counts as failed and the 39 that never started as not run, so no
    // channel passed.
    QVERIFY2(seen.contains("40 channels: 0 passed, 1 failed, 39 not run"), seen.constData());
    QVERIFY(seen.contains("\nFAIL\n"));
    // PASS must appear nowhere, not even for a single channel.
    QVERIFY(!seen.contains("PASS"));
}

// The GUI-less main creates a QCoreApplication, which applicationDirPath in Cli::program needs.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
