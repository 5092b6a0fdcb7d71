#pragma once

#include <QString>

/// The maker's public key that every update package must be signed with (minisign, base64 line). It is
/// compiled into the program: no setting or file beside the program can replace it. See
/// docs/release-signing.md.
QString builtInUpdateKey();
