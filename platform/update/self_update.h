#pragma once

#include "process_launcher.h"
#include "removal_script.h"

#include <QString>
#include <QtGlobal>

/// What self-updating needs of the operating system. Every program is started with an argument list
/// through the launcher handed in, never through a shell command line, so tests can stand in for it.
namespace self_update {

enum class Os { Windows, Posix };
/// The system the program was built for.
Os hostOs();
/// The name a release's signed trusted comment gives this system ("os=<name>"): "windows", "linux",
/// "macos", or "posix" for another POSIX system.
QString osName();

/// Whether an unpacked archive entry named `entry_name` (a file) is the new program: it must lie at
/// the archive's top level (no folder part). Windows: any name with the extension ".exe" (any case).
/// POSIX: exactly `program_name`, with an executable bit.
bool isNewProgram(Os os, const QString& entry_name, bool executable, const QString& program_name);

/// Starts the new program as a process of its own, in `working_dir` (empty: the current working
/// folder); false when it could not be started.
bool startProgram(shell::ProcessLauncher& launcher, const QString& path, const QString& working_dir = QString());

/// The first of stem + ext, stem + "1" + ext, stem + "2" + ext, ... that does not exist in `dir`.
QString firstFreeName(const QString& dir, const QString& stem, const QString& ext);

/// Removes `target` (the executable, or the installation folder) once process `pid` has ended: writes
/// the removal script into the folder that holds `target` and starts it hidden, working in that folder
/// (a script working inside the folder it removes could not remove it). False when `target`
/// is not an absolute path to an existing file or folder of that kind (never a symbolic link), or
/// the script could not be written or started.
bool scheduleRemoval(shell::ProcessLauncher& launcher, const QString& target, removal_script::Target kind, qint64 pid);

} // namespace self_update
