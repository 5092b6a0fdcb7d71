#include "version_update_ctrl.h"

#include "self_update.h"
#include "update_rules.h"
#include "update_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

VersionUpdateControl::VersionUpdateControl(VersionUpdateOwner& owner, shell::ProcessLauncher& launcher,
                                           const Params& params, const Self& self, const QString& public_key,
                                           VersionUpdate::Clock clock, QObject* parent)
    : QObject(parent), m_owner(owner), m_launcher(launcher), m_worker_owner(&owner), m_self(self), m_key(public_key),
      m_client(std::move(clock)) {
    _setParam(params);
    connect(this, &VersionUpdateControl::checkResult, this, &VersionUpdateControl::onCheckResult);
    connect(this, &VersionUpdateControl::startDownloadRequested, this, &VersionUpdateControl::_setStartDownload);
    connect(this, &VersionUpdateControl::updateFinished, this, &VersionUpdateControl::_setUpdateOver);
    connect(this, &VersionUpdateControl::downloadFinished, this, &VersionUpdateControl::_setDownloadOver);
    connect(this, &VersionUpdateControl::checkViewRequested, this, [this] { m_owner.showCheckDialog(m_language); });
}

VersionUpdateControl::~VersionUpdateControl() {
    // Ends the exchanges at once instead of waiting out their time limit, then joins the workers.
    m_worker_owner.detach();
    m_client.shutdown();
    m_workers.shutdown();
}

void VersionUpdateControl::_setParam(const Params& params) {
    if (params.language)
        m_language = *params.language;
    if (params.name)
        m_name = *params.name;
    if (params.version)
        m_version = *params.version;
    if (params.url)
        m_client.setServerUrl(*params.url);
}

void VersionUpdateControl::setVersion(int version) {
    m_version = version;
}

QString VersionUpdateControl::versionName(int version) const {
    return m_name + QStringLiteral(" V") + m_client.getVersionStr(version);
}

QString VersionUpdateControl::getCurrentVersionName() const {
    return versionName(m_version);
}

QString VersionUpdateControl::getServerVersionName() const {
    return versionName(m_client.getVersion());
}

bool VersionUpdateControl::checkServerVersionHigh() const {
    return m_version < m_client.getVersion();
}

QString VersionUpdateControl::_getDownloadDir() const {
    const QString program_dir =
        m_self.program_path.isEmpty() ? QString() : QFileInfo(m_self.program_path).absolutePath();
    return update_rules::downloadDir(m_self.install_mode, QDir::currentPath(), program_dir);
}

void VersionUpdateControl::startCheckVersion(CheckCallback call_back) {
    const int running = m_version;
    QPointer<QObject> self(this);
    m_workers.start([this, self, running, call_back = std::move(call_back)](const work::StopToken& stop) {
        const bool ok = m_client.getServerVersion();
        const int comparison = !ok ? -1 : (running < m_client.getVersion() ? 1 : 0);
        if (stop.stopRequested())
            return;
        if (call_back) {
            try {
                call_back(ok, comparison);
            } catch (...) {
            }
            return;
        }
        work::deliverTo(self, [this, ok, comparison] { emit checkResult(ok, comparison); });
    });
}

void VersionUpdateControl::onCheckResult(bool ok, int comparison) {
    // Only a newer version is worth a word at start; an unreachable service says nothing. While a
    // download runs, the question would start a second one on the same file.
    if (!ok || comparison != 1 || m_downloading || m_self.package_managed)
        return;
    if (m_owner.showUpdateBox(UpdateTexts::box('A', m_language, m_client.getVersionStr())))
        setStartDownload(true);
}

void VersionUpdateControl::startCheckView() {
    emit checkViewRequested();
}

void VersionUpdateControl::setStartDownload(bool update) {
    emit startDownloadRequested(update);
}

void VersionUpdateControl::_setStartDownload(bool update) {
    if (m_downloading || m_self.package_managed)
        return;
    m_owner.showProgress(
        UpdateTexts::text(update ? UpdateTexts::DownloadUpdates : UpdateTexts::DownloadOnly, m_language));
    startDownload(update);
}

void VersionUpdateControl::startDownload(bool update) {
    if (m_downloading || m_self.package_managed)
        return;
    m_downloading = true;
    const Job job{update, m_self.install_mode, _getDownloadDir(), m_name, m_version, m_key, m_self.install_marker};
    work::runThen(
        m_workers, this, [this, job](const work::StopToken& stop) { return _download(job, stop); },
        [this, update](const Outcome& outcome) { onDownloadDone(update, outcome); });
}

