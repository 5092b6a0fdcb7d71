/*
 * Exports the pinout page's files from a saved settings file. parse turns the options into a
 * Request. run then refuses to go on without a QGuiApplication. open loads the settings and the
 * chip database into a PinoutModel kept in a Session, and exportAll writes each file that was
 * asked for. open must succeed before exportAll, which dereferences the session's model. The PNG
 * and PDF exports share one chip picture, drawn on first use, and each file's outcome is reported
 * both as a text line and as a JSON result object.
 */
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
#include <memory>
#include <vector>

/// What an export works on: the chip database, the settings and the page's model of them.
struct PinoutCommand::Session {
    // res is declared first, so the pack and chip controls that take its address are built after
    // it and destroyed before it.
    ResControl res;
    Vemo52xPackControl pack{&res};
    Vemo52xListControl chips{&res};
    FaceConfig cfg;
    LanguageControl language;
    // Stays null until open has loaded the settings and the database and then builds it.
    std::unique_ptr<PinoutModel> model;
};

std::unique_ptr<CommandLine> PinoutCommand::commandLine() {
    auto cl = std::make_unique<CommandLine>(
        QStringLiteral("pinout export --config FILE.json [--png FILE] [--pdf FILE] [--overlay FILE]"),
        QStringLiteral("Export the pin assignment of a settings file saved by the window's pinout page "
                       "(File > Save, or the settings file the window keeps): the chip picture "
                       "(PNG, upright, fitted into %1 x %1 pixels), the PDF report and the project "
                       "configuration file, the same files the page writes. The report is in the "
                       "language of the settings. Each file is written whole or not at all; an "
                       "existing file of that name is replaced.")
            .arg(kPictureSide),
        true, false);
    cl->add(QCommandLineOption(QStringLiteral("config"), QStringLiteral("The settings file (JSON)."),
                               QStringLiteral("FILE.json")));
    cl->add(QCommandLineOption(QStringLiteral("png"), QStringLiteral("Write the chip picture to FILE."),
                               QStringLiteral("FILE")));
    cl->add(QCommandLineOption(QStringLiteral("pdf"), QStringLiteral("Write the PDF report to FILE."),
                               QStringLiteral("FILE")));
    cl->add(QCommandLineOption(QStringLiteral("overlay"),
                               QStringLiteral("Write the project configuration file to FILE."),
                               QStringLiteral("FILE")));
    cl->parser().addPositionalArgument(QStringLiteral("export"), QStringLiteral("The only pinout command."));
    return cl;
}

Parsed<PinoutCommand::Request> PinoutCommand::parse(const QCommandLineParser& p) {
    using Result = Parsed<Request>;
    const QStringList words = p.positionalArguments();
    if (words.isEmpty())
        return Result::refused(QStringLiteral("no pinout command given (export)"));
    if (words.first() != QLatin1String("export"))
        return Result::refused(QStringLiteral("unknown pinout command '%1' (export)").arg(words.first()));
    if (words.size() > 1)
        return Result::refused(QStringLiteral("unexpected argument '%1'").arg(words[1]));
    Request req;
    // value_or leaves config empty when the option is absent, and the isSet check that follows
    // turns that into the usage error.
    req.config = CommandLine::value(p, QStringLiteral("config")).value_or(QString());
    if (!p.isSet(QStringLiteral("config")))
        return Result::refused(QStringLiteral("no --config given"));
    req.overlay = CommandLine::value(p, QStringLiteral("overlay"));
    req.png = CommandLine::value(p, QStringLiteral("png"));
    req.pdf = CommandLine::value(p, QStringLiteral("pdf"));
    if (!req.png && !req.pdf && !req.overlay)
        return Result::refused(QStringLiteral("nothing to export: give --png, --pdf or --overlay"));
    // Runs after the nothing-to-export check, so that message is the one given when no export
    // option is set at all.
    for (const char* name : {"png", "pdf", "overlay"})
        if (p.values(QLatin1String(name)).size() > 1)
            return Result::refused(QStringLiteral("--%1 given more than once").arg(QLatin1String(name)));
    return Result::of(req);
}

