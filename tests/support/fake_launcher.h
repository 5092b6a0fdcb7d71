#pragma once

// A launcher that records every start instead of running anything, and a scope that installs it.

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

/// Scoped launcher and working folder, restored whatever the test outcome.
class LauncherScope {
public:
    explicit LauncherScope(shell::ProcessLauncher* l, const QString& cwd = QString()) : m_old_cwd(QDir::currentPath()) {
        shell::setLauncher(l);
        if (!cwd.isEmpty())
            QDir::setCurrent(cwd);
    }
    ~LauncherScope() {
        shell::setLauncher(nullptr);
        QDir::setCurrent(m_old_cwd);
    }

private:
    QString m_old_cwd;
};
