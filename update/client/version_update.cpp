/*
 * Runs the version service client's exchanges: get() performs one blocking GET on a network
 * manager and event loop of its own, hands the final reply's headers to a head judge once and its
 * body in chunks to a body sink, and ends on an idle limit, an overall deadline, a refusal by
 * either judge, or shutdown(). getServerVersion(), download() and fetchSignature() each build
 * their own head and body lambdas over get() and cap how much they accept. The offer, paths and
 * names are guarded by m_mutex, while the live replies are guarded by m_live_mutex so that
 * shutdown() can abort them from another thread. A download is written to a new hidden file whose
 * path enters m_owned, and deleteDownloadFile() and renameDownloadFile() only remove or replace
 * paths in that set.
 */
#include "version_update.h"

#include "service_reply.h"
#include "shell_open.h"
#include "update_rules.h"
#include "version.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

/// How often a waiting exchange looks at the clock: the latest a limit is noticed after it ran out.
constexpr int kClockLookMs = 50;

// The default clock; only differences between its readings are used, so the epoch does not matter.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool webUrl(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// A reply without a status gives 0 here, so it fails every check for 200.
int statusOf(const QNetworkReply& r) {
    return r.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

/// The Content-Length header as plain decimal digits; nothing when it is missing or anything else.
std::optional<qint64> contentLength(const QNetworkReply& r) {
    // Without the header the size is unknown, and download() refuses such a reply.
    if (!r.hasRawHeader("Content-Length"))
        return std::nullopt;
    const QByteArray v = r.rawHeader("Content-Length").trimmed();
    // At most 18 digits keep toLongLong() below the qint64 maximum; signs, exponents and inner
    // spaces such as "1 2" do not match.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    if (!digits.match(QString::fromLatin1(v)).hasMatch())
        return std::nullopt;
    return v.toLongLong();
}

/// Removes whatever lies at `path` (a file, or a link, never what it points to).
bool removeEntry(const QString& path) {
    const QFileInfo info(path);
    // Nothing there counts as removed; a dangling link does not exist() but isSymLink(), so it is
    // still removed.
    if (!info.exists() && !info.isSymLink())
        return true;
    // A real folder is never removed, while a link to a folder is removed as a link.
    return !info.isDir() || info.isSymLink() ? QFile::remove(path) : false;
}

} // namespace

// An empty Clock falls back to steadySeconds.
VersionUpdate::VersionUpdate(Clock clock) : m_clock(clock ? std::move(clock) : Clock(steadySeconds)) {}

void VersionUpdate::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version = 0;
    m_fileurl.clear();
    m_download.clear();
}

void VersionUpdate::setServerUrl(const QString& url) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_url = url;
}

QString VersionUpdate::serverUrl() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_url;
}

int VersionUpdate::getVersion() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

VersionUpdate::Offer VersionUpdate::offer() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Offer{m_version, m_fileurl};
}

QString VersionUpdate::getDownloadFile() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_download;
}

void VersionUpdate::setDownloadPath(const QString& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_download = path;
}

QString VersionUpdate::getVersionStr(int version) const {
    // Only -1 selects the stored version; any other negative number gives empty text.
    const int v = version == -1 ? getVersion() : version;
    if (v < 0)
        return QString();
    return Version().calcVersionStr(v);
}

void VersionUpdate::shutdown() {
    std::lock_guard<std::mutex> lock(m_live_mutex);
    // get() reads m_shut under this same lock before registering, so each exchange is either
    // aborted here or refused there.
    m_shut = true;
    // Each reply lives on its exchange's thread; the abort runs there. A reply unregisters under this
    // lock before it is deleted, so none of these calls can reach a deleted one.
    for (QNetworkReply* r : m_live)
        QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
}

