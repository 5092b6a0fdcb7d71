/*
 * Checks the Function helpers with Qt Test. The pure text helpers (number parsing, float
 * formatting, font mark-up, file filters) run through data-driven rows. Parts that would start
 * programs run against a FakeLauncher, which records each program and argument list instead of
 * starting it. Dialogs go through an injected callback, so no real window opens. File and folder
 * cases build their inputs in a QTemporaryDir, and WorkingDirScope sets the current directory
 * where a helper falls back to it. Screen, icon and style-sheet cases work against the live
 * screens and application style.
 */
#include "fake_launcher.h"
#include "fun.h"
#include "process_launcher.h"
#include "res_ctrl.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates an empty file, or truncates an existing one; true when it could be opened for writing.
bool touch(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

using Bolds = std::vector<std::optional<bool>>;

} // namespace

// Registered so the optional result and the Bolds list can be Qt Test data columns.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(Bolds)

class TstFunction : public QObject {
    Q_OBJECT
private slots:
    void getStrData_data();
    void getStrData();
    void getFloatText_data();
    void getFloatText();
    void htmlStr_data();
    void htmlStr();
    void htmlColorStr_data();
    void htmlColorStr();
    void htmlFromStrs_data();
    void htmlFromStrs();

    void fileFilters_data();
    void fileFilters();
    void fileDialogsAskWithFilterAndStart();
    void getFileName_data();
    void getFileName();
    void selfMode_data();
    void selfMode();
    void packageManaged_data();
    void packageManaged();

    void openAndRunMakesAbsoluteAndJumps();
    void openAndRunRefusesMissingFile();
    void explorerViewFileUsesFileManager();
    void runSystemCmdNoViewShell();

    void screenUnderCursor();
    void standardIcons_data();
    void standardIcons();
    void tabStyleSheet();
};

// ---------------------------------------------------------------- numbers and mark-up