void VersionUpdateControl::_setDownloadProgressView(qint64 size, qint64 count) {
    m_worker_owner.with([&](VersionUpdateOwner& owner) {
        owner.setProgressText(update_rules::sizeText(count));
        owner.setProgressView(size, count);
    });
}

VersionUpdateControl::Outcome VersionUpdateControl::_download(const Job& job, const work::StopToken& stop) {
    Outcome out;
    const VersionUpdate::Offer offer = m_client.offer();
    out.version = offer.version;
    const auto finish = [&](int result) {
        out.result = result;
        // Only the hidden file this download made is ever deleted here.
        if (result == ResultFailed || (result == ResultSuccess && job.update))
            m_client.deleteDownloadFile();
        m_worker_owner.with([](VersionUpdateOwner& owner) { owner.closeProgress(); });
        return out;
    };
    const auto progress = [this](qint64 size, qint64 count) { _setDownloadProgressView(size, count); };
    VersionUpdate::DownloadError error;
    const auto failed = [&] {
        if (error.kind == VersionUpdate::Failure::TimeLimit) {
            out.reason = UpdateTexts::TimeLimit;
            out.limit_ms = error.limit_ms;
        }
        return finish(ResultFailed);
    };
    // One overall limit for the package and its signature: the progress dialog has no button, so a
    // signature that trickles must not keep it open once the package's limit has run out.
    VersionUpdate::Deadline deadline;
    if (offer.fileurl.isEmpty() || !m_client.download(offer, job.dir, progress, &error, &deadline))
        return failed();
    const std::optional<QByteArray> signature = m_client.fetchSignature(offer, deadline, &error);
    if (!signature && error.kind == VersionUpdate::Failure::TimeLimit)
        return failed();
    int result = ResultSuccess;
    {
        UpdatePackage package(m_client.getDownloadFile());
        const UpdatePackage::Expectation expect{job.name, offer.version, job.update ? job.running_version : -1,
                                                self_update::osName()};
        out.check =
            signature ? package.verify(*signature, job.key, expect, stop) : UpdatePackage::Check::BadSignatureFile;
        if (out.check == UpdatePackage::Check::Ok && job.update)
            result = _install(job, package, job.name + QStringLiteral(" V") + m_client.getVersionStr(offer.version),
                              out, stop);
    }
    // The package is closed now, so it can be deleted on every system.
    if (out.check != UpdatePackage::Check::Ok)
        return finish(ResultFailed);
    return finish(result);
}

