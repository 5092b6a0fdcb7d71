/*
 * Shows the update-check dialog: first the current version and a checking message, then the
 * outcome of an asynchronous version check run by VersionUpdateControl. show starts the check with
 * a callback that may run on the check thread. That callback reads the server version and hands
 * checkDone back to the dialog through work::deliverTo. onCheckDone then updates the labels and
 * buttons on the dialog's thread. The Download and Update buttons start disabled, and each calls
 * the controller's _setStartDownload.
 */
#include "version_update_dlg.h"

#include "update_texts.h"
#include "version_update_ctrl.h"
#include "worker_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// The controller is held by reference and must outlive the dialog; `language` selects every label
// and button text once, here.
VersionUpdateDlg::VersionUpdateDlg(QWidget* parent, VersionUpdateControl& controller, int language)
    : QDialog(parent), m_ctrl(controller), m_language(language) {
    setFixedSize(400, 120);
    setWindowTitle(UpdateTexts::text(UpdateTexts::CheckTitle, language));
    const QFont font(QStringLiteral("Times New Roman"), 10);

    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setFont(font);
    m_message->setTextFormat(Qt::RichText);
    m_version = new QLabel(this);
    m_version->setFont(font);
    m_version->setTextFormat(Qt::RichText);
    m_version->setFrameShape(QFrame::StyledPanel);
    m_version->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_version->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(m_message);
    layout->addWidget(m_version);

    auto* row = new QHBoxLayout();
    row->addStretch();
    m_download = new QPushButton(UpdateTexts::text(UpdateTexts::DownloadButton, language), this);
    m_update = new QPushButton(UpdateTexts::text(UpdateTexts::UpdateButton, language), this);
    m_cancel = new QPushButton(UpdateTexts::text(UpdateTexts::CancelButton, language), this);
    // Both buttons stay disabled until a successful check enables them in onCheckDone.
    m_download->setEnabled(false);
    m_update->setEnabled(false);
    row->addWidget(m_download);
    row->addWidget(m_update);
    row->addWidget(m_cancel);
    layout->addLayout(row);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::close);
    // The two buttons differ only in the flag they hand to _setStartDownload: false for Download,
    // true for Update.
    connect(m_download, &QPushButton::clicked, this, [this] { m_ctrl._setStartDownload(false); });
    connect(m_update, &QPushButton::clicked, this, [this] { m_ctrl._setStartDownload(true); });
    connect(this, &VersionUpdateDlg::checkDone, this, &VersionUpdateDlg::onCheckDone);
}

void VersionUpdateDlg::show() {
    setWindowModality(Qt::ApplicationModal);
    QDialog::show();
    // The labels are filled after QDialog::show and before the check starts, so the checking
    // message is visible while the service is asked.
    m_version->setText(UpdateTexts::versionLabel(m_language, m_ctrl.getCurrentVersionName()));
    m_message->setText(UpdateTexts::text(UpdateTexts::CheckingMessage, m_language));
    // The dialog may be closed before the service answers: the result then goes nowhere.
    const QPointer<QObject> self(this);
    // The callback reaches the controller through this pointer rather than through the dialog's
    // member, since the dialog may be gone when the callback runs.
    VersionUpdateControl* ctrl = &m_ctrl;
    m_ctrl.startCheckVersion([self, ctrl, this](bool ok, int) {
        // The server version is read on the callback's thread, before the hand-off; a failed check
        // passes an empty string. The callback's int argument is ignored.
        const QString version = ok ? ctrl->update().getVersionStr() : QString();
        work::deliverTo(self, [this, ok, version] { emit checkDone(ok, version); });
    });
}

// The version argument is unused: the server's name is taken from the controller instead. A
// failure shows the error text and disables both buttons, leaving the version label as show set
// it.
void VersionUpdateDlg::onCheckDone(bool ok, const QString&) {
    if (!ok) {
        m_message->setText(UpdateTexts::text(UpdateTexts::ErrorMessage, m_language));
        m_download->setEnabled(false);
        m_update->setEnabled(false);
        return;
    }
    m_version->setText(
        UpdateTexts::versionLabel(m_language, m_ctrl.getCurrentVersionName(), m_ctrl.getServerVersionName()));
    // For a package-managed install only the message changes; both buttons keep whatever enabled
    // state they already had.
    if (m_ctrl.packageManaged()) {
        // The package manager owns the program's files: it, not this dialog, brings the new version.
        m_message->setText(UpdateTexts::text(UpdateTexts::PackageManaged, m_language));
        return;
    }
    m_message->clear();
    m_download->setEnabled(true);
    // Download is offered after any successful check; Update is enabled only when
    // checkServerVersionHigh returns true.
    m_update->setEnabled(m_ctrl.checkServerVersionHigh());
}

QString VersionUpdateDlg::messageText() const {
    return m_message->text();
}
QString VersionUpdateDlg::versionText() const {
    return m_version->text();
}
