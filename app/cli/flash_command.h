#pragma once

#include "command.h"
#include "command_line.h"
#include "usb_hid_find.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class CliOutput;
class DeviceDownload;
class Programs;

/// `vemo52x flash FILE[@ADDR]...`: checks the images as the download face does, picks the boot loaders
/// by their paths, and downloads (and verifies) to all of them at once, each through its own download
/// controller. Every check that can refuse the command runs before any device is opened.
class FlashCommand : public Command {
public:
    static constexpr int kBootLoaderProductId = 0xC081;

    QString name() const override { return QStringLiteral("flash"); }
    QString summary() const override { return QStringLiteral("Download program images to boot loaders."); }
    int run(const QStringList& args, CliContext& ctx) override;

    /// Which of the `present` boot loaders the options name: each `--device` path by its exact path, all of
    /// them with `all`, the only one when neither is given. Nothing, with `error` and `status`, otherwise.
    struct Choice {
        std::vector<HidFind::Entry> devices;
        QString error;
        int status = 0;
    };
    static Choice choose(const std::vector<HidFind::Entry>& present, const QStringList& paths, bool all);

    /// What the options ask for, checked; the images are read and checked by the run step, before any device.
    struct Request {
        QStringList images; ///< FILE[@ADDR]
        qint64 area_size = 0;
        QStringList devices; ///< --device paths
        bool all = false;
        bool verify = true;
        bool verbose = false;
    };
    static std::unique_ptr<CommandLine> commandLine();
    /// The options as a request, or the usage error; reads nothing else.
    static Parsed<Request> parse(const QCommandLineParser& parser);

private:
    /// Describes the images and the start; the bytes to write.
    static qint64 announce(const Request& req, const Programs& pgs, const std::vector<HidFind::Entry>& devices,
                           CliOutput& out);
    /// Downloads to every device at once; the signal that stopped them, 0 when none.
    static int download(const Request& req, const Programs& pgs, const std::vector<HidFind::Entry>& devices,
                        std::vector<std::unique_ptr<DeviceDownload>>& runs, CliContext& ctx);
    static int report(const Request& req, qint64 bytes, std::vector<std::unique_ptr<DeviceDownload>>& runs,
                      int signal_number, CliOutput& out);
};