void TstFunction::getStrData_data() {
    QTest::addColumn<QString>("txt");
    QTest::addColumn<int>("tlen");
    QTest::addColumn<qint64>("min_v");
    QTest::addColumn<qint64>("max_v");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<std::optional<qint64>>("result");
    // no is the expected answer for refused text; yes(v) wraps the value that should be parsed.
    const auto no = std::optional<qint64>();
    auto yes = [](qint64 v) { return std::optional<qint64>(v); };
    // hexadecimal, as the USB IDs are typed
    QTest::newRow("FFFF max") << "FFFF" << 4 << 0LL << 65535LL << true << yes(65535);
    QTest::newRow("lower case") << "46d" << 4 << 0LL << 65535LL << true << yes(0x46d);
    QTest::newRow("leading zero") << "046D" << 4 << 0LL << 65535LL << true << yes(0x46d);
    QTest::newRow("zero") << "0" << 4 << 0LL << 65535LL << true << yes(0);
    QTest::newRow("all zeros") << "00" << 4 << 0LL << 65535LL << true << yes(0);
    // tlen caps the number of characters: five characters with tlen 4 fail even when the value
    // would fit, as "00001" shows.
    QTest::newRow("too long") << "10000" << 4 << 0LL << 65535LL << true << no;
    QTest::newRow("too long by zeros") << "00001" << 4 << 0LL << 65535LL << true << no;
    // A 0x prefix, blanks at either end, a plus sign and an underscore are all refused, not
    // stripped, even when the length fits.
    QTest::newRow("0x prefix") << "0x46D" << 5 << 0LL << 65535LL << true << no;
    QTest::newRow("0X prefix") << "0X46" << 4 << 0LL << 65535LL << true << no;
    QTest::newRow("leading blank") << " 46D" << 4 << 0LL << 65535LL << true << no;
    QTest::newRow("trailing blank") << "46D " << 4 << 0LL << 65535LL << true << no;
    QTest::newRow("plus sign") << "+46" << 4 << 0LL << 65535LL << true << no;
    QTest::newRow("underscore") << "4_6" << 4 << 0LL << 65535LL << true << no;
    QTest::newRow("not hex") << "G1" << 4 << 0LL << 65535LL << true << no;
    QTest::newRow("empty") << "" << 4 << 0LL << 65535LL << true << no;
    QTest::newRow("above max") << "FFFF" << 4 << 0LL << 65534LL << true << no;
    QTest::newRow("below min") << "F" << 4 << 16LL << 65535LL << true << no;
    // In hex a leading minus is accepted: -1F gives -31, inside [-100, 100]. A zero right after
    // the sign, and "-0", are refused.
    QTest::newRow("negative hex") << "-1F" << 4 << -100LL << 100LL << true << yes(-31);
    QTest::newRow("negative hex, zero after sign") << "-01F" << 4 << -100LL << 100LL << true << no;
    QTest::newRow("minus zero") << "-0" << 4 << -100LL << 100LL << true << no;
    QTest::newRow("negative out of range") << "-1F" << 4 << 0LL << 100LL << true << no;
    // Eighteen F digits exceed 64 bits; the row wants a refusal, not a wrapped value that might
    // land inside the range.
    QTest::newRow("64-bit overflow") << "FFFFFFFFFFFFFFFFFF" << 20 << 0LL << 1LL << true << no;
    // decimal
    QTest::newRow("dec plain") << "1234" << 5 << 0LL << 99999LL << false << yes(1234);
    // Leading zeros are allowed in decimal: "007" gives 7.
    QTest::newRow("dec leading zeros") << "007" << 5 << 0LL << 99999LL << false << yes(7);
    QTest::newRow("dec hex digits") << "12A" << 5 << 0LL << 99999LL << false << no;
    QTest::newRow("dec negative") << "-40" << 5 << -100LL << 100LL << false << yes(-40);
    // A plus sign, an inner blank, a thousands separator and a decimal point are refused in
    // decimal as well.
    QTest::newRow("dec plus") << "+40" << 5 << -100LL << 100LL << false << no;
    QTest::newRow("dec blank inside") << "4 0" << 5 << -100LL << 100LL << false << no;
    QTest::newRow("dec separator") << "1,000" << 5 << 0LL << 99999LL << false << no;
    QTest::newRow("dec point") << "1.0" << 5 << 0LL << 99999LL << false << no;
    // Exactly tlen characters pass; one more fails even with max_v raised so the value would fit.
    QTest::newRow("dec exact length") << "12345" << 5 << 0LL << 99999LL << false << yes(12345);
    QTest::newRow("dec one too long") << "123456" << 5 << 0LL << 999999LL << false << no;
}

void TstFunction::getStrData() {
    QFETCH(QString, txt);
    QFETCH(int, tlen);
    QFETCH(qint64, min_v);
    QFETCH(qint64, max_v);
    QFETCH(bool, hex);
    QFETCH(std::optional<qint64>, result);
    // The whole optional is compared, so a value where none is expected fails as well as a wrong
    // value.
    QCOMPARE(Function::getStrData(txt, tlen, min_v, max_v, hex), result);
}

void TstFunction::getFloatText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("p_n");
    QTest::addColumn<QString>("text");
    QTest::newRow("trailing zero") << 1.5 << 3 << "1.5";
    QTest::newRow("whole") << 2.0 << 3 << "2";
    QTest::newRow("rounded down") << 0.12345 << 3 << "0.123";
    QTest::newRow("rounded up") << 0.1235 << 2 << "0.12"; // binary 0.1235 lies below the half
    // 9.9996 to 3 places rounds to 10.000; the trailing zeros and the point are dropped, which
    // leaves 10.
    QTest::newRow("carry into units") << 9.9996 << 3 << "10";
    // With 0 places, zeros before the point stay: 10 does not shrink to 1.
    QTest::newRow("no decimals keeps zeros") << 10.0 << 0 << "10";
    QTest::newRow("no decimals rounds") << 2.5 << 0 << "2"; // printf rounds half to even
    QTest::newRow("negative") << -3.25 << 1 << "-3.2";
    // -0.0001 rounds to -0.000; dropping the zeros leaves the sign, so the text is -0.
    QTest::newRow("negative to zero keeps sign") << -0.0001 << 3 << "-0";
    QTest::newRow("small positive to zero") << 0.0001 << 3 << "0";
    QTest::newRow("hundred with decimals") << 100.0 << 2 << "100";
    QTest::newRow("dBm") << -72.456 << 2 << "-72.46";
    // 1e20 is printed in full digits, not in exponent form.
    QTest::newRow("large whole") << 1e20 << 2 << "100000000000000000000";
}

