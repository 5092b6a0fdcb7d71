/*
 * Writes program images into one or more USB boot loaders at the same time, then reports each
 * device's result and an overall exit status. `run` parses the request, loads and checks every
 * image, picks the devices with `choose` and takes a lock for each. Only then does `announce`
 * print the image list and the start event. `download` drives one `DeviceDownload` per device
 * under a single event loop, with a `ProgressBoard` showing each row. `report` turns the results
 * into lines, JSON events and the exit code. A stop signal is forwarded to every run and ends as
 * 128 plus the signal number.
 */
#include "flash_command.h"

#include "cli_context.h"
#include "cli_output.h"
#include "command_line.h"
#include "device_download.h"
#include "device_lock.h"
#include "exit_status.h"
#include "flash_address.h"
#include "image_args.h"
#include "progress_board.h"
#include "quit_on_signal.h"
#include "texts.h"
#include "usb_hid.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <memory>

namespace {

// One line per device, "  PATH  NAME", with no trailing newline, for use inside error messages.
QString listOf(const std::vector<HidFind::Entry>& devices) {
    QStringList lines;
    for (const auto& d : devices)
        lines << QStringLiteral("  ") + QString::fromUtf8(d.path) + QStringLiteral("  ") + d.name;
    return lines.join(QLatin1Char('\n'));
}

// Every result other than success and stopped is named "failed".
QString resultWord(int result) {
    switch (result) {
    case dfu::ResultSuccess:
        return QStringLiteral("success");
    case dfu::ResultStopped:
        return QStringLiteral("stopped");
    default:
        return QStringLiteral("failed");
    }
}

} // namespace

// With `all`, every present boot loader is chosen. With no paths, exactly one present boot loader
// is needed. Otherwise each path must equal a present one byte for byte, and the chosen devices
// keep the order given. Every failure leaves `devices` empty, which `run` relies on to detect it.
FlashCommand::Choice FlashCommand::choose(const std::vector<HidFind::Entry>& present, const QStringList& paths,
                                          bool all) {
    Choice c;
    if (all) {
        c.devices = present;
        if (present.empty()) {
            c.error = QStringLiteral("no boot loader found");
            c.status = ExitNoDevice;
        }
        return c;
    }
    // Zero boot loaders gives `ExitNoDevice`. Two or more is ambiguous usage (`ExitUsage`), and
    // the message lists them so one can be chosen.
    if (paths.isEmpty()) {
        if (present.size() == 1) {
            c.devices = present;
        } else if (present.empty()) {
            c.error = QStringLiteral("no boot loader found");
            c.status = ExitNoDevice;
        } else {
            c.error = QStringLiteral("%1 boot loaders found; choose with --device PATH (or --all):\n%2")
                          .arg(present.size())
                          .arg(listOf(present));
            c.status = ExitUsage;
        }
        return c;
    }
    // Paths [A, A]: the first A is chosen, and the second finds A already in the list and is
    // refused as given twice.
    for (const QString& path : paths) {
        const QByteArray wanted = path.toUtf8();
        for (const auto& chosen : c.devices)
            if (chosen.path == wanted) {
                c.error = QStringLiteral("device given twice: %1").arg(path);
                c.status = ExitUsage;
                c.devices.clear();
                return c;
            }
        const auto it = std::find_if(present.begin(), present.end(), [&](const auto& e) { return e.path == wanted; });
        if (it == present.end()) {
            c.error = QStringLiteral("no boot loader at %1").arg(path);
            // The present devices are listed only when there are some, so "no boot loader at X"
            // stands alone when none is attached.
            if (!present.empty())
                c.error += QStringLiteral("; present:\n") + listOf(present);
            c.status = ExitNoDevice;
            c.devices.clear();
            return c;
        }
        c.devices.push_back(*it);
    }
    return c;
}

std::unique_ptr<CommandLine> FlashCommand::commandLine() {
    auto cl = std::make_unique<CommandLine>(
        QStringLiteral("flash [options] FILE[@ADDR]..."),
        QStringLiteral("Download program images to the chip's USB boot loader (product ID 0xC081) and read them "
                       "back to verify. A HEX file carries its address (FILE.hex@ADDR moves it); a binary file "
                       "needs one: FILE.bin@ADDR, with ADDR in 0x hexadecimal or decimal on a 0x100 grid. The images "
                       "must lie inside the program area and must not overlap. With several --device or with "
                       "--all every boot loader is flashed at once; with neither, the only boot loader present "
                       "is used."));
    // --area defaults to "512K", so `p.value` in `parse` always has a text to check.
    cl->add(QCommandLineOption(QStringLiteral("area"),
                               QStringLiteral("Program area of the chip: 256K, 512K (default) or 1M."),
                               QStringLiteral("SIZE"), QStringLiteral("512K")));
    cl->add(QCommandLineOption(QStringLiteral("device"),
                               QStringLiteral("Boot loader to flash, by the path 'devices' shows; repeat for several."),
                               QStringLiteral("PATH")));
    cl->add(QCommandLineOption(QStringLiteral("all"), QStringLiteral("Flash every boot loader present.")));
    cl->add(QCommandLineOption(QStringLiteral("no-verify"),
                               QStringLiteral("Do not read the images back after writing them.")));
    cl->add(QCommandLineOption(QStringLiteral("verbose"), QStringLiteral("Write the download log lines.")));
    cl->parser().addPositionalArgument(QStringLiteral("FILE[@ADDR]"), QStringLiteral("Program images."));
    return cl;
}

