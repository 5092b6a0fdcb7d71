/*
 * Wraps one command's `QCommandLineParser`. It always registers --help, and registers --json and
 * --simulate when the constructor asks. A command builds one, adds its own options, and calls
 * `parse`; `parse` handles the shared options and returns an exit status when the command is
 * already done. After that the command reads its own values through `parser()`. The static helpers
 * turn option texts into strict numbers and serial line settings, giving a usage message for the
 * first one refused.
 */
#include "command_line.h"

#include "cli_context.h"
#include "cli_output.h"
#include "exit_status.h"
#include "serial_line.h"

#include <cmath>

CommandLine::CommandLine(const QString& usage, const QString& description, bool json, bool simulate)
    : m_usage(usage),
      m_help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Display this help and exit.")),
      m_json(QStringLiteral("json"), QStringLiteral("Write one JSON object per line instead of text.")),
      m_simulate(QStringLiteral("simulate"),
                 QStringLiteral("Start the simulated devices in this process and work with them next to real "
                                "ones (see VEMO52X_SIM_* in the README).")),
      m_has_json(json), m_has_simulate(simulate) {
    // The program name plus the first word of `usage`: "flash [options] FILE[@ADDR]..." gives
    // "vemo52x flash". It serves as the program path that `read` prepends and as the name in the
    // --help pointer.
    m_command =
        QStringLiteral("%1 %2").arg(QLatin1String(CliOutput::programName()), usage.section(QLatin1Char(' '), 0, 0));
    m_parser.setApplicationDescription(description);
    // A single-dash word such as "-json" is read as --json, not as the letters -j -s -o -n.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOption(m_help);
    if (m_has_json)
        m_parser.addOption(m_json);
    if (m_has_simulate)
        m_parser.addOption(m_simulate);
}

QString CommandLine::helpText() const {
    QString text = m_parser.helpText();
    // Qt names the program by the path it was started with; the manual page wants the plain name.
    const int eol = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: %1 %2").arg(QLatin1String(CliOutput::programName()), m_usage) + text.mid(eol);
}

int CommandLine::usageError(CliContext& ctx, const QString& text) const {
    ctx.out.error(text);
    ctx.out.note(QStringLiteral("Try '%1 --help' for more information.").arg(m_command));
    return ExitUsage;
}

bool CommandLine::read(const QStringList& args) {
    QStringList full = args;
    // Without this first word, the parser would take the command's first real argument as the
    // program path and drop it.
    full.prepend(m_command); // the parser skips the program name
    return m_parser.parse(full);
}

std::optional<int> CommandLine::parse(const QStringList& args, CliContext& ctx) {
    if (!read(args))
        return usageError(ctx, m_parser.errorText());
    // Checked before --json is applied, so the help is always plain text.
    if (m_parser.isSet(m_help)) {
        ctx.out.raw(helpText());
        return ExitOk;
    }
    // Applied before --simulate, so a failure to start the simulators is also written as a JSON
    // error event when --json is given.
    if (m_has_json)
        ctx.out.setJson(m_parser.isSet(m_json));
    if (m_has_simulate && m_parser.isSet(m_simulate)) {
        QString error;
        // The starter is null in a build without simulated devices.
        if (!ctx.simulate) {
            ctx.out.error(QStringLiteral("this build has no simulated devices"));
            return ExitUsage;
        }
        if (!ctx.simulate(&error)) {
            ctx.out.error(QStringLiteral("cannot start the simulated devices: %1").arg(error));
            return ExitUsage;
        }
    }
    // No status means the command goes on and reads its own options.
    return std::nullopt;
}

// The whole trimmed text must convert. With `hex`, "0x1F" gives 31; without it, "0x1F" fails base
// 10 and gives nothing, and so does "12abc". An out-of-range value also makes `toLongLong` report
// failure.
std::optional<long long> CommandLine::integer(const QString& text, bool hex) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    long long v = 0;
    if (hex && (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    return ok ? std::optional<long long>(v) : std::nullopt;
}

// `isfinite` turns away the infinities and NaN that the conversion may produce, so callers get
// only finite values.
std::optional<double> CommandLine::number(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// The help shows the defaults of a default-built `SerialLine`. The options have no default value
// of their own, so an option left unset reaches `line.read` as nothing.
void CommandLine::addSerialLine() {
    const SerialLine defaults;
    add(QCommandLineOption(QStringLiteral("baud"),
                           QStringLiteral("Baud rate, %1 (%2).").arg(SerialLine::baudRange()).arg(defaults.baud),
                           QStringLiteral("RATE")));
    add(QCommandLineOption(QStringLiteral("parity"),
                           QStringLiteral("Parity: %1 (%2).")
                               .arg(SerialLine::parityRange(), SerialLine::parities().at(defaults.parity).toLower()),
                           QStringLiteral("PARITY")));
    add(QCommandLineOption(QStringLiteral("data-bits"),
                           QStringLiteral("Data bits, %1 (%2).").arg(SerialLine::dataBitsRange()).arg(defaults.dbit),
                           QStringLiteral("N")));
    add(QCommandLineOption(
        QStringLiteral("stop-bits"),
        QStringLiteral("Stop bits: %1 (%2).").arg(SerialLine::stopBitsRange(), SerialLine::stopText(defaults.stop)),
        QStringLiteral("N")));
}

// The order baud, parity, data-bits, stop-bits is the order `readSerialLine` passes to `line.read`
// by index.
const QStringList& CommandLine::serialLineOptions() {
    static const QStringList names{QStringLiteral("baud"), QStringLiteral("parity"), QStringLiteral("data-bits"),
                                   QStringLiteral("stop-bits")};
    return names;
}

std::optional<QString> CommandLine::readSerialLine(const QCommandLineParser& parser, SerialPortParams& line) {
    const QStringList& names = serialLineOptions();
    const auto problem =
        line.read({value(parser, names[0]), value(parser, names[1]), value(parser, names[2]), value(parser, names[3])});
    if (!problem)
        return std::nullopt;
    // The message is built from the refused field's key, value and allowed range, for example "bad
    // --baud 'abc' (…)".
    return QStringLiteral("bad --%1 '%2' (%3)").arg(problem->key, problem->value, problem->range);
}

// `isSet` tells an absent option apart from one given an empty value, which yields an empty
// string.
std::optional<QString> CommandLine::value(const QCommandLineParser& parser, const QString& name) {
    return parser.isSet(name) ? std::optional<QString>(parser.value(name)) : std::nullopt;
}