void TstFunction::getFloatText() {
    QFETCH(double, value);
    QFETCH(int, p_n);
    QFETCH(QString, text);
    QCOMPARE(Function::getFloatText(value, p_n), text);
}

void TstFunction::htmlStr_data() {
    QTest::addColumn<QString>("txt");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("html");
    // The colour is written as lower-case #rrggbb, so (0, 200, 0) becomes #00c800; bold wraps the
    // whole font tag in <b>.
    QTest::newRow("green bold") << "Ready!" << QColor(0, 200, 0) << 3 << true
                                << "<b><font color=#00c800 size=3>Ready!</font></b>";
    QTest::newRow("red size 4") << "fail" << QColor(200, 0, 0) << 4 << false
                                << "<font color=#c80000 size=4>fail</font>";
    QTest::newRow("default black") << "x" << QColor(Qt::black) << 3 << false << "<font color=#000000 size=3>x</font>";
    // Empty text gives an empty string even when bold, not an empty tag.
    QTest::newRow("empty bold stays empty") << "" << QColor(0, 0, 255) << 5 << true << "";
    // The text goes in unescaped, so mark-up inside it stays mark-up.
    QTest::newRow("text kept as mark-up")
        << "a<br>b" << QColor(100, 100, 100) << 3 << false << "<font color=#646464 size=3>a<br>b</font>";
}

void TstFunction::htmlStr() {
    QFETCH(QString, txt);
    QFETCH(QColor, color);
    QFETCH(int, size);
    QFETCH(bool, bold);
    QFETCH(QString, html);
    QCOMPARE(Function::getHtmlStr(txt, color, size, bold), html);
}

void TstFunction::htmlColorStr_data() {
    QTest::addColumn<QString>("txt");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("html");
    QTest::newRow("orange") << "abc" << QColor(255, 100, 0) << "<font color=#ff6400>abc</font>";
    QTest::newRow("blue") << "1" << QColor(0, 0, 255) << "<font color=#0000ff>1</font>";
    // Empty text gives an empty string here too.
    QTest::newRow("empty") << "" << QColor(255, 100, 0) << "";
}

void TstFunction::htmlColorStr() {
    QFETCH(QString, txt);
    QFETCH(QColor, color);
    QFETCH(QString, html);
    QCOMPARE(Function::getHtmlColorStr(txt, color), html);
}

void TstFunction::htmlFromStrs_data() {
    QTest::addColumn<QStringList>("txts");
    QTest::addColumn<QList<QColor>>("colors");
    QTest::addColumn<Bolds>("bolds");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QString>("html");
    // Lists shorter than the texts fall back per piece to black, size 3 and not bold, so only a
    // gets the blue.
    QTest::newRow("one colour for three")
        << QStringList{"a", "b", "c"} << QList<QColor>{QColor(0, 0, 255)} << Bolds{} << QList<int>{}
        << "<font color=#0000ff size=3>a</font><font color=#000000 size=3>b</font>"
           "<font color=#000000 size=3>c</font>";
    // A null QColor counts as black and nullopt as not bold; sizes gives 4 to the first piece and
    // the default 3 to the second.
    QTest::newRow("null colour and unset bold") << QStringList{"a", "b"} << QList<QColor>{QColor(), QColor(200, 0, 0)}
                                                << Bolds{std::nullopt, true} << QList<int>{4}
                                                << "<font color=#000000 size=4>a</font>"
                                                   "<b><font color=#c80000 size=3>b</font></b>";
    // An empty piece vanishes together with its own bold and size, so c keeps the size 5 of its
    // own index.
    QTest::newRow("empty piece vanishes")
        << QStringList{"a", "", "c"} << QList<QColor>{} << Bolds{true, true, false} << QList<int>{3, 3, 5}
        << "<b><font color=#000000 size=3>a</font></b>"
           "<font color=#000000 size=5>c</font>";
    // Entries past the number of texts are ignored.
    QTest::newRow("longer lists ignored")
        << QStringList{"a"} << QList<QColor>{QColor(0, 200, 0), QColor(200, 0, 0)} << Bolds{false, true}
        << QList<int>{2, 7} << "<font color=#00c800 size=2>a</font>";
    QTest::newRow("no texts") << QStringList{} << QList<QColor>{} << Bolds{} << QList<int>{} << "";
}

