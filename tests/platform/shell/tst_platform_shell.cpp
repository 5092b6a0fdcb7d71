/*
 * Tests the shell helpers that open a file, show it in a file manager and run a command line,
 * checking that each path or word reaches the started program as one argument and that no shell
 * reads it. Most cases use FakeLauncher: its calls list records the program, the arguments and
 * whether the start was detached, and its startable and exit_codes fields decide the outcome. The
 * real cases run QtProcessLauncher, with RecorderLauncher sending xdg-open and dbus-send to the
 * argument recorder. VEMO_ARGV_FILE is set before each launch so the child inherits it, and a file
 * named pwned appearing would mean a shell ran part of a name.
 */
#include "fake_launcher.h"
#include "process_launcher.h"
#include "shell_open.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

namespace {

/// The real launcher, with the desktop programs replaced by the argument recorder.
class RecorderLauncher : public shell::QtProcessLauncher {
public:
    // Both entry points pass through map before reaching QtProcessLauncher, so detached and waited
    // starts are redirected alike; the arguments and working folder pass unchanged.
    bool startDetached(const QString& program, const QStringList& args,
                       const QString& working_dir = QString()) override {
        return QtProcessLauncher::startDetached(map(program), args, working_dir);
    }
    std::optional<int> run(const QString& program, const QStringList& args) override {
        return QtProcessLauncher::run(map(program), args);
    }

private:
    // Only the two desktop programs are swapped for the recorder named by VEMO_ARGV_RECORDER; any
    // other program, such as touch, runs as itself.
    static QString map(const QString& program) {
        if (program == QLatin1String("xdg-open") || program == QLatin1String("dbus-send"))
            return QStringLiteral(VEMO_ARGV_RECORDER);
        return program;
    }
};

// Returns the recorder's arguments in order, or an empty list when the file cannot be opened.
// Example: the bytes a\0b c\0 split into a, "b c" and a trailing empty part, which the loop drops,
// giving two arguments.
QStringList readRecorded(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    const QList<QByteArray> parts = f.readAll().split('\0');
    for (int i = 0; i + 1 < parts.size(); ++i) // the last part is what follows the final NUL
        args << QString::fromUtf8(parts.at(i));
    return args;
}

// These are names that a shell would turn into a second command touching pwned: separators,
// backquotes, $( ), quotes that close early, a pipe, a leading dash and a tab. Each row is a real
// file, so a launch that keeps the name whole creates nothing else.
const char* const kHostileNames[] = {"a;touch pwned",   "b && touch pwned",     "c`touch pwned`",
                                     "d$(touch pwned)", "e' ; touch pwned ; '", "f\" ; touch pwned ; \"",
                                     "g | touch pwned", "-h;touch pwned",       "i\ttouch pwned"};

} // namespace

class TstPlatformShell : public QObject {
    Q_OBJECT
private slots:
    void openFilePassesOneArgument_data();
    void openFilePassesOneArgument();
    void openFileFallsBackToGio();
    void openFileRefusesMissingPath();
    void showInFileManager_data();
    void showInFileManager();
    void showItemsArgsEncodeUri_data();
    void showItemsArgsEncodeUri();
    void runCommandLineSplitsWithoutShell_data();
    void runCommandLineSplitsWithoutShell();
    void explorerSelectCommand_data();
    void explorerSelectCommand();

    void realOpenNeverRunsShell_data();
    void realOpenNeverRunsShell();
    void realShowItemsNeverRunsShell();
    void realRunCommandLine();
    void realRunReportsExitAndFailure();
};

void TstPlatformShell::openFilePassesOneArgument_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "plain.txt";
    QTest::newRow("blank") << "with blank.txt";
    for (const char* n : kHostileNames)
        QTest::newRow(n) << QString::fromUtf8(n);
}

