/*
 * Checks a downloaded update package's minisign signature and then unpacks it as a ZIP archive.
 * Both methods read the one QFile the constructor opens, and each seeks to the start first, so
 * verify() followed by unzip() read the same bytes in either order. verify() parses the key and
 * signature, hashes or maps the content, and only after a good signature compares the trusted
 * comment's fields with the Expectation. unzip() judges the archive's directory before writing
 * anything, then extracts entry by entry in chunks under one canonical root folder, removing the
 * partly written file on any failure. Both poll the stop token once per chunk.
 */
#include "update_package.h"

#include "minisign.h"
#include "self_update.h"
#include "update_rules.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

namespace {

// Chunk size for hashing and extraction; each call allocates one buffer of this size and reuses
// it.
constexpr qint64 kReadChunk = 64 * 1024;

using Check = UpdatePackage::Check;

// Any minisign result not listed, including BadSignature itself, falls out of the switch and is
// reported as BadSignature.
Check fromMinisign(minisign::Check c) {
    switch (c) {
    case minisign::Check::Ok:
        return Check::Ok;
    case minisign::Check::WrongKey:
        return Check::WrongKey;
    case minisign::Check::BadComment:
        return Check::BadComment;
    case minisign::Check::BadSignature:
        break;
    }
    return Check::BadSignature;
}

// Appending a separator unless the root already ends with one keeps a sibling with a longer name
// out: "/a/bc" is not inside "/a/b", but "/a/b/c" is.
bool isInside(const QString& canonical_path, const QString& canonical_root) {
    return canonical_path == canonical_root ||
           canonical_path.startsWith(canonical_root.endsWith(QLatin1Char('/')) ? canonical_root
                                                                               : canonical_root + QLatin1Char('/'));
}

/// Makes `rel` (a cleaned relative folder path) below `root`, one part at a time, refusing to pass
/// through a link or a file. The folder's canonical path, or empty.
QString makeFolder(const QString& root, const QString& rel) {
    QString at = root;
    for (const QString& part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + part;
        const QFileInfo info(at);
        // Tested before exists() and isDir(), which follow a link, so a link to a folder cannot be
        // walked through.
        if (info.isSymLink())
            return QString();
        // mkdir makes a single level; parents were made by earlier passes of this loop.
        if (!info.exists() && !QDir().mkdir(at))
            return QString();
        // A fresh QFileInfo is read, because `info` holds the state from before mkdir; a plain
        // file in the way fails here.
        if (!QFileInfo(at).isDir())
            return QString();
    }
    // The canonical path resolves anything left on the way; `root` must itself be canonical for
    // the comparison to hold.
    const QString canonical = QFileInfo(at).canonicalFilePath();
    return isInside(canonical, root) ? canonical : QString();
}

// Keeps only the execute bits from the archive's permissions; read and write bits are not copied.
QFile::Permissions exeBits(QFile::Permissions p) {
    return p & (QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
}

} // namespace

// A failed open is not reported here: isOpen() shows it, and verify() then returns Unreadable and
// unzip() NotZip.
UpdatePackage::UpdatePackage(const QString& path) : m_path(path), m_file(path) {
    m_file.open(QIODevice::ReadOnly);
}

// Checks run in a fixed order and the first failure is returned: key, signature text, readable
// file, signature over the content, then the comment's program, version, system and newness.
UpdatePackage::Check UpdatePackage::verify(const QByteArray& signature_text, const QString& public_key,
                                           const Expectation& expect, const work::StopToken& stop) {
    const auto key = minisign::parsePublicKey(public_key);
    if (!key)
        return Check::BadKey;
    const auto sig = minisign::parseSignature(signature_text);
    if (!sig)
        return Check::BadSignatureFile;
    if (!m_file.isOpen() || !m_file.seek(0))
        return Check::Unreadable;

    minisign::Check signed_ok = minisign::Check::BadSignature;
    // Prehashed form: the file is streamed through the hasher one chunk at a time; a read of 0
    // bytes ends it, a negative read is Unreadable.
    if (sig->prehashed) {
        minisign::Hasher hasher;
        QByteArray chunk(static_cast<int>(kReadChunk), '\0');
        for (;;) {
            if (stop.stopRequested())
                return Check::Stopped;
            const qint64 n = m_file.read(chunk.data(), kReadChunk);
            if (n < 0)
                return Check::Unreadable;
            if (n == 0)
                break;
            hasher.add(chunk.constData(), static_cast<std::size_t>(n));
        }
        signed_ok = minisign::verifyDigest(*key, *sig, hasher.finish());
    } else {
        // The legacy form signs the file itself, which Ed25519 needs whole: map it, do not copy it.
        const qint64 size = m_file.size();
        // An empty file is checked as a zero-length message with a valid pointer instead of
        // mapping zero bytes.
        if (size == 0) {
            static const std::uint8_t nothing = 0;
            signed_ok = minisign::verifyMessage(*key, *sig, &nothing, 0);
        } else {
            // The mapping is released right after verification; on a failed map nothing was
            // mapped.
            uchar* data = m_file.map(0, size);
            if (!data)
                return Check::Unreadable;
            signed_ok = minisign::verifyMessage(*key, *sig, data, static_cast<std::size_t>(size));
            m_file.unmap(data);
        }
    }
    if (signed_ok != minisign::Check::Ok)
        return fromMinisign(signed_ok);

    // The comment fields are trusted only here, after the signature that covers them passed. A
    // comment that does not parse is reported as WrongProgram.
    const auto release = minisign::parseTrustedComment(sig->trusted_comment);
    if (!release || release->program != expect.program)
        return Check::WrongProgram;
    if (release->version != expect.version)
        return Check::VersionMismatch;
    if (release->os.isEmpty() || release->os != expect.system)
        return Check::WrongSystem;
    // Example: newer_than 5 and a signed version of 5 gives NotNewer, 6 passes; -1 skips the test.
    if (expect.newer_than >= 0 && release->version <= expect.newer_than)
        return Check::NotNewer;
    return Check::Ok;
}

UpdatePackage::Unpacked UpdatePackage::unzip(const QString& folder, const QString& program_name, const Limits& limits,
                                             const work::StopToken& stop) {
    Unpacked out;
    // Sets the result and reason, clears any program found so far and returns a copy of `out`;
    // `written` keeps the files already finished.
    const auto refuse = [&](Unzip why, const QString& reason) {
        out.result = why;
        out.reason = reason;
        out.program.clear();
        return out;
    };
    // verify() leaves the position at the end, so the archive must be read from the start again.
    if (!m_file.isOpen() || !m_file.seek(0))
        return refuse(Unzip::NotZip, QStringLiteral("the package cannot be read"));
    QuaZip zip(&m_file);
    // Closing the archive must not close m_file, which this object keeps open.
    zip.setAutoClose(false);
    if (!zip.open(QuaZip::mdUnzip))
        return refuse(Unzip::NotZip, QStringLiteral("the package is not a ZIP archive"));
    // Closes the archive on every return below, including each refusal.
    const auto close_zip = qScopeGuard([&] { zip.close(); });

    // What the archive declares is judged before anything is written.
    const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
    if (zip.getZipError() != UNZ_OK)
        return refuse(Unzip::NotZip, QStringLiteral("the archive's directory cannot be read"));
    if (entries.size() > limits.max_entries)
        return refuse(Unzip::Refused, QStringLiteral("the archive holds too many entries"));
    qint64 declared = 0;
    for (const QuaZipFileInfo64& e : entries) {
        if (e.isSymbolicLink())
            return refuse(Unzip::Refused, QStringLiteral("the archive holds a symbolic link: %1").arg(e.name));
        if (update_rules::hasControlCharacter(e.name))
            return refuse(Unzip::Refused, QStringLiteral("the archive holds an entry name with a control character"));
        // The single entry is tested against the cap before it is added, so a huge declared size
        // cannot overflow the qint64 sum. Example with the 2 GiB default: entries of 1.5 GiB and 1
        // GiB sum to 2.5 GiB and are refused.
        if (e.uncompressedSize > quint64(limits.max_total_bytes) ||
            (declared += qint64(e.uncompressedSize)) > limits.max_total_bytes)
            return refuse(Unzip::Refused, QStringLiteral("the archive unpacks to more than allowed"));
    }

    // An empty folder means the package's own folder; a relative folder is resolved against the
    // current directory.
    const QString base = folder.isEmpty() ? QFileInfo(m_path).absolutePath() : QDir::current().absoluteFilePath(folder);
    if (!QDir().mkpath(base))
        return refuse(Unzip::Failed, QStringLiteral("the target folder cannot be made"));
    // The canonical root is what makeFolder() and isInside() compare against.
    const QString root = QFileInfo(base).canonicalFilePath();
    if (root.isEmpty())
        return refuse(Unzip::Failed, QStringLiteral("the target folder cannot be made"));

    // Counts bytes across all entries, so the cap applies to the whole archive, not to each file.
    qint64 written = 0;
    QByteArray chunk(static_cast<int>(kReadChunk), '\0');
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (stop.stopRequested())
            return refuse(Unzip::Stopped, QStringLiteral("stopped"));
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return refuse(Unzip::Failed, QStringLiteral("an entry cannot be read"));
        // Each entry is checked again for a link as it is read.
        if (info.isSymbolicLink())
            return refuse(Unzip::Refused, QStringLiteral("the archive holds a symbolic link: %1").arg(info.name));
        // A name that cleans to nothing is skipped, not refused.
        const QString rel = update_rules::entryPath(info.name);
        if (rel.isEmpty())
            continue;
        // A folder entry is recognised by a trailing slash or backslash in the raw name.
        if (info.name.endsWith(QLatin1Char('/')) || info.name.endsWith(QLatin1Char('\\'))) {
            if (makeFolder(root, rel).isEmpty())
                return refuse(Unzip::Failed, QStringLiteral("folder %1 cannot be made").arg(rel));
            continue;
        }
        const int slash = rel.lastIndexOf(QLatin1Char('/'));
        // A top-level file goes straight into the root; anything deeper has its folder made part
        // by part.
        const QString parent = slash < 0 ? root : makeFolder(root, rel.left(slash));
        if (parent.isEmpty())
            return refuse(Unzip::Failed, QStringLiteral("the folder of %1 cannot be made").arg(rel));
        const QString dest = parent + QLatin1Char('/') + rel.mid(slash + 1);
        const QFileInfo existing(dest);
        // A real folder at the destination cannot be replaced; a file or link there is removed
        // first.
        if ((existing.isDir() && !existing.isSymLink()) ||
            ((existing.exists() || existing.isSymLink()) && !QFile::remove(dest)))
            return refuse(Unzip::Failed, QStringLiteral("%1 cannot be replaced").arg(rel));

        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return refuse(Unzip::Failed, QStringLiteral("%1 cannot be read").arg(info.name));
        QFile file(dest);
        // NewOnly fails if anything reappeared at the destination, so bytes are never written
        // through something placed there after the removal.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return refuse(Unzip::Failed, QStringLiteral("%1 cannot be written").arg(rel));
        // Until dismissed, any return below closes and deletes the partly written file.
        auto drop_partial = qScopeGuard([&] {
            file.close();
            QFile::remove(dest);
        });
        for (;;) {
            if (stop.stopRequested())
                return refuse(Unzip::Stopped, QStringLiteral("stopped"));
            const qint64 n = entry.read(chunk.data(), kReadChunk);
            if (n < 0)
                return refuse(Unzip::Failed, QStringLiteral("%1 is damaged").arg(info.name));
            if (n == 0)
                break;
            written += n;
            // The declared sizes may lie; the bytes written may not pass the cap either.
            if (written > limits.max_total_bytes)
                return refuse(Unzip::Refused, QStringLiteral("the archive unpacks to more than allowed"));
            if (file.write(chunk.constData(), n) != n)
                return refuse(Unzip::Failed, QStringLiteral("%1 cannot be written").arg(rel));
        }
        entry.close();
        // Errors the entry reports when it is closed count as damage, even after all bytes were
        // read.
        if (entry.getZipError() != UNZ_OK)
            return refuse(Unzip::Failed, QStringLiteral("%1 is damaged").arg(info.name));
        if (!file.flush())
            return refuse(Unzip::Failed, QStringLiteral("%1 cannot be written").arg(rel));
        const QFile::Permissions exe = exeBits(info.getPermissions());
        // On POSIX the archive's execute bits are kept and the owner's user bit is added so the
        // current user can run the file; elsewhere permissions are left as written.
        if (exe && self_update::hostOs() == self_update::Os::Posix)
            file.setPermissions(file.permissions() | exe | QFile::ExeUser);
        file.close();
        drop_partial.dismiss();
        out.written << dest;
        // Decided on the raw name, the execute bit and the program name; if several entries match,
        // the last one wins.
        if (self_update::isNewProgram(self_update::hostOs(), info.name, exe != 0, program_name))
            out.program = dest;
    }
    // goToNextFile() returns false both at the end and on an error; the archive's error state
    // tells them apart.
    if (zip.getZipError() != UNZ_OK)
        return refuse(Unzip::Failed, QStringLiteral("the archive is damaged"));
    out.result = Unzip::Ok;
    return out;
}