// Needs at least one image, refuses --all together with --device, and refuses an area text that
// `ImageArgs::parseArea` does not accept. Verification is on unless --no-verify is given.
Parsed<FlashCommand::Request> FlashCommand::parse(const QCommandLineParser& p) {
    using Result = Parsed<Request>;
    Request req;
    req.images = p.positionalArguments();
    if (req.images.isEmpty())
        return Result::refused(QStringLiteral("no image given"));
    req.all = p.isSet(QStringLiteral("all"));
    req.devices = p.values(QStringLiteral("device"));
    if (req.all && !req.devices.isEmpty())
        return Result::refused(QStringLiteral("--all and --device exclude each other"));
    const QString area = p.value(QStringLiteral("area"));
    const auto area_size = ImageArgs::parseArea(area);
    if (!area_size)
        return Result::refused(QStringLiteral("bad --area '%1' (256K, 512K or 1M)").arg(area));
    req.area_size = *area_size;
    req.verify = !p.isSet(QStringLiteral("no-verify"));
    req.verbose = p.isSet(QStringLiteral("verbose"));
    return Result::of(req);
}

int FlashCommand::run(const QStringList& args, CliContext& ctx) {
    int status = 0;
    auto parsed = readRequest<FlashCommand>(args, ctx, status);
    if (!parsed)
        return status;
    const Request& req = *parsed;
    CliOutput& out = ctx.out;
    // Nothing below touches a device until every check has passed.
    const ImageArgs::Result images = ImageArgs::load(req.images, req.area_size, ctx.texts);
    if (!images.ok) {
        out.error(images.error);
        return ExitUsage;
    }
    HidFind find;
    const Choice choice = choose(find.findIdDeviceList(0, kBootLoaderProductId, -1), req.devices, req.all);
    // An empty list is the only failure sign from `choose`, and its status tells not-found (3)
    // apart from ambiguous usage (2).
    if (choice.devices.empty()) {
        out.error(choice.error);
        return choice.status;
    }
    // The first device whose lock name cannot be formed, or whose lock is already held, ends the
    // command with `ExitNoDevice` before any download starts.
    for (const auto& d : choice.devices) {
        const auto lock_name = HidDevice::mutexName(d.path);
        if (!lock_name || !platform::DeviceLock::acquire(*lock_name, ctx.lock_dir)) {
            out.error(QStringLiteral("%1: busy (open in another program)").arg(QString::fromUtf8(d.path)));
            return ExitNoDevice;
        }
    }
    // The total byte count returned here is reused by `report` for each success line.
    const qint64 bytes = announce(req, images.pgs, choice.devices, out);
    std::vector<std::unique_ptr<DeviceDownload>> runs;
    const int signal_number = download(req, images.pgs, choice.devices, runs, ctx);
    return report(req, bytes, runs, signal_number, out);
}

// For each image it prints the address range and CRC. An image at 0x1000 with 0x100 bytes shows
// 0x1000..0x10FF, and the CRC is eight zero-padded hex digits.
qint64 FlashCommand::announce(const Request& req, const Programs& pgs, const std::vector<HidFind::Entry>& devices,
                              CliOutput& out) {
    qint64 bytes = 0;
    for (const Program& pg : pgs.programs()) {
        bytes += pg.size();
        out.line(QStringLiteral("image %1  %2..%3  %4 bytes  CRC-32 %5")
                     .arg(pg.name(), FlashAddress::hexText(pg.addr()), FlashAddress::hexText(pg.addr() + pg.size() - 1))
                     .arg(pg.size())
                     .arg(pg.crc32(), 8, 16, QLatin1Char('0')));
    }
    // With --verbose, log lines go out between progress updates, so the bars are turned off before
    // the board is built.
    if (req.verbose)
        out.setPlain();
    QStringList paths;
    for (const auto& d : devices)
        paths << QString::fromUtf8(d.path);
    out.line(QStringLiteral("%1 %2 bytes to %3 boot loader(s)")
                 .arg(req.verify ? QStringLiteral("downloading and verifying") : QStringLiteral("downloading"))
                 .arg(bytes)
                 .arg(devices.size()));
    // The start event lists the device paths in the same order as the board rows and the result
    // events.
    out.object({{QStringLiteral("event"), QStringLiteral("start")},
                {QStringLiteral("devices"), QJsonArray::fromStringList(paths)},
                {QStringLiteral("bytes"), bytes},
                {QStringLiteral("verify"), req.verify}});
    return bytes;
}

