/*
 * Parses the program's own options and hands the first positional word, with everything after it,
 * to the registered command of that name. The constructor stores the output, the simulator starter
 * and the lock folder. `add` and `addStandardCommands` fill an ordered command list, which
 * `helpText` lists and `exec` searches. For each run, `exec` builds a fresh `CliContext` with
 * English texts and a signal watcher that exist only while the command runs. Usage errors end with
 * `ExitUsage` and a pointer to --help on the error stream.
 */
#include "cli_app.h"

#include "cli_context.h"
#include "cli_output.h"
#include "devices_command.h"
#include "exit_status.h"
#include "flash_command.h"
#include "language_ctrl.h"
#include "pinout_command.h"
#include "quit_on_signal.h"
#include "report_command.h"
#include "rf_command.h"
#include "rssi_command.h"
#include "station_command.h"
#include "version.h"

#include <QCommandLineParser>

// `out` is kept by reference, so the output object must outlive the app. `simulate` may be null,
// and then --simulate is refused later by `CommandLine::parse`.
CliApp::CliApp(CliOutput& out, Simulate simulate, QString lock_dir)
    : m_out(out), m_simulate(std::move(simulate)), m_lock_dir(std::move(lock_dir)) {}

CliApp::~CliApp() = default;

// The list takes ownership. Names are not checked for duplicates: `exec` runs the first command
// whose name matches, so a later one with the same name is never reached.
void CliApp::add(std::unique_ptr<Command> command) {
    m_commands.push_back(std::move(command));
}

// The help lists the commands in the order they are added here.
void CliApp::addStandardCommands() {
    add(std::make_unique<DevicesCommand>());
    add(std::make_unique<FlashCommand>());
    add(std::make_unique<RfCommand>());
    add(std::make_unique<RssiCommand>());
    add(std::make_unique<PinoutCommand>());
    add(std::make_unique<StationCommand>());
    add(std::make_unique<ReportCommand>());
}

QString CliApp::versionText() {
    // The same terms as the window's About box.
    LanguageControl texts;
    texts.load();
    texts.setMode(1);
    return QStringLiteral("%1 %2\n%3\n")
        .arg(QLatin1String(CliOutput::programName()), Version().calcVersionStr(), texts.str("copyright"));
}

QString CliApp::helpText() const {
    QString text = QStringLiteral("Usage: %1 [--help] [--version] COMMAND [OPTION]... [ARG]...\n")
                       .arg(QLatin1String(CliOutput::programName()));
    text += QStringLiteral("Flash, test and list vemo52x devices and export pin assignments from scripts: the "
                           "command line of the vemo52x tool box.\n\n");
    text += QStringLiteral("Options:\n"
                           "  -h, --help     Display this help and exit.\n"
                           "  -v, --version  Display version information and exit.\n\n");
    text += QStringLiteral("Commands:\n");
    // `arg(name, -10)` left-aligns the name in ten columns, so "devices" gets three spaces before
    // its summary.
    for (const auto& c : m_commands)
        text += QStringLiteral("  %1%2\n").arg(c->name(), -10).arg(c->summary());
    text += QStringLiteral("\n'%1 COMMAND --help' describes a command's options.\n\n")
                .arg(QLatin1String(CliOutput::programName()));
    text += QStringLiteral("Exit status:\n"
                           "  0    success\n"
                           "  1    a device, a test or an export failed\n"
                           "  2    bad usage or input; no device was touched\n"
                           "  3    a device was not found or is busy; no device was touched\n"
                           "  130  stopped by SIGINT (143: SIGTERM); the devices were closed\n");
    return text;
}

int CliApp::exec(const QStringList& args) {
    // The program's own options come before the command; everything after the command is the command's.
    QCommandLineParser parser;
    // From the first positional word on, every word is positional, even "--help". So "vemo52x
    // flash --help" reaches `FlashCommand` instead of printing this program's help.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    // The parser treats `args[0]` as the program path and skips it, so `positionalArguments`
    // starts at the command word.
    parser.addPositionalArgument(QStringLiteral("command"), QString());
    const auto usage = [this](const QString& text) {
        m_out.error(text);
        m_out.note(
            QStringLiteral("Try '%1 --help' for more information.").arg(QLatin1String(CliOutput::programName())));
        return int(ExitUsage);
    };
    // Fails on an option the program does not know, given before the command, such as "-x".
    if (!parser.parse(args))
        return usage(parser.errorText());
    // Help is checked first, so "--help --version" prints only the help.
    if (parser.isSet(help)) {
        m_out.raw(helpText());
        return ExitOk;
    }
    if (parser.isSet(version)) {
        m_out.raw(versionText());
        return ExitOk;
    }
    QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return usage(QStringLiteral("no command given"));
    // `takeFirst` removes the command word, so the command sees only its own words.
    const QString name = words.takeFirst();
    for (const auto& c : m_commands) {
        if (c->name() != name)
            continue;
        // The texts and the signal watcher are made per run and destroyed when `run` returns. The
        // context holds references to them, so it must not outlive this block.
        LanguageControl texts;
        texts.load();
        texts.setMode(1); // the log lines and messages in English, whatever the window's language
        QuitOnSignal quit;
        CliContext ctx{m_out, texts, quit, m_simulate, m_lock_dir};
        return c->run(words, ctx);
    }
    // No registered name matched, for example "vemo52x flsh".
    return usage(QStringLiteral("unknown command '%1'").arg(name));
}
