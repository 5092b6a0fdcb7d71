#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace shell {

/// Starts child processes. Every program gets its arguments as a list, never through a shell, so a
/// path holding blanks, quotes, ';' or '&' stays one argument. Whoever starts programs is handed a
/// launcher, so tests can pass their own and see exactly what would run.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    /// Starts `program` and returns at once; false when it could not be started (e.g. not installed).
    /// `working_dir` empty: the child runs in this process's working folder.
    virtual bool startDetached(const QString& program, const QStringList& args,
                               const QString& working_dir = QString()) = 0;
    /// Starts `program` without a window and waits until it ends: its exit code (-1 when it crashed),
    /// or nothing when it could not be started.
    virtual std::optional<int> run(const QString& program, const QStringList& args) = 0;
};

/// The real launcher (QProcess); the program makes one at start-up and hands it on.
class QtProcessLauncher : public ProcessLauncher {
public:
    bool startDetached(const QString& program, const QStringList& args,
                       const QString& working_dir = QString()) override;
    std::optional<int> run(const QString& program, const QStringList& args) override;
};

} // namespace shell
