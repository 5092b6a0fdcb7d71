#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

struct CliContext;

/// A command's option parser with the options every command shares (--help, --json, --simulate) and the
/// GNU forms of help and errors: usage errors go to the error stream with a pointer to --help and end
/// with ExitUsage.
class CommandLine {
public:
    /// `usage` follows "Usage: vemo52x " in the help ("flash [options] FILE[@ADDR]...").
    CommandLine(const QString& usage, const QString& description, bool json = true, bool simulate = true);

    QCommandLineParser& parser() { return m_parser; }
    void add(const QCommandLineOption& option) { m_parser.addOption(option); }

    /// Parses `args` (the words after the command's name). Nothing when the command should go on; an exit
    /// status when it is done: help shown (ExitOk) or a usage error reported (ExitUsage). Applies --json to
    /// the output and starts the simulated devices on --simulate.
    std::optional<int> parse(const QStringList& args, CliContext& ctx);

    /// The help text with the usage line in the program's form.
    QString helpText() const;

    /// Reports a usage error (with the pointer to --help) and returns ExitUsage.
    int usageError(CliContext& ctx, const QString& text) const;

    /// Strict number parsing for option values: the whole text, decimal (or 0x hex where `hex`).
    static std::optional<long long> integer(const QString& text, bool hex = false);
    static std::optional<double> number(const QString& text);

private:
    QString m_usage;
    QString m_command; ///< "vemo52x flash"
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_json;
    QCommandLineOption m_simulate;
    bool m_has_json;
    bool m_has_simulate;
};
