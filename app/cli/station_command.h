#pragma once

#include "command.h"
#include "command_line.h"

#include <functional>
#include <memory>
#include <optional>

class CliOutput;
namespace station {
struct Plan;
}

/// `vemo52x station --plan FILE.json`: the unattended production station. Every unit plugged into one of
/// the plan's fixtures is flashed and verified, tested in RF test mode against the plan's limits and given
/// one record (a JSON line, flushed to the disk) before the fixture takes the next; fixtures work in
/// parallel. `--csv` shows the record file as CSV instead. With a plan that scans labels, the labels come
/// on the standard input, one a line.
class StationCommand : public Command {
public:
    QString name() const override { return QStringLiteral("station"); }
    QString summary() const override {
        return QStringLiteral("Production station: flash, verify and RF test unit after unit, one record each.");
    }
    int run(const QStringList& args, CliContext& ctx) override;

    /// What the options ask for, checked; the plan itself is read by the run step.
    struct Request {
        QString plan; ///< the plan's file, as given
        std::optional<long long> units;
        bool csv = false;
    };
    static std::unique_ptr<CommandLine> commandLine();
    /// The options as a request, or the usage error; reads nothing else.
    static Parsed<Request> parse(const QCommandLineParser& parser);

private:
    /// Reports what is wrong with the plan at a key and gives the exit status.
    using Refuse = std::function<int(const QString& key, const QString& reason)>;
    static int showRecords(const station::Plan& plan, const Refuse& refuse, CliOutput& out);
    /// `vemo52x station sync --plan FILE`: sends the pending records; the exit status.
    static int runSync(const QStringList& args, CliContext& ctx);
};
