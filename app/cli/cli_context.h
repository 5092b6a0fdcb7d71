#pragma once

#include <QString>

#include <functional>

class CliOutput;
class QuitOnSignal;
class Texts;

/// What every command is given: where its output goes, the texts of the log lines and messages (English),
/// the signal watcher that asks it to stop, and the way to bring up the simulated devices.
struct CliContext {
    CliOutput& out;
    const Texts& texts;
    QuitOnSignal& quit;
    /// Starts the simulated devices once (later calls do nothing); false with a reason when it failed.
    /// Null in a program built without simulators.
    std::function<bool(QString* error)> simulate;
};
