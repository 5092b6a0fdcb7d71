#pragma once

// Builds the update tests' packages: ZIP archives with any entry names, modes and links, and minisign
// key pairs and signatures made with the real `minisign` tool (an unencrypted key generated per test
// run, never a key of the program).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class HttpTestServer;
class WaitClock;

namespace update_fixture {

struct Entry {
    QString name;
    QByteArray data;
    /// POSIX mode in the entry's external attributes (e.g. 0100755, 0120777 for a link); 0: none.
    quint32 mode = 0;
};

/// Writes a ZIP archive with `entries` in order (a name ending in '/' is a folder). False on failure.
bool writeZip(const QString& path, const QList<Entry>& entries);
/// The archive's bytes, through a temporary file.
QByteArray zipBytes(const QList<Entry>& entries);

/// A minisign key pair in `dir`: the public key's base64 line, and the secret key file.
struct Key {
    QString public_line;
    QString secret_path;
    bool valid() const { return !public_line.isEmpty(); }
};
/// Generates an unencrypted key pair in `dir` (minisign -G -W); invalid when minisign is missing.
Key makeKey(const QString& dir, const QString& name);
/// The ".minisig" text for `data` signed with `key`, trusted comment `comment`; `legacy` makes the
/// "Ed" form over the file itself, else the prehashed "ED" form. Empty on failure.
QByteArray sign(const Key& key, const QByteArray& data, const QString& comment, bool legacy = false);

/// Whether the `minisign` tool can be run.
bool haveMinisign();

/// The file's bytes; empty when it cannot be read.
QByteArray readAll(const QString& path);
/// Writes `data` as the whole file; false on failure.
bool writeFile(const QString& path, const QByteArray& data);
/// Every entry of `dir`, hidden ones too, sorted by name.
QStringList entries(const QString& dir);
/// Every file, folder and link below `dir` as relative paths, hidden ones too, sorted.
QStringList tree(const QString& dir);

/// Serves `package` at `path` and `signature` beside it (path + ".minisig"), each held until trickle()
/// releases it.
void holdDownload(HttpTestServer& server, const QByteArray& path, const QByteArray& package,
                  const QByteArray& signature);
/// A download that trickles on the client's clock: once `path` was asked for, releases its held answer
/// (HttpTestServer::Response::held) `bytes` at a time, up to `pieces` times, each after moving `clock`
/// on by `step_ms` and waiting until the client has looked at the time. Stops when `done` turns true.
/// How many pieces went out.
int trickle(HttpTestServer& server, WaitClock& clock, const QByteArray& path, int pieces, int bytes, int step_ms,
            const std::function<bool()>& done);

} // namespace update_fixture
