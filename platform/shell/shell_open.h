#pragma once

#include "process_launcher.h"

#include <QString>
#include <QStringList>

/// Desktop services: open a file with its associated program, show a file in the file manager, run a
/// program without a window. Everything goes through the launcher handed in, with argument lists.
namespace shell {

/// Opens an existing file (or folder) with the program the desktop associates with it; false when the
/// path does not exist or no opener could be started. On Linux the opener is `xdg-open`, else `gio open`.
bool openFile(ProcessLauncher& launcher, const QString& path);

/// Shows the file selected in the file manager: Explorer on Windows; on Linux the file manager's D-Bus
/// service (ShowItems) through `dbus-send`, else the file's folder opened with openFile. False when
/// nothing could be shown.
bool showInFileManager(ProcessLauncher& launcher, const QString& path);

/// Runs `program` with `args` without a window and waits for it; true when it could be started.
bool runHidden(ProcessLauncher& launcher, const QString& program, const QStringList& args);

/// Runs a whole command line without a window and waits for it; true when it could be started. On
/// Windows the line goes to CreateProcess as it is; elsewhere it is split into program and arguments
/// (double quotes group, as QProcess::splitCommand does) and no shell ever sees it.
bool runCommandLine(ProcessLauncher& launcher, const QString& cmd);

/// The Explorer command line that selects `path`: "explorer /select," followed by the path with
/// backslashes. A path holding a blank or a comma is quoted, since Explorer would cut it there.
QString explorerSelectCommand(const QString& path);

/// The file manager's ShowItems call as `dbus-send` arguments for an absolute path.
QStringList fileManagerShowItemsArgs(const QString& absolute_path);

} // namespace shell