int VersionUpdateControl::_install(const Job& job, UpdatePackage& package, const QString& version_name, Outcome& out,
                                   const work::StopToken& stop) {
    QString folder = job.dir;
    if (job.mode == update_rules::ModeInstallFolder) {
        // The successor of an installation folder is a folder of its own beside it: unpacked into the
        // parent, its top-level program could collide with the old folder's name.
        const QDir parent(job.dir);
        const QString name = update_rules::freeName(version_name, [&](const QString& candidate) {
            const QFileInfo there(parent.filePath(candidate));
            return there.exists() || there.isSymLink();
        });
        folder = parent.filePath(name);
        if (!parent.mkdir(name))
            return ResultNotUnpacked;
    }
    const UpdatePackage::Unpacked unpacked = _unzipFile(package, job.name, stop, folder);
    if (unpacked.result != UpdatePackage::Unzip::Ok)
        return ResultNotUnpacked;
    out.written = unpacked.written;
    out.folder = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    if (unpacked.program.isEmpty()) {
        // Another system's program only: counting this as done would close the window, start nothing
        // and offer to remove the one program that works here.
        out.reason = UpdateTexts::NoProgram;
        return ResultFailed;
    }
    out.program = unpacked.program;
    if (job.mode == update_rules::ModeInstallFolder && !job.marker.isEmpty()) {
        QFile marker(QDir(out.folder).filePath(job.marker));
        if (!marker.exists() && marker.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            marker.close();
    }
    return ResultSuccess;
}

void VersionUpdateControl::onDownloadDone(bool update, const Outcome& outcome) {
    m_downloading = false;
    m_outcome_version = outcome.version;
    m_unpack_dir = outcome.folder;
    m_written = outcome.written;
    m_reason = outcome.reason;
    m_limit_ms = outcome.limit_ms;
    if (outcome.result == ResultSuccess && update)
        m_exe_path = outcome.program;
    if (update)
        emit updateFinished(outcome.result);
    else
        emit downloadFinished(outcome.result);
}

UpdatePackage::Unpacked VersionUpdateControl::_unzipFile(UpdatePackage& package, const QString& program_name,
                                                         const work::StopToken& stop, const QString& folder) {
    return package.unzip(folder, program_name, UpdatePackage::Limits(), stop);
}

bool VersionUpdateControl::runUpdateVersion() {
    return startNewProgram(QString());
}

bool VersionUpdateControl::startNewProgram(const QString& working_dir) {
    if (m_exe_path.isEmpty() || !QFileInfo(m_exe_path).isFile())
        return false;
    return self_update::startProgram(m_launcher, m_exe_path, working_dir);
}

namespace {
/// Whether `path` is `root` or lies below it (both canonical).
bool within(const QString& path, const QString& root) {
    return !path.isEmpty() && !root.isEmpty() &&
           (path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')));
}
} // namespace

void VersionUpdateControl::_setUpdateOver(int result) {
    if (result == ResultSuccess) {
        bool remove = false;
        if (_checkSelf() != update_rules::ModeDevelopment)
            remove = m_owner.showUpdateBox(UpdateTexts::box('D', m_language));
        else
            m_owner.showUpdateBox(UpdateTexts::box('C', m_language));
        const auto target = remove ? removalTarget() : std::nullopt;
        bool remove_old = target.has_value();
        QString working_dir;
        if (target && within(QDir::current().canonicalPath(), QFileInfo(target->first).canonicalFilePath())) {
            // The working folder goes with the old version: its settings go to the new program's folder
            // and the new program works there. Settings that cannot be written there keep the old one.
            const QString new_dir = QFileInfo(m_exe_path).absolutePath();
            if (m_owner.saveSettingsInto(new_dir))
                working_dir = new_dir;
            else
                remove_old = false;
        }
        // A new version that did not start keeps the old one too.
        if (startNewProgram(working_dir) && remove_old)
            _deleteSelf();
        m_owner.closeMainWindow();
    } else if (result == ResultNotUnpacked) {
        // The archive stays for the user under its package name, beside any file of that name.
        m_client.renameDownloadFile(m_client.packageName());
        m_owner.showUpdateBox(UpdateTexts::box('E', m_language));
        if (m_owner.showUpdateBox(UpdateTexts::box('G', m_language)))
            m_client.openDownloadFileDir(m_launcher);
    } else {
        m_owner.showUpdateBox(UpdateTexts::failedBox(m_language, m_reason, m_limit_ms));
        m_client.deleteDownloadFile();
    }
}

void VersionUpdateControl::_setDownloadOver(int result) {
    if (result == ResultSuccess) {
        m_owner.showUpdateBox(UpdateTexts::box('B', m_language));
        // A name that cannot be taken (a file held open elsewhere) leaves the download under its own.
        m_client.renameDownloadFile(update_rules::downloadOnlyName(versionName(m_outcome_version), _checkSelf()));
        if (m_owner.showUpdateBox(UpdateTexts::box('G', m_language)))
            m_client.openDownloadFileDir(m_launcher);
    } else {
        m_owner.showUpdateBox(UpdateTexts::failedBox(m_language, m_reason, m_limit_ms));
        m_client.deleteDownloadFile();
    }
}

std::optional<std::pair<QString, bool>> VersionUpdateControl::removalTarget() const {
    const int mode = _checkSelf();
    if (m_self.package_managed)
        return std::nullopt;
    if (mode != update_rules::ModeSingleExecutable && mode != update_rules::ModeInstallFolder)
        return std::nullopt;
    const QFileInfo program(m_self.program_path);
    if (m_self.program_path.isEmpty() || !program.isFile())
        return std::nullopt;
    const bool folder = mode == update_rules::ModeInstallFolder;
    const QString target = folder ? program.absolutePath() : program.absoluteFilePath();
    // Never remove the new version with the old one: a package may unpack into the old folder.
    const QString canonical = QFileInfo(target).canonicalFilePath();
    QStringList kept_paths = m_written;
    kept_paths << m_exe_path << m_unpack_dir;
    for (const QString& kept : kept_paths) {
        if (kept.isEmpty())
            continue;
        const QString c = QFileInfo(kept).canonicalFilePath();
        if (c == canonical || (folder && within(c, canonical)))
            return std::nullopt;
    }
    return std::make_pair(target, folder);
}

bool VersionUpdateControl::_deleteSelf() {
    const auto target = removalTarget();
    if (!target)
        return false;
    return self_update::scheduleRemoval(m_launcher, target->first,
                                        target->second ? removal_script::Folder : removal_script::File,
                                        QCoreApplication::applicationPid());
}