VersionUpdate::End VersionUpdate::get(const QUrl& url, const Head& head, const Body& body, const Deadline* overall) {
    // A manager per call keeps the reply on the calling thread, where its loop runs.
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // Content-Length must count the bytes we receive, not a compressed form of them.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The guard below is declared after this pointer, so it runs first and unregisters the reply
    // before the reply is deleted.
    const std::unique_ptr<QNetworkReply> reply(nam.get(request));
    {
        std::lock_guard<std::mutex> lock(m_live_mutex);
        if (m_shut) {
            reply->abort();
            return End::Failed;
        }
        m_live.insert(reply.get());
    }
    const auto unregister = qScopeGuard([&] {
        std::lock_guard<std::mutex> lock(m_live_mutex);
        m_live.erase(reply.get());
    });

    QEventLoop loop;
    // Read once, so setTimeLimit() during an exchange only affects later exchanges.
    const qint64 idle_ms = m_time_limit;
    bool failed = false;
    bool timed_out = false;
    bool headed = false;
    // The reply is aborted once the loop has ended, never inside one of its own signals.
    const auto fail = [&] {
        failed = true;
        loop.quit();
    };
    double last_alive = 0; // set by the first look, before the loop runs
    // Every look at the clock judges both limits, so a clock that a test moves is judged as it moves;
    // an exchange that has ended (the abort still signals) looks no more.
    const auto look = [&](bool alive) {
        if (failed)
            return;
        const double now = m_clock();
        // The limit is read through the pointer on every look, so a limit that head raises after
        // start counts at once. Example: start 100 s, limit 600000 ms, end 700 s; a look at 700.0
        // times out.
        if (overall && overall->limit_ms > 0 && now >= overall->endS()) {
            timed_out = true;
            return fail();
        }
        // Example: idle 10000 ms, last sign of life at 5.0 s, a tick at 15.02 s gives 10020 ms and
        // fails.
        if (alive)
            last_alive = now;
        else if ((now - last_alive) * 1000.0 >= static_cast<double>(idle_ms))
            fail();
    };
    const auto pump = [&] {
        // An errored reply is left for the checks after the loop.
        if (failed || reply->error() != QNetworkReply::NoError)
            return;
        // Head is judged before the first body byte reaches the sink.
        if (!headed) {
            headed = true;
            if (!head(*reply))
                return fail();
        }
        char chunk[kChunkBytes];
        while (!failed && reply->bytesAvailable() > 0) {
            const qint64 n = reply->read(chunk, sizeof chunk);
            if (n <= 0)
                break;
            if (!body(chunk, n))
                return fail();
        }
    };
    const auto alive = [&] { look(true); };
    QTimer tick;
    tick.setInterval(kClockLookMs);
    // A tick is not a sign of life; it only checks both limits.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] { look(false); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        alive();
        pump();
    });
    // Data still buffered when finished fires is drained by the pump after the loop.
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // What is left of an overall limit may be nothing already.
    alive();
    tick.start();
    // The loop is not entered when the first look failed or the reply already finished.
    if (!failed && !reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (failed) {
        reply->abort();
        return timed_out ? End::TimeLimit : End::Failed;
    }
    // Drains what arrived together with finished.
    pump();
    if (reply->error() != QNetworkReply::NoError || !reply->isFinished())
        failed = true;
    // A reply with an empty body never emits readyRead, so its head is judged here.
    if (!failed && !headed)
        failed = !head(*reply);
    if (!reply->isFinished())
        reply->abort();
    return failed ? End::Failed : End::Ok;
}

bool VersionUpdate::getServerVersion() {
    // Cleared first, so any failure leaves the version and URL empty.
    clear();
    const QUrl url(serverUrl());
    if (!webUrl(url))
        return false;
    QByteArray text;
    QByteArray content_type;
    const auto head = [&](QNetworkReply& r) {
        content_type = r.rawHeader("Content-Type");
        return statusOf(r) == 200;
    };
    const auto piece = [&](const char* data, qint64 n) {
        // Caps the reply at kMaxReplyBytes.
        if (text.size() + n > kMaxReplyBytes)
            return false;
        text.append(data, static_cast<int>(n));
        return true;
    };
    if (get(url, head, piece) != End::Ok)
        return false;
    const ServiceReply reply = ServiceReply::parse(ServiceReply::decode(text, content_type));
    if (!reply.valid)
        return false;
    const QString fileurl = url.resolved(QUrl(reply.fileurl)).toString(QUrl::FullyEncoded);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version = reply.version;
    m_fileurl = fileurl;
    return true;
}