void TstPlatformShell::openFilePassesOneArgument() {
    QFETCH(QString, name);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QFile f(tmp.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    FakeLauncher fake;
    // Makes tmp the current folder, so the relative name below resolves to a file inside it.
    WorkingDirScope cwd(tmp.path());
    // Relative on purpose: the opener must get the absolute path, which can never pass for an option.
    QVERIFY(shell::openFile(fake, name));
    // The fake must record exactly one detached xdg-open call with the absolute path as its only
    // argument. For the row a;touch pwned that argument is <tmp>/a;touch pwned, not split at the
    // semicolon.
    QCOMPARE(fake.calls.size(), 1);
    QVERIFY(fake.calls[0].detached);
    QCOMPARE(fake.calls[0].program, QStringLiteral("xdg-open"));
    QCOMPARE(fake.calls[0].args, QStringList{QDir(tmp.path()).absoluteFilePath(name)});
}

void TstPlatformShell::openFileFallsBackToGio() {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("x y.pdf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    FakeLauncher fake;
    // Only gio is startable, so the first attempt fails and the second call is gio open <path>.
    // With nothing startable, openFile makes the same two attempts and returns false.
    fake.startable = QStringList{QStringLiteral("gio")};
    QVERIFY(shell::openFile(fake, path));
    QCOMPARE(fake.calls.size(), 2);
    QCOMPARE(fake.calls[1].program, QStringLiteral("gio"));
    QCOMPARE(fake.calls[1].args, (QStringList{QStringLiteral("open"), path}));

    fake.calls.clear();
    fake.startable.clear();
    QVERIFY(!shell::openFile(fake, path));
    QCOMPARE(fake.calls.size(), 2);
}

// A missing file and an empty path are refused before any launch, so the fake records no call.
void TstPlatformShell::openFileRefusesMissingPath() {
    QTemporaryDir tmp;
    FakeLauncher fake;
    QVERIFY(!shell::openFile(fake, tmp.filePath(QStringLiteral("missing.txt"))));
    QVERIFY(!shell::openFile(fake, QString()));
    QVERIFY(fake.calls.isEmpty());
}

// Each row sets whether dbus-send starts, its exit code, and whether the file exists, and lists
// the programs expected in order. dbus-send alone runs when it starts and returns 0. xdg-open on
// the folder follows when dbus-send fails to start or returns non-zero. xdg-open runs alone when
// the file is gone.
void TstPlatformShell::showInFileManager_data() {
    QTest::addColumn<bool>("bus_startable");
    QTest::addColumn<int>("bus_exit");
    QTest::addColumn<bool>("file_exists");
    QTest::addColumn<QStringList>("programs");
    QTest::newRow("file manager answers") << true << 0 << true << QStringList{"dbus-send"};
    QTest::newRow("no file manager service") << true << 1 << true << QStringList{"dbus-send", "xdg-open"};
    QTest::newRow("no dbus-send") << false << 0 << true << QStringList{"dbus-send", "xdg-open"};
    QTest::newRow("file gone: its folder") << true << 0 << false << QStringList{"xdg-open"};
}

void TstPlatformShell::showInFileManager() {
    QFETCH(bool, bus_startable);
    QFETCH(int, bus_exit);
    QFETCH(bool, file_exists);
    QFETCH(QStringList, programs);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("a;touch pwned.json"));
    if (file_exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    FakeLauncher fake;
    if (!bus_startable)
        fake.startable.removeAll(QStringLiteral("dbus-send"));
    fake.exit_codes[QStringLiteral("dbus-send")] = bus_exit;
    QVERIFY(shell::showInFileManager(fake, path));

    QStringList seen;
    for (const Call& c : fake.calls)
        seen << c.program;
    QCOMPARE(seen, programs);
    for (const Call& c : fake.calls) {
        if (c.program == QLatin1String("dbus-send")) {
            QVERIFY(!c.detached); // its answer decides whether the folder is needed
            QCOMPARE(c.args, shell::fileManagerShowItemsArgs(path));
        } else {
            // The fallback opens the containing folder, never the file itself.
            QCOMPARE(c.args, QStringList{QDir(tmp.path()).absolutePath()});
        }
    }
}

void TstPlatformShell::showItemsArgsEncodeUri_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("item");
    QTest::newRow("plain") << "/tmp/a.json"
                           << "array:string:file:///tmp/a.json";
    QTest::newRow("blank and semicolon") << "/tmp/a;touch pwned"
                                         << "array:string:file:///tmp/a;touch%20pwned";
    QTest::newRow("comma would split the array") << "/tmp/a,b.json"
                                                 << "array:string:file:///tmp/a%2Cb.json";
    QTest::newRow("quote and percent") << "/tmp/\"q\"%.txt"
                                       << "array:string:file:///tmp/%22q%22%25.txt";
}

void TstPlatformShell::showItemsArgsEncodeUri() {
    QFETCH(QString, path);
    QFETCH(QString, item);
    const QStringList args = shell::fileManagerShowItemsArgs(path);
    // The argument list always has nine entries: the method at index 6, the item at 7 and an empty
    // string: argument at 8.
    QCOMPARE(args.size(), 9);
    QCOMPARE(args.at(6), QStringLiteral("org.freedesktop.FileManager1.ShowItems"));
    QCOMPARE(args.at(7), item);
    QCOMPARE(args.at(8), QStringLiteral("string:"));
    // mid(13) drops the 13 characters of array:string:, and decoding the rest must give back the
    // exact path, so the encoding loses nothing.
    QCOMPARE(QUrl(args.at(7).mid(13)).toLocalFile(), path);
}

// In these rows, double quotes group a word, repeated blanks only separate, and a pipe or
// backslash is an ordinary character, not shell syntax.
void TstPlatformShell::runCommandLineSplitsWithoutShell_data() {
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("quoted metacharacters") << "touch \"a;touch pwned\""
                                           << "touch" << QStringList{"a;touch pwned"};
    QTest::newRow("plain words") << "prog -x  y"
                                 << "prog" << QStringList{"-x", "y"};
    QTest::newRow("explorer form") << "explorer /select,C:\\a\\b.json"
                                   << "explorer" << QStringList{"/select,C:\\a\\b.json"};
    QTest::newRow("pipe is a word") << "prog a | touch pwned"
                                    << "prog" << QStringList{"a", "|", "touch", "pwned"};
}

void TstPlatformShell::runCommandLineSplitsWithoutShell() {
    QFETCH(QString, cmd);
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    FakeLauncher fake;
    // The result must match whether the fake lists the program as startable; the single call is
    // waited for, not detached.
    QCOMPARE(shell::runCommandLine(fake, cmd), fake.startable.contains(program));
    QCOMPARE(fake.calls.size(), 1);
    QVERIFY(!fake.calls[0].detached);
    QCOMPARE(fake.calls[0].program, program);
    QCOMPARE(fake.calls[0].args, args);

    fake.calls.clear();
    // A blank-only command line has no program, so it returns false without any call.
    QVERIFY(!shell::runCommandLine(fake, QStringLiteral("   ")));
    QVERIFY(fake.calls.isEmpty());
}

// Forward slashes become backslashes, and the path after /select, is quoted only when it holds a
// blank or a comma.
void TstPlatformShell::explorerSelectCommand_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("cmd");
    QTest::newRow("forward slashes") << "C:/a/b.json"
                                     << "explorer /select,C:\\a\\b.json";
    QTest::newRow("already native") << "C:\\a\\b.json"
                                    << "explorer /select,C:\\a\\b.json";
    QTest::newRow("blank quoted") << "C:/my docs/b.json"
                                  << "explorer /select,\"C:\\my docs\\b.json\"";
    QTest::newRow("comma quoted") << "C:/a,b/c.json"
                                  << "explorer /select,\"C:\\a,b\\c.json\"";
}

