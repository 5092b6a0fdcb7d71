#pragma once

#include "command.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class CliOutput;

/// The command line `vemo52x`: the program's own options (--help, --version), the command list, and the
/// dispatch to one command. Every command works through the same controllers and owner interfaces as the
/// window's faces; no widget is made.
class CliApp {
public:
    using Simulate = std::function<bool(QString* error)>;

    /// `simulate` starts the simulated devices (null in a build without them); the device locks live in
    /// `lock_dir`.
    CliApp(CliOutput& out, Simulate simulate, QString lock_dir);
    ~CliApp();

    /// Adds a command; the help lists them in this order.
    void add(std::unique_ptr<Command> command);
    /// The commands every build has: devices, flash, rf, rssi, pinout.
    void addStandardCommands();

    /// Runs the command line `args` (with the program's path first). Returns the exit status.
    int exec(const QStringList& args);

    QString helpText() const;
    /// "vemo52x 0.0.004" and the licence lines, in the GNU form.
    static QString versionText();

private:
    CliOutput& m_out;
    Simulate m_simulate;
    QString m_lock_dir;
    std::vector<std::unique_ptr<Command>> m_commands;
};