bool VersionUpdate::dowloadServerVersion(const QString& save_dir, const Progress& call_back) {
    return download(offer(), save_dir, call_back);
}

qint64 VersionUpdate::downloadLimitMs(qint64 size) const {
    // A floor of 1 avoids division by zero.
    const qint64 rate = std::max<qint64>(1, m_floor_rate);
    // Split so that size * 1000 cannot overflow. Example: 104857600 bytes at 8192 B/s gives 12800
    // * 1000 + 0 = 12800000 ms, which is above the 600000 minimum.
    const qint64 by_size = size / rate * 1000 + (size % rate) * 1000 / rate;
    return std::max(m_min_download_ms, by_size);
}

void VersionUpdate::setDownloadLimit(qint64 min_ms, qint64 floor_bytes_per_second) {
    m_min_download_ms = min_ms;
    m_floor_rate = floor_bytes_per_second;
}

QString VersionUpdate::packageName() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_package_name;
}

bool VersionUpdate::download(const Offer& offer, const QString& save_dir, const Progress& call_back, DownloadError* why,
                             Deadline* deadline) {
    DownloadError error;
    const auto result = qScopeGuard([&] {
        if (why)
            *why = error;
    });
    // An earlier download belongs to the user now: a failure of this one must not delete it.
    setDownloadPath(QString());
    // Stays Refused until the URL and package name pass.
    error.kind = Failure::Refused;
    const QUrl url(offer.fileurl);
    if (!webUrl(url))
        return false;
    const QString name = update_rules::packageFileName(url.path(QUrl::FullyEncoded));
    if (name.isEmpty())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_package_name = name;
    }
    // An empty save_dir becomes the working folder.
    const QString dir = QDir::cleanPath(QDir::current().absoluteFilePath(save_dir));

    // A name of our own making: whatever already lies in the folder under the package's name (a user's
    // file, a link) is never replaced, written through or deleted.
    QTemporaryFile file(QDir(dir).filePath(QStringLiteral(".") + name + QStringLiteral(".XXXXXX.part")));
    // The file outlives this object, so the caller can still rename it or delete it through its
    // stored path.
    file.setAutoRemove(false);
    qint64 total = -1;
    qint64 count = 0;
    Deadline own;
    // Without a caller's deadline, a local one still bounds the download.
    Deadline& overall = deadline ? *deadline : own;
    const auto head = [&](QNetworkReply& r) {
        const auto length = contentLength(r);
        // The reply must have status 200 and a Content-Length of at most kMaxPackageBytes.
        if (statusOf(r) != 200 || !length || *length > kMaxPackageBytes) {
            error.kind = Failure::Status;
            return false;
        }
        total = *length;
        // Replaces the minimum limit set before get(), now that the size is known.
        overall.limit_ms = downloadLimitMs(total);
        // The file is created only after the headers pass, and it is recorded as owned before its
        // path is published.
        if (!file.open()) {
            error.kind = Failure::Write;
            return false;
        }
        const QString path = QFileInfo(file.fileName()).absoluteFilePath();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_owned.insert(path);
        }
        setDownloadPath(path);
        return true;
    };
    const auto piece = [&](const char* data, qint64 n) {
        // More bytes than announced ends the exchange as a Status failure.
        if (count + n > total) {
            error.kind = Failure::Status;
            return false;
        }
        if (file.write(data, n) != n) {
            error.kind = Failure::Write;
            return false;
        }
        count += n;
        if (call_back) {
            try {
                call_back(total, count);
            } catch (...) {
            }
        }
        return true;
    };
    // The kind for failures inside get() that set no other kind.
    error.kind = Failure::Network;
    // Starts now with the minimum limit until head sizes it.
    overall = Deadline{m_clock(), m_min_download_ms};
    const End end = get(url, head, piece, &overall);
    bool ok = end == End::Ok;
    if (end == End::TimeLimit) {
        error.kind = Failure::TimeLimit;
        error.limit_ms = overall.limit_ms;
    }
    if (file.isOpen()) {
        // A flush failure only overrides an otherwise good result.
        if (!file.flush() && ok) {
            ok = false;
            error.kind = Failure::Write;
        }
        file.close();
    }
    // A body that ended short of Content-Length counts as a network failure.
    if (ok && count != total) {
        ok = false;
        error.kind = Failure::Network;
    }
    if (ok)
        error.kind = Failure::None;
    return ok;
}

