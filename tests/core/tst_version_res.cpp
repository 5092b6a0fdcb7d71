/*
 * Checks two small helpers: Version, which turns an integer into dotted version text and builds
 * the tool's name and update address, and ResControl, which maps resource keys to icon and file
 * paths under the program's folder. The binary also runs as its own child process. main answers a
 * private flag by printing the program folder, and the symlink test starts the binary through a
 * link with that flag.
 */
#include "res_ctrl.h"
#include "version.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstVersionRes : public QObject {
    Q_OBJECT
private slots:
    void versionText_data();
    void versionText();
    void name();
    void updateUrl();

    void iconPaths_data();
    void iconPaths();
    void realPathForms();
    void realPathFollowsSymlinks();
    void unknownKeys();
};

// Digits read from the left: ten millions, millions, then two three-digit groups, so 12345678
// gives 1, 2, 345 and 678. The last group appears only when it is not zero, higher digits are
// dropped, and -1 asks for the built-in number.
void TstVersionRes::versionText_data() {
    QTest::addColumn<int>("v");
    QTest::addColumn<QString>("text");
    QTest::newRow("shipped") << 4000 << "0.0.004";
    QTest::newRow("all fields") << 12345678 << "1.2.345.678";
    QTest::newRow("minor and patch") << 1002003 << "0.1.002.003";
    QTest::newRow("zero") << 0 << "0.0.000";
    QTest::newRow("no fourth field") << 12345000 << "1.2.345";
    QTest::newRow("digits above ten millions dropped") << 912345000 << "1.2.345";
    QTest::newRow("own number") << -1 << "0.0.004";
}

void TstVersionRes::versionText() {
    QFETCH(int, v);
    QFETCH(QString, text);
    QCOMPARE(Version().calcVersionStr(v), text);
}

// The default name carries the built-in version, so tool_name must equal getName(). The
// two-argument form formats the given number and appends the suffix, while name is the bare base
// name without any version.
void TstVersionRes::name() {
    Version v;
    QCOMPARE(v.getName(), QStringLiteral("vemo52xToolBox V0.0.004"));
    QCOMPARE(v.tool_name, v.getName());
    QCOMPARE(v.getName(12345678, ".zip"), QStringLiteral("vemo52xToolBox V1.2.345.678.zip"));
    QCOMPARE(v.name + ".temp", QStringLiteral("vemo52xToolBox.temp"));
}

// Taking the address apart with QUrl checks scheme, host, port, path and query separately, so a
// change in any one part fails on its own line.
void TstVersionRes::updateUrl() {
    const QUrl url(Version(QStringLiteral("updates.example.org")).update_http_url);
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QCOMPARE(url.host(), QStringLiteral("updates.example.org"));
    QCOMPARE(url.port(), 8383);
    QCOMPARE(url.path(), QStringLiteral("/software/version.php"));
    QCOMPARE(url.query(), QStringLiteral("api=1&name=VEMO52xToolBox&ini=1"));
}

// forward picks the path separator. The help key maps to a file with another name, and an unknown
// key gives an empty string.
void TstVersionRes::iconPaths_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("path");
    QTest::newRow("logo forward") << "logo" << true << "res/image/logo.ico";
    QTest::newRow("logo back") << "logo" << false << "res\\image\\logo.ico";
    QTest::newRow("help renamed") << "help" << true << "res/image/help_file.ico";
    QTest::newRow("png") << "corvane" << true << "res/image/corvane.png";
    QTest::newRow("unknown") << "nothing" << true << "";
}

void TstVersionRes::iconPaths() {
    QFETCH(QString, key);
    QFETCH(bool, forward);
    QFETCH(QString, path);
    const QString got = ResControl().getIconPath(key, forward);
    QCOMPARE(got, path);
    // Even for the unknown key the result must be an empty string, not a null one.
    QVERIFY(!got.isNull());
}

// A leading backslash, a leading dot and a bare relative path all resolve to one absolute path
// with forward slashes under the program folder.
void TstVersionRes::realPathForms() {
    ResControl res;
    const QString a = res.getRealPath(QStringLiteral("\\res\\file\\x.json"));
    QCOMPARE(res.getRealPath(QStringLiteral(".\\res\\file\\x.json")), a);
    QCOMPARE(res.getRealPath(QStringLiteral("res\\file\\x.json")), a);
    QCOMPARE(a, ResControl::executableDir() + QStringLiteral("/res/file/x.json"));
    QCOMPARE(res.getFileRealPath(QStringLiteral("chip_list")),
             ResControl::executableDir() + QStringLiteral("/res/file/vemo52x_list.json"));
    // A locator given another folder finds everything there.
    const ResControl elsewhere(QStringLiteral("/opt/elsewhere"));
    QCOMPARE(elsewhere.getFileRealPath(QStringLiteral("chip_list")),
             QStringLiteral("/opt/elsewhere/res/file/vemo52x_list.json"));
    QCOMPARE(res.getFile(QStringLiteral("en_doc"), false),
             QStringLiteral("res\\file\\vemo52x tool box user's guide.pdf"));
}

void TstVersionRes::realPathFollowsSymlinks() {
    // Started through a link in another folder, the program still finds res/ beside its real file.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString link = tmp.path() + QStringLiteral("/linked-tool");
    // The link points at this test binary itself. Started through the link with the flag, main
    // prints executableDir instead of running the tests.
    QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), link));
    QProcess child;
    child.start(link, {QStringLiteral("--print-program-dir")});
    QVERIFY(child.waitForFinished(10000));
    const QString printed = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    // The expected folder is also reduced to canonical form, so both sides compare as real paths
    // with no links left in them.
    QCOMPARE(printed, QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
    QVERIFY(printed != tmp.path());
}

// Name lookups give null strings and the path lookup gives an empty one, while the icon, pixmap
// and image lookups give null objects.
void TstVersionRes::unknownKeys() {
    ResControl res;
    QVERIFY(res.getIconName(QStringLiteral("nope")).isNull());
    QVERIFY(res.getFileName(QStringLiteral("nope")).isNull());
    QCOMPARE(res.getFileRealPath(QStringLiteral("nope")), QString(""));
    QVERIFY(res.getIcon(QStringLiteral("nope")).isNull());
    QVERIFY(res.getIconPixmap(QStringLiteral("nope")).isNull());
    QVERIFY(res.getIconImage(QStringLiteral("nope")).isNull());
}

int main(int argc, char* argv[]) {
    // The flag is handled before QApplication or QTest sees the arguments, so the child needs no
    // GUI and qExec never reads an option it does not know.
    if (argc == 2 && QByteArray(argv[1]) == "--print-program-dir") {
        QCoreApplication app(argc, argv);
        QTextStream(stdout) << ResControl::executableDir() << Qt::endl;
        return 0;
    }
    QApplication app(argc, argv);
    TstVersionRes t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_version_res.moc"
