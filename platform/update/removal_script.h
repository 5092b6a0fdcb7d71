#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

/// The scripts that remove the old version of the program once it has ended. Pure text builders, so
/// both are tested on any system; self_update.h writes and starts the one of the running system.
namespace removal_script {

/// What is removed: the program's executable file, or its whole installation folder.
enum Target : int { File = 1, Folder = 2 };

/// The Windows script, lines ending in CR LF: up to 200 tries, 100 ms apart (through the delay
/// script `delay_name`, a VBScript it writes itself), to delete `target`; then it deletes the delay
/// script and itself (`script_path`). Nothing when a path could leave its double quotes or be expanded
/// by the command interpreter ('"', '%', line breaks, control characters), or when `delay_name` is not a
/// plain file name.
std::optional<QString> batText(const QString& target, const QString& delay_name, const QString& script_path,
                               Target kind);

/// The POSIX `sh` script: waits (up to 200 times 100 ms) for process `pid` to end; once it has ended
/// it deletes `target` (a process still running after that keeps it), and in any case itself
/// (`script_path`). Deleting a running program succeeds at once on POSIX, hence the wait on the process
/// rather than on the deletion as on Windows. Every path is single-quoted. Nothing when a path is
/// not absolute, `target` is the root folder, or `pid` is not a process number.
std::optional<QString> shText(const QString& target, const QString& script_path, qint64 pid, Target kind);

/// `text` as one word for `sh`: single quotes, an inner quote written as '\''.
QString shQuote(const QString& text);

} // namespace removal_script
