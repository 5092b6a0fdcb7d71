#pragma once

#include "update_key.h"
#include "update_package.h"
#include "version_update.h"
#include "version_update_owner.h"
#include "worker_kit.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

/// Keeps the program up to date from the version service.
///
/// The check at start (startCheckVersion without callback) asks the service on a worker and, only when
/// a newer version exists, offers the update (box A). The check dialog runs its own check with a
/// callback. A download or update runs on a worker behind the progress dialog: download into a hidden
/// file of its own in the download folder, fetch the package's signature (package URL + ".minisig"),
/// check it against the public key built into the program, the version the service offered and this
/// system (see UpdatePackage), then, for an update, unpack it: into the download folder, or for an
/// installation folder into a new folder beside it named after the new version. A package that fails
/// any check is deleted at once and gives result 0: nothing of it is unpacked or started. A download
/// only is checked the same way, without the newer-version rule, so a file the user keeps is one the
/// maker issued. Only files this controller wrote are ever deleted; a kept file takes a free name
/// rather than replace one it did not write. The package and its signature share one overall time
/// limit (VersionUpdate::Deadline); when it runs out in either, the download fails with that reason.
///
/// In a package-managed installation the check at start says nothing and no download starts: the
/// package manager owns the program's files and brings its updates.
///
/// Results: 1 success (update: downloaded, checked and unpacked with a program for this system at its
/// top level), 2 downloaded and checked but not unpacked, 0 failed (also a package without a program
/// for this system: nothing is started or removed then, and the window stays). After a successful
/// update the new program is started and the main window closed; if the user agrees (installation
/// modes 1 and 2) the old version is removed once the program has ended, but never when the new program
/// did not start or lies inside what would be removed. When the working folder goes with the old
/// version, the settings file is written into the new program's folder first and the new program
/// starts there; otherwise it starts in the working folder.
///
/// Threads: every public operation belongs to the user-interface thread, except that a check callback
/// runs on the check thread. Workers reach the owner only through its any-thread calls and hand their
/// results back queued. One download at a time: a request while one runs is ignored. Destroying the
/// controller ends every exchange at once and joins the workers; after that nothing reaches the owner.
class VersionUpdateControl : public QObject {
    Q_OBJECT
public:
    /// Comparison of a check: -1 failed, 0 the server's version is not newer, 1 it is newer.
    using CheckCallback = std::function<void(bool ok, int comparison)>;
    enum Result : int { ResultFailed = 0, ResultSuccess = 1, ResultNotUnpacked = 2 };

    /// Each value given replaces the held one; the url goes to the client.
    struct Params {
        std::optional<int> language;
        std::optional<QString> name;
        std::optional<int> version;
        std::optional<QString> url;
    };
    /// What the program knows of itself: its installation mode (Function::checkSelfMode) and its
    /// executable's path (what removing the old version removes, or the folder holding it).
    struct Self {
        int install_mode = 0;
        QString program_path;
        /// Installed by a package manager, which owns the program's files: no download, unpacking or
        /// removal then, and the check says where updates come from.
        bool package_managed = false;
        /// The file that marks an installation folder (Function::installMarkerName()): written into the
        /// new folder an installation folder's update makes, so the successor is one too. Empty: none.
        QString install_marker;
    };

    /// New programs, the old version's removal and the file manager are started through `launcher`
    /// (not owned; it outlives this). `public_key` is the minisign public key packages must be signed
    /// with, `clock` what the client's time limits are measured on (null: the steady clock); only tests
    /// pass others.
    VersionUpdateControl(VersionUpdateOwner& owner, shell::ProcessLauncher& launcher, const Params& params,
                         const Self& self, const QString& public_key = builtInUpdateKey(),
                         VersionUpdate::Clock clock = {}, QObject* parent = nullptr);
    ~VersionUpdateControl() override;

    void _setParam(const Params& params);
    void setVersion(int version);
    int language() const { return m_language; }
    QString name() const { return m_name; }
    int version() const { return m_version; }