void TstFunction::htmlFromStrs() {
    QFETCH(QStringList, txts);
    QFETCH(QList<QColor>, colors);
    QFETCH(Bolds, bolds);
    QFETCH(QList<int>, sizes);
    QFETCH(QString, html);
    QCOMPARE(Function::getHtmlFromStrs(txts, colors, bolds, sizes), html);
}

// ---------------------------------------------------------------- files and dialogs

void TstFunction::fileFilters_data() {
    QTest::addColumn<QStringList>("fmts");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("save");
    // For opening, all patterns join into one filter; for saving, each pattern gets its own
    // filter, joined by ";;". With no patterns both give File (*.*).
    QTest::newRow("hex and bin") << QStringList{"*.hex", "*.bin"} << "File (*.hex *.bin)"
                                 << "File (*.hex);;File (*.bin)";
    QTest::newRow("single") << QStringList{"*.json"} << "File (*.json)"
                            << "File (*.json)";
    QTest::newRow("none") << QStringList{} << "File (*.*)"
                          << "File (*.*)";
}

void TstFunction::fileFilters() {
    QFETCH(QStringList, fmts);
    QFETCH(QString, open);
    QFETCH(QString, save);
    QCOMPARE(Function::openFileFilter(fmts), open);
    QCOMPARE(Function::saveFileFilter(fmts), save);
}

void TstFunction::fileDialogsAskWithFilterAndStart() {
    QList<Function::FileDialogRequest> seen;
    QString answer = QStringLiteral("/chosen/file.hex");
    FakeLauncher launcher;
    // The callback stands in for the dialog: it records each request and returns answer, whatever
    // that holds at the time.
    Function fun(launcher, [&](const Function::FileDialogRequest& r) {
        seen.append(r);
        return answer;
    });
    QWidget parent;
    QCOMPARE(fun.getOpenFileName(QStringLiteral("Open"), {QStringLiteral("*.hex"), QStringLiteral("*.bin")},
                                 QStringLiteral("/data"), &parent),
             answer);
    QCOMPARE(fun.getSaveFileName(QStringLiteral("Save"), {QStringLiteral("*.hex"), QStringLiteral("*.bin")},
                                 QStringLiteral("/data"), QStringLiteral("a.hex")),
             answer);
    answer.clear(); // the user cancels
    QCOMPARE(fun.getSaveFileName(QStringLiteral("Save"), {}, QString(), QStringLiteral("a.json")), QString());

    // All three calls reach the callback, the cancelled one included.
    QCOMPARE(seen.size(), 3);
    QVERIFY(!seen[0].save);
    QCOMPARE(seen[0].parent, &parent);
    QCOMPARE(seen[0].title, QStringLiteral("Open"));
    QCOMPARE(seen[0].start, QStringLiteral("/data"));
    QCOMPARE(seen[0].filter, QStringLiteral("File (*.hex *.bin)"));
    QVERIFY(seen[1].save);
    // For saving, the start joins the folder and the suggested name: /data and a.hex give
    // /data/a.hex.
    QCOMPARE(seen[1].start, QStringLiteral("/data/a.hex"));
    QCOMPARE(seen[1].filter, QStringLiteral("File (*.hex);;File (*.bin)"));
    QCOMPARE(seen[2].start, QStringLiteral("a.json")); // no folder: the name alone
    QCOMPARE(seen[2].filter, QStringLiteral("File (*.*)"));
}

