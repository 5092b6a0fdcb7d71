#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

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

/// Where packages are downloaded: the working folder for a single executable, the parent of the
/// working folder for a development run, and the parent of the program's own folder for an
/// installation folder, so an installation gets its successor beside it wherever it was started from
/// (a start from the desktop menu works in the user's configuration folder).
QString downloadDir(int install_mode, const QString& working_dir, const QString& program_dir);
/// The name a download-only file ends under: the server's version name + ".pack.zip" for an
/// installation folder, + ".zip" otherwise.
QString downloadOnlyName(const QString& server_version_name, int install_mode);

/// The file name a package is saved under: the last segment of the URL's path as the URL gives it.
/// Empty (refused) unless it is a plain ".zip" name: no folder part, no drive, nothing a file system
/// could read as another place, so a reply can never make a download replace the program or its
/// settings.
QString packageFileName(const QString& url_path);

/// `name` when `taken` says it is free, else the first free of "stem (1)ext", "stem (2)ext", ...; the
/// extension is ".pack.zip" or ".zip" (any case) when the name ends so, else none (a version folder's
/// dots are part of its stem). `taken` answers for a plain name.
QString freeName(const QString& name, const std::function<bool(const QString&)>& taken);

/// Whether an archive entry name holds a control character (a NUL among them): a file system would
/// cut or refuse the name, so the file written would not be the one named.
bool hasControlCharacter(const QString& entry_name);
/// Where an archive entry lands, relative to the target folder: backslashes read as slashes, a drive
/// letter, leading slashes, "." and ".." parts dropped. Empty when nothing is left or the name holds a
/// control character.
QString entryPath(const QString& entry_name);

} // namespace update_rules
