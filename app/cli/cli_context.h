#pragma once

#include <QString>

#include <functional>

class CliOutput;
class QuitOnSignal;
class Texts;

/// What every command is given: where its output goes, the texts of the log lines and messages (English),
/// the signal watcher that asks it to stop, the way to bring up the simulated devices, and the folder of the
/// device locks.
struct CliContext {
    CliOutput& out;
    const Texts& texts;
    QuitOnSignal& quit;
    /// Starts the simulated devices once (later calls do nothing); false with a reason when it failed.
    /// Null in a program built without simulators.
    std::function<bool(QString* error)> simulate;
    /// Where the device locks live: the folder every program of the user shares, so a device the window
    /// (or another command line) holds is seen as busy.
    QString lock_dir;
};
