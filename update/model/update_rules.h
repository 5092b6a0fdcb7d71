#pragma once

#include <QString>
#include <QtGlobal>

/// The small rules of the version update, as pure functions.
namespace update_rules {

/// Installation modes (Function::checkSelfMode).
enum InstallMode : int { ModeDevelopment = 0, ModeSingleExecutable = 1, ModeInstallFolder = 2 };

/// The progress dialog's right text for `count` bytes: empty at 0, else KB, or MB from 1024 KB on,
/// with at most three decimals ("1.5 KB", "1 MB", "3.75 MB").
QString sizeText(qint64 count);
/// The bar's value: 0 when nothing has come, 100 once `count` reaches `size` (also for a size of 0),
/// else the whole percentage.
int percent(qint64 size, qint64 count);

/// Where packages are downloaded: the working folder for a single executable, its parent otherwise,
/// so an installation folder gets its successor beside it.
QString downloadDir(int install_mode, const QString& working_dir);
/// The name a download-only file ends under: the server's version name + ".pack.zip" for an
/// installation folder, + ".zip" otherwise.
QString downloadOnlyName(const QString& server_version_name, int install_mode);

/// The file name a package is saved under: the last segment of the URL's path as the URL gives it.
/// Empty (refused) unless it is a plain ".zip" name: no folder part, no drive, nothing a file system
/// could read as another place, so a reply can never make a download replace the program or its
/// settings.
QString packageFileName(const QString& url_path);

/// Where an archive entry lands, relative to the target folder: backslashes read as slashes, a drive
/// letter, leading slashes, "." and ".." parts dropped. Empty when nothing is left.
QString entryPath(const QString& entry_name);

} // namespace update_rules
