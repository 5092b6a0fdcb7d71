#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

struct CliContext;
struct SerialPortParams;

/// What a command's parse step gives: the request, or the usage error to report.
template <typename T> struct Parsed {
    std::optional<T> request;
    QString error;

    static Parsed refused(const QString& why) {
        Parsed p;
        p.error = why;
        return p;
    }
    static Parsed of(T request) {
        Parsed p;
        p.request = std::move(request);
        return p;
    }
};

/// A command's option parser with the options every command shares (--help, --json, --simulate) and the
/// GNU forms of help and errors: usage errors go to the error stream with a pointer to --help and end
/// with ExitUsage.
class CommandLine;

/// Reads `args` with command C's options and its parse step: the request, or none with `status` the exit
/// status (help shown, or a usage error reported).
template <typename C>
std::optional<typename C::Request> readRequest(const QStringList& args, CliContext& ctx, int& status);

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

    /// Only the parsing of `parse`, without output: false on a word the parser refuses (errorText()).
    bool read(const QStringList& args);

    /// The help text with the usage line in the program's form.
    QString helpText() const;

    /// Reports a usage error (with the pointer to --help) and returns ExitUsage.
    int usageError(CliContext& ctx, const QString& text) const;

    /// Strict number parsing for option values: the whole text, decimal (or 0x hex where `hex`).
    static std::optional<long long> integer(const QString& text, bool hex = false);
    static std::optional<double> number(const QString& text);

    /// The options of a serial line but its port: --baud, --parity, --data-bits, --stop-bits.
    void addSerialLine();
    static const QStringList& serialLineOptions();
    /// Reads those options into `line`; the usage error of the first refused one.
    static std::optional<QString> readSerialLine(const QCommandLineParser& parser, SerialPortParams& line);
    /// The option's value when it is given.
    static std::optional<QString> value(const QCommandLineParser& parser, const QString& name);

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

template <typename C>
std::optional<typename C::Request> readRequest(const QStringList& args, CliContext& ctx, int& status) {
    const auto cl = C::commandLine();
    if (const auto done = cl->parse(args, ctx)) {
        status = *done;
        return std::nullopt;
    }
    Parsed<typename C::Request> parsed = C::parse(cl->parser());
    if (!parsed.request)
        status = cl->usageError(ctx, parsed.error);
    return std::move(parsed.request);
}
