/*
 * Implements the controller's owner on the main window: it builds the controller, shows the boxes
 * and dialogs, and relays worker progress. Progress calls from any thread store only the latest
 * text and value under a mutex and post at most one queued applyProgress, which takes and clears
 * them and applies them to the progress dialog if one is still open. closeProgress is queued
 * behind that call, and destruction resets the controller first so its workers are joined before
 * the dialog goes.
 */
#include "update_face.h"

#include "update_box.h"
#include "update_progress.h"
#include "version_update_dlg.h"

#include <QMetaObject>
#include <QWidget>

UpdateFace::UpdateFace(QWidget& window, shell::ProcessLauncher& launcher, const Setup& setup)
    : m_window(window), m_save_settings(setup.save_settings), m_answer_box(setup.answer_box) {
    m_ctrl = std::make_unique<VersionUpdateControl>(*this, launcher, setup.params, setup.self, setup.public_key,
                                                    setup.clock);
}

UpdateFace::~UpdateFace() {
    // The workers may still call in; they are joined here, while everything they reach exists.
    m_ctrl.reset();
    // m_progress is a QPointer, so it is null once the dialog has deleted itself on closing; only
    // a dialog still open is deleted here.
    if (m_progress)
        delete m_progress.data();
}

UpdateProgressDlg* UpdateFace::progressDialog() const {
    return m_progress;
}

void UpdateFace::startCheckVersion() {
    m_ctrl->startCheckVersion();
}

void UpdateFace::checkVersion(int language) {
    // Only the language is replaced; the held name, version and url stay.
    m_ctrl->_setParam(VersionUpdateControl::Params{language, {}, {}, {}});
    m_ctrl->startCheckView();
}

bool UpdateFace::showUpdateBox(const UpdateBox& box) {
    return update_box::exec(box, &m_window, m_answer_box);
}

void UpdateFace::showCheckDialog(int language) {
    auto* dlg = new VersionUpdateDlg(&m_window, *m_ctrl, language);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show();
}

void UpdateFace::showProgress(const QString& left_text) {
    // A dialog still open from an earlier download is told to exit before the new one takes its
    // place in m_progress.
    if (m_progress)
        m_progress->setExit();
    {
        // Values left over from the earlier run are dropped so they never reach the new dialog;
        // m_posted stays set if a call is still queued, and that call clears it.
        std::lock_guard<std::mutex> lock(m_pending_mutex);
        m_pending_view = false;
        m_pending_text_set = false;
    }
    m_progress = new UpdateProgressDlg(&m_window);
    m_progress->setAttribute(Qt::WA_DeleteOnClose);
    m_progress->show(left_text, QString(), 0);
}

void UpdateFace::closeMainWindow() {
    m_window.close();
}

bool UpdateFace::saveSettingsInto(const QString& folder) {
    // With no save function this returns false, so settings that cannot be carried keep the old
    // version.
    return m_save_settings && m_save_settings(folder);
}

void UpdateFace::setProgressText(const QString& right_text) {
    {
        std::lock_guard<std::mutex> lock(m_pending_mutex);
        m_pending_text = right_text;
        m_pending_text_set = true;
        // An applyProgress is already queued and will read this value, so no second post is made:
        // a hundred chunks arriving before the window's thread runs give one update with the last
        // text.
        if (m_posted)
            return;
        m_posted = true;
    }
    QMetaObject::invokeMethod(this, &UpdateFace::applyProgress, Qt::QueuedConnection);
}

void UpdateFace::setProgressView(qint64 size, qint64 count) {
    {
        std::lock_guard<std::mutex> lock(m_pending_mutex);
        m_pending_size = size;
        m_pending_count = count;
        m_pending_view = true;
        if (m_posted)
            return;
        m_posted = true;
    }
    QMetaObject::invokeMethod(this, &UpdateFace::applyProgress, Qt::QueuedConnection);
}

void UpdateFace::applyProgress() {
    QString text;
    qint64 size = 0;
    qint64 count = 0;
    bool has_text = false;
    bool has_view = false;
    {
        std::lock_guard<std::mutex> lock(m_pending_mutex);
        // Cleared under the lock before the values are read, so a value set after this point posts
        // a fresh call.
        m_posted = false;
        text = m_pending_text;
        size = m_pending_size;
        count = m_pending_count;
        has_text = m_pending_text_set;
        has_view = m_pending_view;
        m_pending_text_set = false;
        m_pending_view = false;
    }
    // Pending values are consumed even with no dialog open, so they do not carry over to the next
    // dialog.
    if (!m_progress)
        return;
    if (has_text)
        m_progress->setRightMegView(text);
    if (has_view)
        m_progress->setProgressView(size, count);
}

void UpdateFace::closeProgress() {
    // Queued behind any progress still waiting, so the dialog closes after its last value.
    QMetaObject::invokeMethod(
        this,
        [this] {
            applyProgress();
            if (m_progress)
                m_progress->setExit();
        },
        Qt::QueuedConnection);
}
