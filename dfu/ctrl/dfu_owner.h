#pragma once

#include <QtGlobal>

class Texts;

namespace dfu {
class LogControl;

/// What the download controller requires of the face that owns it. Every call comes from a download
/// worker thread while the owner is attached to that download; the face forwards what it shows through
/// queued signals and never blocks in these calls.
class DfuOwner {
public:
    virtual ~DfuOwner() = default;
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