void TstFunction::getFileName_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::newRow("free") << QStringList{"b.json"} << "a.json"
                          << "a.json";
    // Suffixes _1, _2 and so on are tried from 1 up, and the first free one wins, so a gap at _1
    // is reused.
    QTest::newRow("taken twice") << QStringList{"a.json", "a_1.json"} << "a.json"
                                 << "a_2.json";
    QTest::newRow("gap is reused") << QStringList{"a.json", "a_2.json"} << "a.json"
                                   << "a_1.json";
    QTest::newRow("no extension") << QStringList{"readme"} << "readme"
                                  << "readme_1";
    // The suffix goes before the last extension only: a.tar.gz gives a.tar_1.gz.
    QTest::newRow("last extension only") << QStringList{"a.tar.gz"} << "a.tar.gz"
                                         << "a.tar_1.gz";
    // A leading dot does not start an extension, so .cfg gives .cfg_1.
    QTest::newRow("dot file has no extension") << QStringList{".cfg"} << ".cfg"
                                               << ".cfg_1";
    QTest::newRow("blank in name") << QStringList{"my log.txt"} << "my log.txt"
                                   << "my log_1.txt";
}

void TstFunction::getFileName() {
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(QString, result);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    for (const QString& e : existing)
        QVERIFY(touch(tmp.filePath(e)));
    FakeLauncher launcher;
    Function fun(launcher);
    // The folder given outright and the current directory set to it must give the same answer.
    QCOMPARE(fun.getFileName(tmp.path(), name), result);

    // Without a folder the current working directory is checked.
    WorkingDirScope cwd(tmp.path());
    QCOMPARE(fun.getFileName(QString(), name), result);
}

void TstFunction::selfMode_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("marker"); // where the marker lies in the program folder, "" for none
    QTest::addColumn<int>("mode");
    // In these rows, 0 goes with no trailing .exe and no marker, 1 with .exe and no marker, and 2
    // with a marker beside the program or in res, whatever the suffix.
    QTest::newRow("development run") << "vemo52xToolBox"
                                     << "" << 0;
    QTest::newRow("single executable") << "vemo52xToolBox.exe"
                                       << "" << 1;
    QTest::newRow("extension case ignored") << "VEMO52XTOOLBOX.EXE"
                                            << "" << 1;
    QTest::newRow("exe installed") << "vemo52xToolBox.exe"
                                   << "." << 2;
    QTest::newRow("exe installed, marker in res") << "vemo52xToolBox.exe"
                                                  << "res" << 2;
    QTest::newRow("linux installed") << "vemo52xToolBox"
                                     << "." << 2;
    QTest::newRow("marker elsewhere ignored") << "vemo52xToolBox.exe"
                                              << "other" << 1;
    // Only a trailing .exe counts; one in the middle of the name gives 0.
    QTest::newRow("exe in the middle only") << "vemo.exe.sh"
                                            << "" << 0;
}

void TstFunction::selfMode() {
    QFETCH(QString, program);
    QFETCH(QString, marker);
    QFETCH(int, mode);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    if (!marker.isEmpty()) {
        QVERIFY(QDir(tmp.path()).mkpath(marker));
        QVERIFY(touch(QDir(tmp.filePath(marker)).filePath(Function::installMarkerName())));
    }
    // selfMode takes the program path and the folder in which to look for the marker.
    QCOMPARE(Function::selfMode(QDir(tmp.path()).filePath(program), tmp.path()), mode);

    // checkSelfMode looks at the folder it was given.
    FakeLauncher launcher;
    // checkSelfMode uses the test program's own path with the folder given to the constructor, so
    // it must agree with selfMode on those inputs.
    const int live = Function(launcher, {}, tmp.path()).checkSelfMode();
    QCOMPARE(live, Function::selfMode(QCoreApplication::arguments().value(0), tmp.path()));
}

void TstFunction::packageManaged_data() {
    QTest::addColumn<QString>("marker"); // where the package marker lies in the program folder, "" for none
    QTest::addColumn<bool>("managed");
    QTest::newRow("no marker") << "" << false;
    QTest::newRow("beside the program") << "." << true;
    QTest::newRow("in res is not the package's place") << "res" << false;
}

