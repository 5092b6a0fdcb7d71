#include "version_update_ctrl.h"

#include "self_update.h"
#include "update_rules.h"
#include "update_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

VersionUpdateControl::VersionUpdateControl(VersionUpdateOwner& owner, const Params& params, const Self& self,
                                           const QString& public_key, QObject* parent)
    : QObject(parent), m_owner(owner), m_worker_owner(&owner), m_self(self), m_key(public_key) {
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
    return update_rules::downloadDir(m_self.install_mode, QDir::currentPath());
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
    const Job job{update, _getDownloadDir(), m_name, m_version, m_key};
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
        m_worker_owner.with([](VersionUpdateOwner& owner) { owner.closeProgress(); });
        return out;
    };
    const auto progress = [this](qint64 size, qint64 count) { _setDownloadProgressView(size, count); };
    if (offer.fileurl.isEmpty() || !m_client.download(offer, job.dir, progress)) {
        m_client.deleteDownloadFile();
        return finish(ResultFailed);
    }
    const QString archive = m_client.getDownloadFile();
    const std::optional<QByteArray> signature = m_client.fetchSignature(offer);
    {
        UpdatePackage package(archive);
        const UpdatePackage::Expectation expect{job.name, offer.version, job.update ? job.running_version : -1};
        out.check =
            signature ? package.verify(*signature, job.key, expect, stop) : UpdatePackage::Check::BadSignatureFile;
        if (out.check == UpdatePackage::Check::Ok && job.update) {
            const UpdatePackage::Unpacked unpacked = _unzipFile(package, job.name, stop);
            if (unpacked.result != UpdatePackage::Unzip::Ok)
                return finish(ResultNotUnpacked);
            out.program = unpacked.program;
            out.written = unpacked.written;
            out.folder = QFileInfo(archive).absolutePath();
        }
    }
    // The package is closed now, so it can be deleted on every system.
    if (out.check != UpdatePackage::Check::Ok) {
        m_client.deleteDownloadFile();
        return finish(ResultFailed);
    }
    if (job.update)
        m_client.deleteDownloadFile();
    return finish(ResultSuccess);
}

void VersionUpdateControl::onDownloadDone(bool update, const Outcome& outcome) {
    m_downloading = false;
    m_outcome_version = outcome.version;
    m_unpack_dir = outcome.folder;
    m_written = outcome.written;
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
    if (m_exe_path.isEmpty() || !QFileInfo(m_exe_path).isFile())
        return false;
    return self_update::startProgram(m_exe_path);
}

void VersionUpdateControl::_setUpdateOver(int result) {
    if (result == ResultSuccess) {
        if (_checkSelf() != update_rules::ModeDevelopment) {
            if (m_owner.showUpdateBox(UpdateTexts::box('D', m_language)))
                _deleteSelf();
        } else {
            m_owner.showUpdateBox(UpdateTexts::box('C', m_language));
        }
        runUpdateVersion();
        m_owner.closeMainWindow();
    } else if (result == ResultNotUnpacked) {
        m_owner.showUpdateBox(UpdateTexts::box('E', m_language));
        if (m_owner.showUpdateBox(UpdateTexts::box('G', m_language)))
            m_client.openDownloadFileDir();
    } else {
        m_owner.showUpdateBox(UpdateTexts::box('F', m_language));
        m_client.deleteDownloadFile();
    }
}

void VersionUpdateControl::_setDownloadOver(int result) {
    if (result == ResultSuccess) {
        m_owner.showUpdateBox(UpdateTexts::box('B', m_language));
        // A name that cannot be taken (a file held open elsewhere) leaves the download under its own.
        m_client.renameDownloadFile(update_rules::downloadOnlyName(versionName(m_outcome_version), _checkSelf()));
        if (m_owner.showUpdateBox(UpdateTexts::box('G', m_language)))
            m_client.openDownloadFileDir();
    } else {
        m_owner.showUpdateBox(UpdateTexts::box('F', m_language));
        m_client.deleteDownloadFile();
    }
}

bool VersionUpdateControl::_deleteSelf() {
    const int mode = _checkSelf();
    if (m_self.package_managed)
        return false;
    if (mode != update_rules::ModeSingleExecutable && mode != update_rules::ModeInstallFolder)
        return false;
    const QFileInfo program(m_self.program_path);
    if (m_self.program_path.isEmpty() || !program.isFile())
        return false;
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
        if (c == canonical || (folder && c.startsWith(canonical + QLatin1Char('/'))))
            return false;
    }
    return self_update::scheduleRemoval(target, folder ? removal_script::Folder : removal_script::File,
                                        QCoreApplication::applicationPid());
}
