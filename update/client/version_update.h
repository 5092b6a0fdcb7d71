#pragma once

#include "process_launcher.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

class QNetworkReply;
class QUrl;

/// The version service client: asks which version is the newest and where its package lies, downloads
/// the package into a folder with progress reports, and renames, deletes or shows the downloaded file.
///
/// Every exchange is one HTTP GET (redirects followed, never from https to http) on a Qt network access
/// manager and event loop of the calling thread, so it blocks its caller: call it from a worker. An
/// exchange fails when no answer or no progress comes for the time limit (10 s unless set), and at
/// once after shutdown(), which also ends the exchanges in progress on any thread. Only http and https
/// URLs are fetched. Every limit is measured on the clock given at construction.
///
/// Threads: the fields are guarded, so checks and downloads on several workers may share the object
/// (the reply that arrives last wins); the file operations belong to the caller that downloaded.
class VersionUpdate {
public:
    /// Seconds on a steady clock.
    using Clock = std::function<double()>;
    static constexpr int kDefaultTimeLimitMs = 10000;
    static constexpr int kChunkBytes = 1024;
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;
    static constexpr qint64 kMaxSignatureBytes = 8 * 1024;
    static constexpr qint64 kMaxPackageBytes = qint64(2) * 1024 * 1024 * 1024;
    static constexpr int kMaxRedirects = 10;
    /// A download may take at least this long in all, and longer in proportion to its announced size
    /// at kFloorBytesPerSecond: the idle limit alone would let a server that trickles keep it for ever.
    static constexpr qint64 kMinDownloadMs = 10 * 60 * 1000;
    static constexpr qint64 kFloorBytesPerSecond = 8 * 1024;

    /// Called after every chunk written, on the downloading thread, with the Content-Length and the
    /// bytes written so far. Whatever it throws is ignored.
    using Progress = std::function<void(qint64 total, qint64 count)>;
    /// What a check found: the newest version and its package URL (resolved against the service URL).
    struct Offer {
        int version = 0;
        QString fileurl;
    };
    /// Why a download failed, for the words shown to people.
    enum class Failure { None, Refused, Status, Network, TimeLimit, Write };
    struct DownloadError {
        Failure kind = Failure::None;
        qint64 limit_ms = 0; ///< the overall limit that ran out (TimeLimit)
    };
    /// The overall limit of one update download, the package and its signature together: counted on
    /// the client's clock from the package's first request, as long as downloadLimitMs() of the size
    /// the package announces (kMinDownloadMs until it has). download() starts it; fetchSignature() has
    /// only what is left of it, so a signature that trickles cannot hold the update beyond it.
    struct Deadline {
        double start_s = 0;
        qint64 limit_ms = 0; ///< 0: not started
        double endS() const { return start_s + static_cast<double>(limit_ms) / 1000.0; }
    };

    /// `clock` measures every limit; null: the steady clock.
    explicit VersionUpdate(Clock clock = {});
    VersionUpdate(const VersionUpdate&) = delete;
    VersionUpdate& operator=(const VersionUpdate&) = delete;

    /// Forgets the server version, the package URL and the download path; keeps the service URL.
    void clear();
    void setServerUrl(const QString& url);
    QString serverUrl() const;

    /// clear(), then asks the service. True and the offer stored for a status 200 reply that holds a
    /// valid "version" and "fileurl"; false on anything else, with the fields left cleared.
    bool getServerVersion();
    /// Downloads the stored offer's package into `save_dir` (made absolute against the working folder;
    /// empty: the working folder). True when the whole body announced by Content-Length was written.
    /// The URL's last path segment must be a plain ".zip" name (packageName() keeps it), but the body
    /// goes to a new hidden file that this client makes in the folder, so no file already there is
    /// touched; its path is stored as soon as it is created, so that after a failure the caller can
    /// delete what was written. renameDownloadFile() gives it its final name once it was checked. The
    /// path of an earlier download is forgotten when a download starts.
    bool dowloadServerVersion(const QString& save_dir = QString(), const Progress& call_back = Progress());
    /// The same for a given offer, so a caller keeps the version and URL of one check together; `why`
    /// receives the reason of a failure, `deadline` the overall limit this download starts.
    bool download(const Offer& offer, const QString& save_dir, const Progress& call_back = Progress(),
                  DownloadError* why = nullptr, Deadline* deadline = nullptr);
    /// The offer's signature file (package URL + ".minisig"), at most kMaxSignatureBytes; nothing when
    /// it cannot be fetched, and `why` says why. It must arrive within `deadline`, the one its package's
    /// download() started; one not started (Deadline{}) starts here, kMinDownloadMs long.
    std::optional<QByteArray> fetchSignature(const Offer& offer, const Deadline& deadline,
                                             DownloadError* why = nullptr);

    int getVersion() const;
    Offer offer() const;
    QString getDownloadFile() const;
    /// The file name the last download's URL gives its package (empty before one).
    QString packageName() const;
    /// Deletes the downloaded file if it exists and forgets its path; false (path kept) when it stays.
    /// Only ever a file this client wrote.
    bool deleteDownloadFile();
    /// Moves the downloaded file to `name` in its folder and stores the new path. A file of that name
    /// that this client wrote is replaced; any other file there stays, and the download takes the first
    /// free name "stem (n).ext" instead. Nothing when there is no download or it has that name already.
    /// False when `name` is not a plain file name or the file system refused.
    bool renameDownloadFile(const QString& name);
    /// Shows the downloaded file in the file manager through `launcher`, when it exists. Failures are
    /// ignored.
    void openDownloadFileDir(shell::ProcessLauncher& launcher) const;
    /// Version text of `version` (-1: the stored server version); empty for a negative number.
    QString getVersionStr(int version = -1) const;

    void setTimeLimit(int ms) { m_time_limit = ms; }
    /// The overall limit of a download announcing `size` bytes.
    qint64 downloadLimitMs(qint64 size) const;
    /// Replaces kMinDownloadMs and kFloorBytesPerSecond (tests).
    void setDownloadLimit(qint64 min_ms, qint64 floor_bytes_per_second);
    /// Ends every exchange in progress and makes every later one fail at once. Any thread.
    void shutdown();

private:
    using Head = std::function<bool(QNetworkReply&)>;
    using Body = std::function<bool(const char*, qint64)>;
    /// How one GET ended.
    enum class End { Ok, Failed, TimeLimit };
    /// One GET: `head` judges the final reply's headers once, `body` takes its body piece by piece;
    /// either returning false ends the exchange as failed. `overall`, once started, limits the whole
    /// exchange; `head` may change it before the body comes.
    End get(const QUrl& url, const Head& head, const Body& body, const Deadline* overall = nullptr);
    void setDownloadPath(const QString& path);

    const Clock m_clock;
    mutable std::mutex m_mutex;
    QString m_url;
    int m_version = 0;
    QString m_fileurl;
    QString m_download;
    QString m_package_name;
    std::set<QString> m_owned; ///< every file this client wrote and has not deleted
    qint64 m_min_download_ms = kMinDownloadMs;
    qint64 m_floor_rate = kFloorBytesPerSecond;

    std::atomic<int> m_time_limit{kDefaultTimeLimitMs};
    std::mutex m_live_mutex;
    bool m_shut = false;
    std::set<QNetworkReply*> m_live;
};