void TstFunction::packageManaged() {
    QFETCH(QString, marker);
    QFETCH(bool, managed);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // An installation folder in every row: only the package's own marker makes it package-managed.
    QVERIFY(touch(tmp.filePath(Function::installMarkerName())));
    if (!marker.isEmpty()) {
        QVERIFY(QDir(tmp.path()).mkpath(marker));
        QVERIFY(touch(QDir(tmp.filePath(marker)).filePath(Function::packageMarkerName())));
    }
    QCOMPARE(Function::packageManaged(tmp.path()), managed);
    // An empty folder is never package-managed.
    QVERIFY(!Function::packageManaged(QString()));

    FakeLauncher launcher;
    const bool live = Function(launcher, {}, tmp.path()).checkPackageManaged();
    QCOMPARE(live, managed);
}

// ---------------------------------------------------------------- opening and running

void TstFunction::openAndRunMakesAbsoluteAndJumps() {
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("sub")));
    // The name holds a semicolon and a blank; the checks below want it to reach xdg-open whole, as
    // one argument.
    const QString file = tmp.filePath(QStringLiteral("sub/a;touch pwned.pdf"));
    QVERIFY(touch(file));
    FakeLauncher fake;
    WorkingDirScope cwd(tmp.path());
    Function fun(fake);

    // Without the flag, the current directory stays the temporary folder; with it, openAndRun
    // changes into the file's folder.
    QVERIFY(fun.openAndRun(QStringLiteral("sub/a;touch pwned.pdf")));
    // Compared with canonicalPath, since the current directory comes back with symbolic links
    // resolved.
    QCOMPARE(QDir::currentPath(), QDir(tmp.path()).canonicalPath());
    QVERIFY(fun.openAndRun(QStringLiteral("sub/a;touch pwned.pdf"), true));
    QCOMPARE(QDir::currentPath(), QDir(tmp.filePath(QStringLiteral("sub"))).canonicalPath());

    QCOMPARE(fake.calls.size(), 2);
    for (const Call& c : fake.calls) {
        QCOMPARE(c.program, QStringLiteral("xdg-open"));
        // Compared canonically: the relative name given at the call must arrive as a path to the
        // same file.
        QCOMPARE(QStringList{QFileInfo(c.args.value(0)).canonicalFilePath()},
                 QStringList{QFileInfo(file).canonicalFilePath()});
        QCOMPARE(c.args.size(), 1);
    }
}

void TstFunction::openAndRunRefusesMissingFile() {
    QTemporaryDir tmp;
    FakeLauncher fake;
    Function fun(fake);
    // A missing file and an empty name are both refused, and nothing reaches the launcher.
    QVERIFY(!fun.openAndRun(tmp.filePath(QStringLiteral("gone.pdf"))));
    QVERIFY(!fun.openAndRun(QString()));
    QVERIFY(fake.calls.isEmpty());
}

void TstFunction::explorerViewFileUsesFileManager() {
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("cfg & more.json"));
    QVERIFY(touch(file));
    FakeLauncher fake;
    Function(fake).explorerViewFile(file);
    QCOMPARE(fake.calls.size(), 1);
    QCOMPARE(fake.calls[0].program, QStringLiteral("dbus-send"));
    // The file manager is asked over D-Bus, with the file passed as a fully encoded URL, so the
    // blank appears percent-encoded.
    QVERIFY(fake.calls[0].args.contains(QStringLiteral("array:string:") +
                                        QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)));
}

void TstFunction::runSystemCmdNoViewShell() {
    FakeLauncher fake;
    Function fun(fake);
    // The command line is split with quotes honoured: "a b;c" stays one argument, and the
    // semicolon separates nothing.
    QVERIFY(fun.runSystemCmdNoViewShell(QStringLiteral("prog \"a b;c\" -d")));
    QVERIFY(!fun.runSystemCmdNoViewShell(QStringLiteral("missing x")));
    QVERIFY(!fun.runSystemCmdNoViewShell(QString()));
    // Only two of the three calls reach the launcher, and the checks below look only at the first.
    QCOMPARE(fake.calls.size(), 2);
    QVERIFY(!fake.calls[0].detached); // the caller waits for the child
    QCOMPARE(fake.calls[0].program, QStringLiteral("prog"));
    QCOMPARE(fake.calls[0].args, (QStringList{QStringLiteral("a b;c"), QStringLiteral("-d")}));
}

// ---------------------------------------------------------------- screen and look

