#pragma once

#include <QString>
#include <QStringList>

struct CliContext;

/// One command of the command line (`vemo52x NAME ...`). A command parses its own options, so each one
/// has its own --help.
class Command {
public:
    virtual ~Command() = default;
    virtual QString name() const = 0;
    /// One line for the program's command list.
    virtual QString summary() const = 0;
    /// Runs the command; `args` are the words after its name. Returns the exit status (exit_status.h).
    virtual int run(const QStringList& args, CliContext& ctx) = 0;
};
