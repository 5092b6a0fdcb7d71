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
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

bool webUrl(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

int statusOf(const QNetworkReply& r) {
    return r.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

/// The Content-Length header as plain decimal digits; nothing when it is missing or anything else.
std::optional<qint64> contentLength(const QNetworkReply& r) {
    if (!r.hasRawHeader("Content-Length"))
        return std::nullopt;
    const QByteArray v = r.rawHeader("Content-Length").trimmed();
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    if (!digits.match(QString::fromLatin1(v)).hasMatch())
        return std::nullopt;
    return v.toLongLong();
}

/// Removes whatever lies at `path` (a file, or a link, never what it points to).
bool removeEntry(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    return !info.isDir() || info.isSymLink() ? QFile::remove(path) : false;
}

} // namespace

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
    const int v = version == -1 ? getVersion() : version;
    if (v < 0)
        return QString();
    return Version().calcVersionStr(v);
}

void VersionUpdate::shutdown() {
    std::lock_guard<std::mutex> lock(m_live_mutex);
    m_shut = true;
    // Each reply lives on its exchange's thread; the abort runs there. A reply unregisters under this
    // lock before it is deleted, so none of these calls can reach a deleted one.
    for (QNetworkReply* r : m_live)
        QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
}

bool VersionUpdate::get(const QUrl& url, const Head& head, const Body& body) {
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // Content-Length must count the bytes we receive, not a compressed form of them.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    const std::unique_ptr<QNetworkReply> reply(nam.get(request));
    {
        std::lock_guard<std::mutex> lock(m_live_mutex);
        if (m_shut) {
            reply->abort();
            return false;
        }
        m_live.insert(reply.get());
    }
    const auto unregister = qScopeGuard([&] {
        std::lock_guard<std::mutex> lock(m_live_mutex);
        m_live.erase(reply.get());
    });

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    const int limit = m_time_limit;
    bool failed = false;
    bool headed = false;
    // The reply is aborted once the loop has ended, never inside one of its own signals.
    const auto fail = [&] {
        failed = true;
        loop.quit();
    };
    const auto pump = [&] {
        if (failed || reply->error() != QNetworkReply::NoError)
            return;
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
    const auto alive = [&] { idle.start(limit); };
    QObject::connect(&idle, &QTimer::timeout, &loop, fail);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, alive);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        alive();
        pump();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    alive();
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (failed) {
        reply->abort();
        return false;
    }
    pump();
    if (reply->error() != QNetworkReply::NoError || !reply->isFinished())
        failed = true;
    if (!failed && !headed)
        failed = !head(*reply);
    if (!reply->isFinished())
        reply->abort();
    return !failed;
}

bool VersionUpdate::getServerVersion() {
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
        if (text.size() + n > kMaxReplyBytes)
            return false;
        text.append(data, static_cast<int>(n));
        return true;
    };
    if (!get(url, head, piece))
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

bool VersionUpdate::download(const Offer& offer, const QString& save_dir, const Progress& call_back) {
    // An earlier download belongs to the user now: a failure of this one must not delete it.
    setDownloadPath(QString());
    const QUrl url(offer.fileurl);
    if (!webUrl(url))
        return false;
    const QString name = update_rules::packageFileName(url.path(QUrl::FullyEncoded));
    if (name.isEmpty())
        return false;
    const QString dir = QDir::cleanPath(QDir::current().absoluteFilePath(save_dir));
    const QString path = QDir(dir).filePath(name);

    QFile file(path);
    qint64 total = -1;
    qint64 count = 0;
    const auto head = [&](QNetworkReply& r) {
        const auto length = contentLength(r);
        if (statusOf(r) != 200 || !length || *length > kMaxPackageBytes)
            return false;
        total = *length;
        // NewOnly after the removal: a link put under that name is replaced, never written through.
        if (!removeEntry(path) || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        setDownloadPath(path);
        return true;
    };
    const auto piece = [&](const char* data, qint64 n) {
        if (count + n > total || file.write(data, n) != n)
            return false;
        count += n;
        if (call_back) {
            try {
                call_back(total, count);
            } catch (...) {
            }
        }
        return true;
    };
    bool ok = get(url, head, piece);
    if (file.isOpen()) {
        ok = file.flush() && ok;
        file.close();
    }
    return ok && count == total;
}

std::optional<QByteArray> VersionUpdate::fetchSignature(const Offer& offer) {
    if (offer.fileurl.isEmpty())
        return std::nullopt;
    const QUrl url(offer.fileurl + QStringLiteral(".minisig"));
    if (!webUrl(url))
        return std::nullopt;
    QByteArray text;
    const auto head = [&](QNetworkReply& r) { return statusOf(r) == 200; };
    const auto piece = [&](const char* data, qint64 n) {
        if (text.size() + n > kMaxSignatureBytes)
            return false;
        text.append(data, static_cast<int>(n));
        return true;
    };
    if (!get(url, head, piece))
        return std::nullopt;
    return text;
}

bool VersionUpdate::deleteDownloadFile() {
    const QString path = getDownloadFile();
    if (!path.isEmpty() && !removeEntry(path))
        return false;
    setDownloadPath(QString());
    return true;
}

bool VersionUpdate::renameDownloadFile(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QString path = getDownloadFile();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.fileName() == name)
        return true;
    const QString target = info.dir().filePath(name);
    if (!removeEntry(target) || !QFile::rename(path, target))
        return false;
    setDownloadPath(target);
    return true;
}

void VersionUpdate::openDownloadFileDir() const {
    const QString path = getDownloadFile();
    if (!path.isEmpty() && QFileInfo::exists(path))
        shell::showInFileManager(path);
}
