// A device node the user may not open is reported as such (so the program can name the fix), not as
// a device that is missing or busy. The opens run in a probe process as an unprivileged user: as root
// the probe drops to "nobody", because root may open any node.

#include "pty_peer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;

struct Probe {
    bool ran = false;
    bool opened = false;
    bool denied = false;
    QString error;
    QString output;
};
} // namespace

class TstDeviceAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reasons_data();
    void reasons();
    void commandLineNamesNodeAndFix();

private:
    Probe probe(const QString& kind, const QString& node);
    /// Starts `program` with `args` as the unprivileged user.
    void startUnprivileged(QProcess& p, const QString& program, QStringList args) const;

    bool m_root = false;
    QString m_setpriv;
    QTemporaryDir m_dir;
};

void TstDeviceAccess::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_root = ::geteuid() == 0;
    if (m_root) {
        m_setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (m_setpriv.isEmpty())
            QSKIP("running as root without setpriv (util-linux): root opens every node, so no open can be "
                  "refused here");
    }
    // The probe, as "nobody", must reach the nodes and keep its device locks, in a folder of its own: a lock
    // folder of another user's is refused.
    QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0777) == 0);
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("locks")));
    const QByteArray locks = QFile::encodeName(m_dir.filePath(QStringLiteral("locks")));
    QVERIFY(::chmod(locks.constData(), 0700) == 0);
    if (m_root)
        QVERIFY(::chown(locks.constData(), kNobody, kNobody) == 0);
}

void TstDeviceAccess::startUnprivileged(QProcess& p, const QString& program, QStringList args) const {
    if (m_root) {
        args.prepend(program);
        args = QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                           QStringLiteral("--clear-groups")} +
               args;
        p.start(m_setpriv, args);
    } else {
        p.start(program, args);
    }
}

Probe TstDeviceAccess::probe(const QString& kind, const QString& node) {
    QProcess p;
    startUnprivileged(p, QCoreApplication::applicationDirPath() + QStringLiteral("/vemo_test_access_probe"),
                      {kind, node, m_dir.filePath(QStringLiteral("locks"))});
    Probe r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return r;
    r.output = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    const QRegularExpression line(QStringLiteral("^opened=([01]) denied=([01]) error=(.*)$"));
    const auto m = line.match(r.output);
    if (!m.hasMatch())
        return r;
    r.ran = true;
    r.opened = m.captured(1) == QLatin1String("1");
    r.denied = m.captured(2) == QLatin1String("1");
    r.error = m.captured(3);
    return r;
}

void TstDeviceAccess::reasons_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("node"); ///< "pty", "file" or "missing"
    QTest::addColumn<bool>("allowed"); ///< whether the probe's user may read and write the node
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("denied");
    QTest::newRow("serial port with rights") << "serial"
                                             << "pty" << true << true << false;
    QTest::newRow("serial port without rights") << "serial"
                                                << "pty" << false << false << true;
    QTest::newRow("serial port missing") << "serial"
                                         << "missing" << true << false << false;
    QTest::newRow("hid node without rights") << "hid"
                                             << "file" << false << false << true;
    QTest::newRow("hid node missing") << "hid"
                                      << "missing" << true << false << false;
}

void TstDeviceAccess::reasons() {
    QFETCH(QString, kind);
    QFETCH(QString, node);
    QFETCH(bool, allowed);
    PtyPeer pty;
    QString path;
    if (node == QLatin1String("pty")) {
        QVERIFY(pty.isValid());
        path = pty.path();
    } else if (node == QLatin1String("file")) {
        path = m_dir.filePath(QStringLiteral("hidraw-test"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("serial")) {
        path = QStringLiteral("/dev/ttyUSB9999"); // a serial port is named in /dev
    } else {
        path = m_dir.filePath(QStringLiteral("hidraw-gone"));
    }
    if (node != QLatin1String("missing")) {
        // Root's node is closed to "nobody" by its mode alone; our own node needs no bit at all.
        const mode_t mode = allowed ? 0666 : (m_root ? 0600 : 0000);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
    }

    const Probe r = probe(kind, path);
    QVERIFY2(r.ran, qPrintable(r.output));
    QTEST(r.opened, "opened");
    QTEST(r.denied, "denied");
    if (r.denied && kind == QLatin1String("serial")) {
        // The text for people names the node and the fix.
        QVERIFY2(r.error.contains(QStringLiteral("permission denied")), qPrintable(r.error));
        QVERIFY2(r.error.contains(path), qPrintable(r.error));
        QVERIFY2(r.error.contains(QStringLiteral("dialout")), qPrintable(r.error));
    }
}

void TstDeviceAccess::commandLineNamesNodeAndFix() {
    // The command line, started as a user outside the port's group, says why and what to do.
    PtyPeer pty;
    QVERIFY(pty.isValid());
    QVERIFY(::chmod(QFile::encodeName(pty.path()).constData(), m_root ? 0600 : 0000) == 0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("locks")));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir.path());
    startUnprivileged(p, QCoreApplication::applicationDirPath() + QStringLiteral("/vemo52x"),
                      {QStringLiteral("rf"), QStringLiteral("tx"), QStringLiteral("--port"), pty.path(),
                       QStringLiteral("--freq"), QStringLiteral("2440"), QStringLiteral("--power"), QStringLiteral("0"),
                       QStringLiteral("--packets"), QStringLiteral("10")});
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 3, qPrintable(out)); // no device could be used
    QVERIFY2(out.contains(QStringLiteral("permission denied"), Qt::CaseInsensitive), qPrintable(out));
    QVERIFY2(out.contains(pty.path()), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("dialout")), qPrintable(out));
}

QTEST_GUILESS_MAIN(TstDeviceAccess)
#include "tst_device_access.moc"
