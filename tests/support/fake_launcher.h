#pragma once

// A launcher that records every start instead of running anything, and a scope for the working folder.

#include "process_launcher.h"

#include <QDir>
#include <QList>
#include <QMap>
#include <QStringList>
#include <optional>

struct Call {
    bool detached = false;
    QString program;
    QStringList args;
    QString working_dir; ///< empty: the caller's working folder
};

/// Records every start and answers from a table: programs missing from `startable` cannot be started;
/// `exit_codes` gives what run() reports for the others (0 when absent).
class FakeLauncher : public shell::ProcessLauncher {
public:
    QList<Call> calls;
    QStringList startable{QStringLiteral("xdg-open"), QStringLiteral("gio"), QStringLiteral("dbus-send"),
                          QStringLiteral("touch"), QStringLiteral("prog")};
    QMap<QString, int> exit_codes;

    bool startDetached(const QString& program, const QStringList& args,
                       const QString& working_dir = QString()) override {
        calls.append({true, program, args, working_dir});
        return startable.contains(program);
    }
    std::optional<int> run(const QString& program, const QStringList& args) override {
        calls.append({false, program, args, QString()});
        if (!startable.contains(program))
            return std::nullopt;
        return exit_codes.value(program, 0);
    }
};

/// Moves into `cwd` (none: stays) and back to the old working folder whatever the test outcome.
class WorkingDirScope {
public:
    explicit WorkingDirScope(const QString& cwd = QString()) : m_old_cwd(QDir::currentPath()) {
        if (!cwd.isEmpty())
            QDir::setCurrent(cwd);
    }
    ~WorkingDirScope() { QDir::setCurrent(m_old_cwd); }
    WorkingDirScope(const WorkingDirScope&) = delete;
    WorkingDirScope& operator=(const WorkingDirScope&) = delete;

private:
    QString m_old_cwd;
};
