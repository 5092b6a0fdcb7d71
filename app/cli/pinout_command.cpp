#include "pinout_command.h"

#include "atomic_file.h"
#include "cli_context.h"
#include "cli_output.h"
#include "command_line.h"
#include "exit_status.h"
#include "face_config.h"
#include "language_ctrl.h"
#include "paint_picture.h"
#include "pinout_define.h"
#include "pinout_files.h"
#include "pinout_model.h"
#include "res_ctrl.h"
#include "vemo52x_list_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QDate>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>

#include <functional>
#include <vector>

int PinoutCommand::run(const QStringList& args, CliContext& ctx) {
    CommandLine cl(QStringLiteral("pinout export --config FILE.json [--png FILE] [--pdf FILE] [--overlay FILE]"),
                   QStringLiteral("Export the pin assignment of a settings file saved by the window's pinout page "
                                  "(File > Save, or the settings file the window keeps): the chip picture "
                                  "(PNG, upright, fitted into %1 x %1 pixels), the PDF report and the project "
                                  "configuration file, the same files the page writes. The report is in the "
                                  "language of the settings. Each file is written whole or not at all; an "
                                  "existing file of that name is replaced.")
                       .arg(kPictureSide),
                   true, false);
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("The settings file (JSON)."),
                                    QStringLiteral("FILE.json"));
    const QCommandLineOption png(QStringLiteral("png"), QStringLiteral("Write the chip picture to FILE."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), QStringLiteral("Write the PDF report to FILE."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption overlay(QStringLiteral("overlay"),
                                     QStringLiteral("Write the project configuration file to FILE."),
                                     QStringLiteral("FILE"));
    for (const auto* o : {&config, &png, &pdf, &overlay})
        cl.add(*o);
    cl.parser().addPositionalArgument(QStringLiteral("export"), QStringLiteral("The only pinout command."));
    if (const auto done = cl.parse(args, ctx))
        return *done;
    const QCommandLineParser& p = cl.parser();
    CliOutput& out = ctx.out;

    const QStringList words = p.positionalArguments();
    if (words.isEmpty())
        return cl.usageError(ctx, QStringLiteral("no pinout command given (export)"));
    if (words.first() != QLatin1String("export"))
        return cl.usageError(ctx, QStringLiteral("unknown pinout command '%1' (export)").arg(words.first()));
    if (words.size() > 1)
        return cl.usageError(ctx, QStringLiteral("unexpected argument '%1'").arg(words[1]));
    if (!p.isSet(config))
        return cl.usageError(ctx, QStringLiteral("no --config given"));
    if (!p.isSet(png) && !p.isSet(pdf) && !p.isSet(overlay))
        return cl.usageError(ctx, QStringLiteral("nothing to export: give --png, --pdf or --overlay"));
    for (const auto* o : {&png, &pdf, &overlay})
        if (p.values(*o).size() > 1)
            return cl.usageError(ctx, QStringLiteral("--%1 given more than once").arg(o->names().first()));
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        out.error(QStringLiteral("the pinout export needs the program's graphics set-up"));
        return ExitFailed;
    }

    const QString config_path = p.value(config);
    if (!QFileInfo(config_path).isFile()) {
        out.error(QStringLiteral("no settings file %1").arg(config_path));
        return ExitUsage;
    }
    FaceConfig cfg;
    if (!cfg.loadFromFile(config_path)) {
        out.error(
            QStringLiteral("%1 is no settings file of the tool box (not JSON, or not readable)").arg(config_path));
        return ExitUsage;
    }

    ResControl res;
    Vemo52xPackControl pack(&res);
    Vemo52xListControl chips(&res);
    if (!pinout_define::loadPinout(pack, chips)) {
        out.error(QStringLiteral("the chip database of this installation does not load: %1")
                      .arg(pack.lastError() + chips.lastError()));
        return ExitFailed;
    }
    // The page falls back to the first chip for a name it does not know; a script asked for that chip.
    const QString stored_chip = cfg.getText(QStringLiteral("pout_chip"));
    if (!stored_chip.isEmpty() && chips.getChipNameIndex(stored_chip) < 0) {
        out.error(QStringLiteral("%1 names chip '%2', which this version does not know").arg(config_path, stored_chip));
        return ExitUsage;
    }
    pinout_define::loadPinoutCfg(chips, pack, cfg);
    LanguageControl language;
    language.load();
    language.setMode(cfg.getInt(QStringLiteral("language")));
    PinoutModel model(pack, chips, cfg, language);
    model.initFaceConfig();
    model.initData();

    const QString chip = pinout_export::baseFileName(model);
    out.line(QStringLiteral("chip %1").arg(chip));
    out.object({{QStringLiteral("event"), QStringLiteral("start")}, {QStringLiteral("chip"), chip}});

    struct Export {
        const QCommandLineOption& option;
        const char* kind;
        std::function<bool(const QString& path, QString* error)> write;
    };
    QImage picture;
    const auto drawn = [&]() -> const QImage& {
        if (picture.isNull())
            picture =
                pinout_paint::renderChipPicture(model.bareChipName(), model.currentPack(),
                                                model.sels().getChipPinsSelInfo(), res, kPictureSide, kPictureSide);
        return picture;
    };
    const atomic_file::Writer writer = &atomic_file::write;
    const std::vector<Export> exports = {
        {overlay, "overlay",
         [&](const QString& path, QString* error) {
             return pinout_export::writeOverlay(model, QDate::currentDate().year(), path, writer, error);
         }},
        {png, "png",
         [&](const QString& path, QString* error) {
             return pinout_export::writePicture(drawn(), path, writer, error);
         }},
        {pdf, "pdf",
         [&](const QString& path, QString* error) {
             return pinout_export::writeReport(model, language, language.isEn(), drawn(), path, writer, error);
         }},
    };
    int status = ExitOk;
    for (const Export& e : exports) {
        if (!p.isSet(e.option))
            continue;
        const QString path = p.value(e.option);
        QString error;
        const bool ok = e.write(path, &error);
        out.object({{QStringLiteral("event"), QStringLiteral("result")},
                    {QStringLiteral("kind"), QLatin1String(e.kind)},
                    {QStringLiteral("file"), path},
                    {QStringLiteral("ok"), ok}});
        if (ok) {
            out.line(QStringLiteral("wrote %1").arg(path));
            continue;
        }
        out.error(QStringLiteral("cannot write %1: %2")
                      .arg(path, error.isEmpty() ? QStringLiteral("the export failed") : error));
        status = ExitFailed;
    }
    return status;
}
