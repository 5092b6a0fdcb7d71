#pragma once

#include "update_box.h"
#include "version_update_ctrl.h"
#include "version_update_owner.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QWidget;
class UpdateProgressDlg;

/// The version update as the main window holds it: owns the controller and is its owner, showing the
/// boxes, the check dialog and the progress dialog on the window, and closing the window after a
/// successful update. Built after the faces; destroyed before the window.
///
/// Progress from the download worker is folded: only the latest text and value wait for the window's
/// thread, so a fast download never floods its event queue.
class UpdateFace : public QObject, public VersionUpdateOwner {
    Q_OBJECT
public:
    struct Setup {
        VersionUpdateControl::Params params;
        VersionUpdateControl::Self self;
        /// Only tests pass another key.
        QString public_key = builtInUpdateKey();
        /// Writes the settings file into a folder (VersionUpdateOwner::saveSettingsInto); none: the
        /// settings cannot be carried and an old version holding them is kept.
        std::function<bool(const QString& folder)> save_settings;
        /// Only tests pass one; none: the boxes are shown.
        update_box::Answerer answer_box;
        /// What the download's time limits are measured on; only tests pass one, none: the steady clock.
        VersionUpdate::Clock clock;
    };

    /// `launcher` (not owned) starts the new program, the old version's removal and the file manager.
    UpdateFace(QWidget& window, shell::ProcessLauncher& launcher, const Setup& setup);
    ~UpdateFace() override;

    VersionUpdateControl& controller() { return *m_ctrl; }
    /// The automatic check at start: says nothing unless a newer version exists.
    void startCheckVersion();
    /// Help > Check Update: the check dialog in `language`.
    void checkVersion(int language);

    /// The open progress dialog, if any (tests).
    UpdateProgressDlg* progressDialog() const;

    bool showUpdateBox(const UpdateBox& box) override;
    void showCheckDialog(int language) override;
    void showProgress(const QString& left_text) override;
    void closeMainWindow() override;
    bool saveSettingsInto(const QString& folder) override;
    void setProgressText(const QString& right_text) override;
    void setProgressView(qint64 size, qint64 count) override;
    void closeProgress() override;

private:
    void applyProgress();

    QWidget& m_window;
    std::function<bool(const QString&)> m_save_settings;
    update_box::Answerer m_answer_box;
    QPointer<UpdateProgressDlg> m_progress;

    std::mutex m_pending_mutex;
    bool m_posted = false;
    QString m_pending_text;
    qint64 m_pending_size = 0;
    qint64 m_pending_count = 0;
    bool m_pending_view = false;
    bool m_pending_text_set = false;

    std::unique_ptr<VersionUpdateControl> m_ctrl; ///< last: gone, with its workers, before the rest
};
