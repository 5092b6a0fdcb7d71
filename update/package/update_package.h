#pragma once

#include "worker_kit.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

/// The most an update package may unpack to.
struct UpdateUnzipLimits {
    qint64 max_total_bytes = qint64(2) * 1024 * 1024 * 1024;
    int max_entries = 20000;
};

/// A downloaded update package, held open from the signature check to the unpacking, so both read the
/// same file even if the name is given to another file meanwhile.
///
/// verify() accepts the package only when its minisign signature (prehashed "ED" or legacy "Ed") was
/// made with `public_key`, its trusted comment ("<program> version=<n> os=<system>") names the expected
/// program, exactly the version the service offered and this system (another system's genuine package
/// replayed here is refused), and, for an update, that version is newer than the running one (an older,
/// genuinely signed package replayed by a third party is refused).
///
/// unzip() writes every entry inside the target folder (drive letters, leading slashes, "." and ".."
/// dropped; a link met on the way out is refused), refuses archives that hold symbolic links, entry
/// names with a control character (a NUL would cut the name the file gets) or more
/// than the caps allow (checked on the sizes the archive declares before anything is written, and again
/// on the bytes actually written), keeps the executable bits on POSIX and finds the new program at the
/// archive's top level.
///
/// Blocking; meant for a worker thread. A stop request ends either at the next chunk.
class UpdatePackage {
public:
    enum class Check {
        Ok,
        Unreadable, ///< the package cannot be read
        BadKey,     ///< the built-in (or given) key is not a minisign public key
        BadSignatureFile,
        WrongKey,        ///< signed, but by another key
        BadSignature,    ///< the package is not what was signed
        BadComment,      ///< the trusted comment was altered
        WrongProgram,    ///< signed for another program, or the comment names no version
        VersionMismatch, ///< signed version differs from the offered one
        NotNewer,        ///< signed version is not newer than the running program
        WrongSystem,     ///< signed for another system, or the comment names none
        Stopped,
    };
    struct Expectation {
        QString program;
        int version = 0;
        /// The running program's version when the package is to replace it; -1: no such check.
        int newer_than = -1;
        /// The system the package must be signed for (self_update::osName()).
        QString system;
    };

    enum class Unzip { Ok, NotZip, Refused, Failed, Stopped };
    using Limits = UpdateUnzipLimits;
    struct Unpacked {
        Unzip result = Unzip::Failed;
        QString program;     ///< the new program's path, empty when the archive has none at its top level
        QStringList written; ///< every file written, in archive order
        QString reason;      ///< for people, when result is not Ok
    };

    explicit UpdatePackage(const QString& path);
    bool isOpen() const { return m_file.isOpen(); }

    Check verify(const QByteArray& signature_text, const QString& public_key, const Expectation& expect,
                 const work::StopToken& stop = {});
    /// Unpacks into `folder` (empty: the package's own folder), replacing existing files. Entries written
    /// before a failure stay; the file being written when it happens is removed.
    Unpacked unzip(const QString& folder, const QString& program_name, const Limits& limits = Limits(),
                   const work::StopToken& stop = {});

private:
    QString m_path;
    QFile m_file;
};
