#pragma once

#include "command.h"
#include "command_line.h"

#include <memory>
#include <optional>

class CliOutput;

/// `vemo52x pinout export`: the exports of the pinout page (chip picture, PDF report, project file) from a
/// settings file the window saved, drawn offscreen without any widget and written by the same code as the
/// page's, so the project file is byte for byte the page's.
class PinoutCommand : public Command {
public:
    /// The chip picture (the PNG and the report's first page): upright, fitted into this square.
    static constexpr int kPictureSide = 1200;

    QString name() const override { return QStringLiteral("pinout"); }
    QString summary() const override {
        return QStringLiteral("Export a pin assignment: chip picture, PDF report, project file.");
    }
    int run(const QStringList& args, CliContext& ctx) override;

    /// What the options ask for, checked: the settings file and each export's file.
    struct Request {
        QString config;
        std::optional<QString> overlay;
        std::optional<QString> png;
        std::optional<QString> pdf;
    };
    static std::unique_ptr<CommandLine> commandLine();
    /// The options as a request, or the usage error; reads nothing else.
    static Parsed<Request> parse(const QCommandLineParser& parser);

private:
    struct Session;
    /// Reads the settings and the chip database into the page's model; the exit status when it cannot.
    static std::optional<int> open(const Request& req, Session& session, CliOutput& out);
    static int exportAll(const Request& req, Session& session, CliOutput& out);
};
