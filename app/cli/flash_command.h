#pragma once

#include "command.h"
#include "usb_hid_find.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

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
};