void TstPlatformShell::explorerSelectCommand() {
    QFETCH(QString, path);
    QFETCH(QString, cmd);
    QCOMPARE(shell::explorerSelectCommand(path), cmd);
}

void TstPlatformShell::realOpenNeverRunsShell_data() {
    QTest::addColumn<QString>("name");
    for (const char* n : kHostileNames)
        QTest::newRow(n) << QString::fromUtf8(n);
}

void TstPlatformShell::realOpenNeverRunsShell() {
    QFETCH(QString, name);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(name);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QString record = tmp.filePath(QStringLiteral("record"));
    // The variable is set before the launch so the started recorder inherits it and writes to
    // record.
    qputenv("VEMO_ARGV_FILE", QFile::encodeName(record));

    RecorderLauncher real;
    WorkingDirScope cwd(tmp.path());
    QVERIFY(shell::openFile(real, name));
    // xdg-open is started detached, so the test polls for up to ten seconds. The recorder renames
    // the file into place, so once it exists it is complete.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    qunsetenv("VEMO_ARGV_FILE");
    QCOMPARE(readRecorded(record), QStringList{path});
    QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("pwned"))));
}

void TstPlatformShell::realShowItemsNeverRunsShell() {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("a;touch pwned"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QString record = tmp.filePath(QStringLiteral("record"));
    qputenv("VEMO_ARGV_FILE", QFile::encodeName(record));

    RecorderLauncher real;
    WorkingDirScope cwd(tmp.path());
    // dbus-send is waited for, and with VEMO_ARGV_EXIT unset the recorder exits 0, so
    // showInFileManager stops there. The record is therefore written on return, without polling.
    QVERIFY(shell::showInFileManager(real, path));
    qunsetenv("VEMO_ARGV_FILE");
    QCOMPARE(readRecorded(record), shell::fileManagerShowItemsArgs(path));
    QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("pwned"))));
}

void TstPlatformShell::realRunCommandLine() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    shell::QtProcessLauncher real;
    WorkingDirScope cwd(tmp.path());
    // The quoted word becomes one argument to touch, so it creates a file with the semicolon in
    // its name and no file named pwned.
    QVERIFY(shell::runCommandLine(real, QStringLiteral("touch \"a;touch pwned\"")));
    // run() waits for the child, so its effect is there on return.
    QVERIFY(QFile::exists(tmp.filePath(QStringLiteral("a;touch pwned"))));
    QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("pwned"))));
    QVERIFY(!shell::runCommandLine(real, QStringLiteral("vemo-no-such-program-here --x")));
}

// run returns the child's exit code, here 3 taken from VEMO_ARGV_EXIT, and an empty optional when
// the program cannot start, which keeps a start failure apart from a zero exit. startDetached and
// runHidden return false for such a program.
void TstPlatformShell::realRunReportsExitAndFailure() {
    shell::QtProcessLauncher real;
    qputenv("VEMO_ARGV_EXIT", "3");
    const auto rc = real.run(QStringLiteral(VEMO_ARGV_RECORDER), {});
    qunsetenv("VEMO_ARGV_EXIT");
    QCOMPARE(rc, std::optional<int>(3));
    QCOMPARE(real.run(QStringLiteral("vemo-no-such-program-here"), {}), std::optional<int>());
    QVERIFY(!real.startDetached(QStringLiteral("vemo-no-such-program-here"), {}));
    QVERIFY(!shell::runHidden(real, QStringLiteral("vemo-no-such-program-here"), {}));
}

QTEST_GUILESS_MAIN(TstPlatformShell)
#include "tst_platform_shell.moc"