// Creates one run per device, wires its signals to the board row of the same index, starts every
// run, and spins a local event loop until each has finished. Returns the first stop signal's
// number, or 0.
int FlashCommand::download(const Request& req, const Programs& pgs, const std::vector<HidFind::Entry>& devices,
                           std::vector<std::unique_ptr<DeviceDownload>>& runs, CliContext& ctx) {
    CliOutput& out = ctx.out;
    QStringList paths;
    for (const auto& d : devices)
        paths << QString::fromUtf8(d.path);
    // The board is the context object of every connection, so they are dropped when it is
    // destroyed on return. Signals the runs send after that no longer reach the board, the loop or
    // `left`.
    ProgressBoard board(out, paths);
    QEventLoop loop;
    // Counts the runs not yet finished; the last `finished` brings it to 0 and quits the loop.
    int left = static_cast<int>(devices.size());
    int signal_number = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        auto run = std::make_unique<DeviceDownload>(devices[i], ctx.texts, ctx.lock_dir);
        const int row = static_cast<int>(i);
        QObject::connect(run.get(), &DeviceDownload::progressChanged, &board,
                         [&board, row](int percent) { board.setPercent(row, percent); });
        QObject::connect(run.get(), &DeviceDownload::stepChanged, &board,
                         [&board, row](const QString& step) { board.setStep(row, step); });
        if (req.verbose) {
            const QString path = paths[row];
            QObject::connect(run.get(), &DeviceDownload::logLine, &board, [&out, path](const QString& line) {
                out.line(QStringLiteral("%1: %2").arg(path, line));
                out.object({{QStringLiteral("event"), QStringLiteral("log")},
                            {QStringLiteral("device"), path},
                            {QStringLiteral("line"), line}});
            });
        }
        // Captures `board`, `left` and `loop` by reference. That holds because the connection is
        // dropped with the board before those locals are destroyed.
        QObject::connect(run.get(), &DeviceDownload::finished, &board, [&, row](int result) {
            board.setDone(row, resultWord(result));
            if (--left == 0)
                loop.quit();
        });
        runs.push_back(std::move(run));
    }
    // Only the first signal's number is kept. Every run is asked to stop, but the loop still waits
    // for each `finished`, so stopped runs are reported like the others.
    QObject::connect(&ctx.quit, &QuitOnSignal::quitRequested, &board, [&](int sig) {
        if (signal_number == 0)
            signal_number = sig;
        for (auto& run : runs)
            run->stop();
    });
    // The images are converted once and the same data is passed to every run.
    const auto data = DfuControl::imagesOf(pgs);
    for (auto& run : runs)
        run->start(data, req.verify);
    // The loop is entered only while some run has not finished. With none left, nothing would ever
    // quit it.
    if (left > 0)
        loop.exec();
    board.finish();
    return signal_number;
}

// Counts each result, writes a text line and a JSON "result" event per device, and picks the exit
// status. Stopped and failed entries carry the last step reached. The seconds are printed with two
// decimals.
int FlashCommand::report(const Request& req, qint64 bytes, std::vector<std::unique_ptr<DeviceDownload>>& runs,
                         int signal_number, CliOutput& out) {
    int succeeded = 0;
    int failed = 0;
    int stopped = 0;
    const int devices = static_cast<int>(runs.size());
    for (const auto& run : runs) {
        const int result = run->result();
        const QString path = QString::fromUtf8(run->device().path);
        QJsonObject o{{QStringLiteral("event"), QStringLiteral("result")},
                      {QStringLiteral("device"), path},
                      {QStringLiteral("result"), resultWord(result)},
                      {QStringLiteral("seconds"), run->seconds()}};
        if (result == dfu::ResultSuccess) {
            ++succeeded;
            out.line(QStringLiteral("%1: OK, %2 bytes %3 in %4 s")
                         .arg(path)
                         .arg(bytes)
                         .arg(req.verify ? QStringLiteral("written and verified") : QStringLiteral("written"))
                         .arg(run->seconds(), 0, 'f', 2));
        } else if (result == dfu::ResultStopped) {
            ++stopped;
            out.line(
                QStringLiteral("%1: STOPPED at %2; device closed, boot loader left ready").arg(path, run->lastStep()));
            o.insert(QStringLiteral("step"), run->lastStep());
        } else {
            ++failed;
            out.line(QStringLiteral("%1: FAILED at %2").arg(path, run->lastStep()));
            o.insert(QStringLiteral("step"), run->lastStep());
        }
        out.object(o);
    }
    runs.clear(); // every worker joined
    out.line(QStringLiteral("%1 of %2 boot loader(s) succeeded").arg(succeeded).arg(devices));
    out.object({{QStringLiteral("event"), QStringLiteral("summary")},
                {QStringLiteral("succeeded"), succeeded},
                {QStringLiteral("failed"), failed},
                {QStringLiteral("stopped"), stopped}});
    // Failures are also noted on the error stream, so they show even when the output is
    // redirected.
    if (failed > 0)
        out.note(QStringLiteral("%1 of %2 boot loader(s) failed").arg(failed).arg(devices));
    // A signal outranks every result: SIGINT (2) gives 130. Without one, a stop or failure on any
    // device gives `ExitFailed`, and only all successes give `ExitOk`.
    if (signal_number != 0)
        return ExitSignalBase + signal_number;
    return failed == 0 && stopped == 0 ? ExitOk : ExitFailed;
}