std::optional<QByteArray> VersionUpdate::fetchSignature(const Offer& offer, const Deadline& deadline,
                                                        DownloadError* why) {
    DownloadError error{Failure::Refused};
    const auto result = qScopeGuard([&] {
        if (why)
            *why = error;
    });
    if (offer.fileurl.isEmpty())
        return std::nullopt;
    const QUrl url(offer.fileurl + QStringLiteral(".minisig"));
    if (!webUrl(url))
        return std::nullopt;
    // Copied, and head here never changes it, so the remaining time of the package's deadline
    // applies.
    const Deadline overall = deadline.limit_ms > 0 ? deadline : Deadline{m_clock(), m_min_download_ms};
    QByteArray text;
    const auto head = [&](QNetworkReply& r) {
        if (statusOf(r) == 200)
            return true;
        error.kind = Failure::Status;
        return false;
    };
    const auto piece = [&](const char* data, qint64 n) {
        // Caps the signature at kMaxSignatureBytes.
        if (text.size() + n > kMaxSignatureBytes) {
            error.kind = Failure::Status;
            return false;
        }
        text.append(data, static_cast<int>(n));
        return true;
    };
    error.kind = Failure::Network;
    const End end = get(url, head, piece, &overall);
    if (end == End::TimeLimit)
        error = DownloadError{Failure::TimeLimit, overall.limit_ms};
    if (end != End::Ok)
        return std::nullopt;
    error.kind = Failure::None;
    return text;
}

bool VersionUpdate::deleteDownloadFile() {
    const QString path = getDownloadFile();
    // With no download there is nothing to delete, so it succeeds.
    if (path.isEmpty())
        return true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A path this client did not write is never removed, and it is kept.
        if (m_owned.count(path) == 0)
            return false;
    }
    if (!removeEntry(path))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_owned.erase(path);
    m_download.clear();
    return true;
}

bool VersionUpdate::renameDownloadFile(const QString& name) {
    // Only plain names in the same folder: no separators, "." or "..".
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QString path = getDownloadFile();
    const QFileInfo info(path);
    // Nothing to do counts as success.
    if (path.isEmpty() || !info.isFile() || info.fileName() == name)
        return true;
    const QDir folder = info.dir();
    // A snapshot, so the free-name probe runs without holding the lock.
    std::set<QString> owned;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        owned = m_owned;
    }
    const auto taken = [&](const QString& candidate) {
        const QString p = folder.absoluteFilePath(candidate);
        const QFileInfo there(p);
        // Owned files count as free, so one of them can be replaced while any other file keeps its
        // name.
        return (there.exists() || there.isSymLink()) && owned.count(p) == 0;
    };
    const QString target = folder.absoluteFilePath(update_rules::freeName(name, taken));
    // Only a file of our own is ever replaced; QFile::rename refuses to replace anything else.
    if (owned.count(target) != 0 && !removeEntry(target))
        return false;
    if (!QFile::rename(path, target))
        return false;
    // The hidden file was private while it was unchecked; a kept download is readable like any other.
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ReadGroup | QFile::ReadOther);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old path leaves m_owned and the new one enters it, so deletion still works after the
    // rename.
    m_owned.erase(path);
    m_owned.insert(target);
    m_download = target;
    return true;
}

void VersionUpdate::openDownloadFileDir(shell::ProcessLauncher& launcher) const {
    const QString path = getDownloadFile();
    // A file that has since vanished is not shown.
    if (!path.isEmpty() && QFileInfo::exists(path))
        shell::showInFileManager(launcher, path);
}
