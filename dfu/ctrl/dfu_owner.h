#pragma once

#include <QString>
#include <QtGlobal>

class Texts;

namespace dfu {
class LogControl;

/// Where the download log puts its lines: the face's log view.
class DfuLogView {
public:
    virtual ~DfuLogView() = default;
    /// One line of rich text to append; with `clear` the view is emptied first. May be called from the
    /// download worker: forward it to the user-interface thread (queued).
    virtual void setLogView(const QString& text, bool clear = false) = 0;
};

/// What the download controller requires of the face that owns it. Every call comes from the download
/// worker thread; the face forwards each through a queued signal and never calls back into the
/// controller from inside these calls.
class DfuOwner : public DfuLogView {
public:
    /// Progress `position` of `total`; both omitted: back to 0.
    virtual void setProgressView(qint64 total = 100, qint64 position = 0) = 0;
    /// 0 failed, 1 succeeded, 2 stopped by the user.
    virtual void setResult(int result) = 0;
    /// The face's download log.
    virtual LogControl& log_ctrl() = 0;
    /// The texts of the log lines, in the current language.
    virtual const Texts& texts() const = 0;
};

enum DfuResult : int { ResultFail = 0, ResultSuccess = 1, ResultStopped = 2 };
enum DfuMode : int { ModeDownload = 0, ModeDownloadVerify = 1 };

} // namespace dfu
