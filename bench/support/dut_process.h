#pragma once

// The command line run as a process against its simulated device under test, for the RF benchmarks.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace bench {

/// Starts `vemo52x ARGS --simulate --json --port DUT` in `dir` (its device locks, the device's port link), the
/// simulated receiver's loss-free peer sending `rate` packets a second.
inline void startOnSimulatedDut(QProcess& p, const QTemporaryDir& dir, double rate, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("VEMO52X_SIM_DUT_LINK"), dir.filePath(QStringLiteral("dut")));
    env.insert(QStringLiteral("VEMO52X_SIM_BOOT_LOADERS"), QStringLiteral("0"));
    env.insert(QStringLiteral("VEMO52X_SIM_RX"), QStringLiteral("%1,0").arg(rate, 0, 'f', 3));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vemo52x"),
            args + QStringList{QStringLiteral("--simulate"), QStringLiteral("--json"), QStringLiteral("--port"),
                               dir.filePath(QStringLiteral("dut"))});
}

} // namespace bench