void TstFunction::screenUnderCursor() {
    QScreen* primary = QGuiApplication::primaryScreen();
    QVERIFY(primary);
    FakeLauncher launcher;
    Function fun(launcher);
    // With the cursor at the centre of the primary screen, both lookups must name that screen and
    // its whole geometry.
    QCursor::setPos(primary->geometry().center());
    QCOMPARE(fun.getCurrentScreen(), primary);
    QCOMPARE(fun.getCurrentScreenRect(), std::optional<QRect>(primary->geometry()));

    QRect all;
    for (QScreen* s : QGuiApplication::screens())
        all |= s->geometry();
    // 100 px past the bottom-right corner of the union of every screen lies on no screen.
    const QPoint outside = all.bottomRight() + QPoint(100, 100);
    QCOMPARE(Function::screenAt(outside), static_cast<QScreen*>(nullptr));
    QCursor::setPos(outside);
    if (QCursor::pos() == outside) // some platforms clamp the cursor to the screens
        QCOMPARE(fun.getCurrentScreenRect(), std::optional<QRect>());
}

void TstFunction::standardIcons_data() {
    QTest::addColumn<int>("idx");
    QTest::addColumn<bool>("valid");
    QTest::newRow("about") << 9 << true;
    QTest::newRow("save") << 43 << true;
    QTest::newRow("check update") << 59 << true;
    QTest::newRow("negative") << -1 << false;
    QTest::newRow("beyond the list") << 100000 << false;
}

void TstFunction::standardIcons() {
    QFETCH(int, idx);
    QFETCH(bool, valid);
    // Pins the enum values the rows use, so a renumbering in QStyle fails here instead of showing
    // as a wrong icon.
    QCOMPARE(int(QStyle::SP_MessageBoxInformation), 9);
    QCOMPARE(int(QStyle::SP_DialogSaveButton), 43);
    QCOMPARE(int(QStyle::SP_BrowserReload), 59);
    FakeLauncher launcher;
    const QIcon icon = Function(launcher).getStandardIcon(idx);
    // Out-of-range indices give a null icon rather than being handed to the style.
    QCOMPARE(!icon.isNull(), valid);
    if (valid) {
        const QIcon expected = QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(idx));
        // Compared as 16 px images, since QIcon itself has no equality.
        QCOMPARE(icon.pixmap(16).toImage(), expected.pixmap(16).toImage());
    }
}

void TstFunction::tabStyleSheet() {
    FakeLauncher launcher;
    Function fun(launcher);
    const QString css = fun.getMyTabWidgetContent();
    // Two calls must give the same sheet.
    QCOMPARE(fun.getMyTabWidgetContent(), css);
    // The hover rule must come last to win over the selected and unselected rules.
    QVERIFY(css.indexOf(QLatin1String("QTabBar::tab:hover")) > css.indexOf(QLatin1String("QTabBar::tab:selected")));
    QVERIFY(css.indexOf(QLatin1String("QTabBar::tab:hover")) > css.indexOf(QLatin1String("QTabBar::tab:!selected")));

    // The sheet must parse and paint: the selected tab in light blue, the others in grey.
    QTabBar bar;
    bar.setStyleSheet(css);
    bar.addTab(QStringLiteral("one"));
    bar.addTab(QStringLiteral("two"));
    bar.setCurrentIndex(0);
    bar.resize(bar.sizeHint());
    const QImage img = bar.grab().toImage();
    const QRect sel = bar.tabRect(0);
    const QRect other = bar.tabRect(1);
    // Sampled 3 px in from the left and 2 px above the bottom of each tab, inside the painted
    // background.
    QCOMPARE(img.pixelColor(sel.left() + 3, sel.bottom() - 2), QColor(120, 200, 255));
    QCOMPARE(img.pixelColor(other.left() + 3, other.bottom() - 2), QColor(220, 220, 220));
    QVERIFY(sel.height() >= bar.fontMetrics().height() + 8); // 4px padding above and below
}

// Qt Test runs the slots in declaration order, and each _data slot supplies the rows for the slot
// of the same name.
QTEST_MAIN(TstFunction)
#include "tst_function.moc"