int PinoutCommand::run(const QStringList& args, CliContext& ctx) {
    int status = 0;
    auto parsed = readRequest<PinoutCommand>(args, ctx, status);
    if (!parsed)
        return status;
    // Drawing the chip picture needs a QGuiApplication, so a plain core application is refused
    // with ExitFailed before any file is read.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        ctx.out.error(QStringLiteral("the pinout export needs the program's graphics set-up"));
        return ExitFailed;
    }
    Session session;
    if (const auto failed = open(*parsed, session, ctx.out))
        return *failed;
    return exportAll(*parsed, session, ctx.out);
}

std::optional<int> PinoutCommand::open(const Request& req, Session& s, CliOutput& out) {
    // A missing or unloadable settings file gives ExitUsage, while a chip database that does not
    // load gives ExitFailed.
    if (!QFileInfo(req.config).isFile()) {
        out.error(QStringLiteral("no settings file %1").arg(req.config));
        return ExitUsage;
    }
    if (!s.cfg.loadFromFile(req.config)) {
        out.error(QStringLiteral("%1 is no settings file of the tool box (not JSON, or not readable)").arg(req.config));
        return ExitUsage;
    }
    if (!pinout_define::loadPinout(s.pack, s.chips)) {
        // The two controls' last errors are joined with no separator, so the text comes from
        // whichever control failed.
        out.error(QStringLiteral("the chip database of this installation does not load: %1")
                      .arg(s.pack.lastError() + s.chips.lastError()));
        return ExitFailed;
    }
    // The page falls back to the first chip for a name it does not know; a script asked for that chip.
    const QString stored_chip = s.cfg.getText(QStringLiteral("pout_chip"));
    // An empty pout_chip passes this check; only a non-empty name that is missing from the chip
    // list is refused.
    if (!stored_chip.isEmpty() && s.chips.getChipNameIndex(stored_chip) < 0) {
        out.error(QStringLiteral("%1 names chip '%2', which this version does not know").arg(req.config, stored_chip));
        return ExitUsage;
    }
    pinout_define::loadPinoutCfg(s.chips, s.pack, s.cfg);
    s.language.load();
    s.language.setMode(s.cfg.getInt(QStringLiteral("language")));
    // The model is built only after the stored selection has been applied to the controls and the
    // language mode has been set from the settings' "language" value.
    s.model = std::make_unique<PinoutModel>(s.pack, s.chips, s.cfg, s.language);
    s.model->initFaceConfig();
    s.model->initData();
    return std::nullopt;
}

int PinoutCommand::exportAll(const Request& req, Session& s, CliOutput& out) {
    PinoutModel& model = *s.model;
    // The same base file name labels the "chip" text line and the JSON start object.
    const QString chip = pinout_export::baseFileName(model);
    out.line(QStringLiteral("chip %1").arg(chip));
    out.object({{QStringLiteral("event"), QStringLiteral("start")}, {QStringLiteral("chip"), chip}});
    // path refers into the request, so the export list is valid only while req lives.
    struct Export {
        const std::optional<QString>& path;
        const char* kind;
        std::function<bool(const QString& path, QString* error)> write;
    };
    QImage picture;
    // The picture is rendered at most once and shared by the PNG and the report. With only
    // --overlay given, it is never drawn.
    const auto drawn = [&]() -> const QImage& {
        if (picture.isNull())
            picture =
                pinout_paint::renderChipPicture(model.bareChipName(), model.currentPack(),
                                                model.sels().getChipPinsSelInfo(), s.res, kPictureSide, kPictureSide);
        return picture;
    };
    // Every export goes through the same atomic writer, so each file is either written whole or
    // left untouched.
    const atomic_file::Writer writer = &atomic_file::write;
    // Exports always run in this order (overlay, png, pdf), whatever the order on the command
    // line.
    const std::vector<Export> exports = {
        {req.overlay, "overlay",
         [&](const QString& path, QString* error) {
             // The year written into the project file is taken from the system date at the time of
             // export.
             return pinout_export::writeOverlay(model, QDate::currentDate().year(), path, writer, error);
         }},
        {req.png, "png",
         [&](const QString& path, QString* error) {
             return pinout_export::writePicture(drawn(), path, writer, error);
         }},
        {req.pdf, "pdf",
         [&](const QString& path, QString* error) {
             return pinout_export::writeReport(model, s.language, s.language.isEn(), drawn(), path, writer, error);
         }},
    };
    int status = ExitOk;
    // Missing paths are skipped. A failed write sets ExitFailed, but the loop goes on to the
    // remaining exports.
    for (const Export& e : exports) {
        if (!e.path)
            continue;
        const QString& path = *e.path;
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
