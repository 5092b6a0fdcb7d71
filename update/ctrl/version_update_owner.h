#pragma once

#include "update_texts.h"

#include <QString>
#include <QtGlobal>

/// What the update controller requires of its owner: the boxes and dialogs on the main window, and
/// closing it. The owner outlives the controller.
class VersionUpdateOwner {
public:
    virtual ~VersionUpdateOwner() = default;

    // User-interface thread.
    /// Shows `box` modally on the main window; true when its Yes (or OK) button closed it.
    virtual bool showUpdateBox(const UpdateBox& box) = 0;
    /// Opens a new check dialog in `language`; it runs its own check through the controller.
    virtual void showCheckDialog(int language) = 0;
    /// Opens the progress dialog with `left_text`, an empty right text and the bar at 0.
    virtual void showProgress(const QString& left_text) = 0;
    /// Closes the main window, which saves the settings and ends the program.
    virtual void closeMainWindow() = 0;
    /// Writes the settings file into `folder` now, as the window would on closing; false when it
    /// could not be written. Used when the working folder goes with the old version.
    virtual bool saveSettingsInto(const QString& folder) = 0;

    // Any thread: the download worker calls these after every chunk; forward them, queued.
    virtual void setProgressText(const QString& right_text) = 0;
    /// `count` bytes of `size` so far.
    virtual void setProgressView(qint64 size, qint64 count) = 0;
    virtual void closeProgress() = 0;
};