    /// Tool name + " V" + the version text of the program's number.
    QString getCurrentVersionName() const;
    /// Tool name + " V" + the version text of the server's number.
    QString getServerVersionName() const;
    bool checkServerVersionHigh() const;

    void startCheckVersion(CheckCallback call_back = CheckCallback());
    /// Opens the check dialog (through the owner) in the held language.
    void startCheckView();
    void setStartDownload(bool update = true);
    /// Opens the progress dialog and starts the download.
    void _setStartDownload(bool update);
    void startDownload(bool update = true);
    bool isDownloading() const { return m_downloading; }

    QString getExePath() const { return m_exe_path; }
    void clearExePath() { m_exe_path.clear(); }
    /// Starts the new program, in the working folder, when its path names an existing file.
    bool runUpdateVersion();

    /// The service client, shared by every check and download.
    VersionUpdate& update() { return m_client; }
    const VersionUpdate& update() const { return m_client; }

    int _checkSelf() const { return m_self.install_mode; }
    bool packageManaged() const { return m_self.package_managed; }
    /// The working folder for a single executable, the parent of the program's folder for an
    /// installation folder, the working folder's parent for a development run.
    QString _getDownloadDir() const;

signals:
    void checkResult(bool ok, int comparison);
    void startDownloadRequested(bool update);
    void downloadFinished(int result);
    void updateFinished(int result);
    void checkViewRequested();

private:
    /// What a download worker hands back.
    struct Outcome {
        int result = ResultFailed;
        int version = 0;
        QString program;
        QString folder;
        QStringList written;
        UpdatePackage::Check check = UpdatePackage::Check::Ok;
        UpdateTexts::Reason reason = UpdateTexts::NoReason;
        qint64 limit_ms = 0;
    };
    /// What a download worker needs, copied when it starts.
    struct Job {
        bool update = true;
        int mode = 0;
        QString dir;
        QString name;
        int running_version = 0;
        QString key;
        QString marker;
    };

    Outcome _download(const Job& job, const work::StopToken& stop);
    /// Unpacks the checked package for an update: the new program, or why there is none.
    int _install(const Job& job, UpdatePackage& package, const QString& version_name, Outcome& out,
                 const work::StopToken& stop);
    /// Unpacks a package whose signature was checked into `folder` (empty: the package's own folder).
    static UpdatePackage::Unpacked _unzipFile(UpdatePackage& package, const QString& program_name,
                                              const work::StopToken& stop, const QString& folder = QString());
    void _setDownloadProgressView(qint64 size, qint64 count);
    void onCheckResult(bool ok, int comparison);
    void onDownloadDone(bool update, const Outcome& outcome);
    void _setUpdateOver(int result);
    void _setDownloadOver(int result);
    /// Schedules the old version's removal; false when nothing was scheduled.
    bool _deleteSelf();
    /// What removing the old version would remove: its program file or folder, and whether a folder.
    /// Nothing when the mode has none or it would take the new version with it.
    std::optional<std::pair<QString, bool>> removalTarget() const;
    bool startNewProgram(const QString& working_dir);
    QString versionName(int version) const;

    VersionUpdateOwner& m_owner;
    shell::ProcessLauncher& m_launcher;
    work::Guarded<VersionUpdateOwner> m_worker_owner;
    const Self m_self;
    const QString m_key;
    int m_language = 0;
    QString m_name;
    int m_version = 0;
    VersionUpdate m_client;
    QString m_exe_path;
    QString m_unpack_dir;
    QStringList m_written; ///< what the last update unpacked
    int m_outcome_version = 0;
    UpdateTexts::Reason m_reason = UpdateTexts::NoReason; ///< why the last download or update failed
    qint64 m_limit_ms = 0;
    bool m_downloading = false;
    work::WorkerGroup m_workers; ///< last: stopped and joined before anything above goes
};
