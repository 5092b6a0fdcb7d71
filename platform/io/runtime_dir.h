#pragma once

#include <QString>

namespace platform {

/// The user's runtime folder, for what lasts as long as the session (device locks); the one choice both
/// programs make. $XDG_RUNTIME_DIR when it is a folder of the user's that only the user may enter, else
/// "<temporary folder>/vemo52xToolBox-runtime-<uid>" (root, services), made 0700 when missing; empty when that
/// one is another user's. Prints nothing. Windows has no such folder: empty.
QString runtimeDir();

/// Makes runtimeDir() this process's XDG_RUNTIME_DIR, and so that of the programs it starts. Each program's
/// main() calls it before making its application object: Qt asks for the runtime folder while setting up and,
/// with the variable unset, warns on stderr, into the logs of every script and service that runs us.
void useRuntimeDir();

#ifndef Q_OS_WIN
/// The folder `dir`, made 0700 when missing, opened (a descriptor for the caller to close) when it is this
/// user's; one of the user's that others may enter is closed to them first. -1 for another user's folder or
/// a link in its place: whoever may write there can take or fake what the folder holds.
int openPrivateDir(const QString& dir);
#endif

} // namespace platform
