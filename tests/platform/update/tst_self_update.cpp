/*
 * Tests the helpers for replacing the running program: the Windows batch and POSIX sh scripts that
 * delete an old file or folder, scheduling such a script to wait for a process before deleting,
 * deciding which name counts as the new program, picking a free script name and starting the new
 * program. Text tests compare scripts or their refusals directly. removalRunsAfterProcessEnds runs
 * a real sh script against a sleep process and watches the script's children through /proc, so
 * that case depends on Linux. The FakeLauncher cases check that refused inputs never reach a
 * launch.
 */
#include "fake_launcher.h"
#include "process_launcher.h"
#include "removal_script.h"
#include "self_update.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using removal_script::Target;
using self_update::Os;
// Registers Os with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Os)

namespace {
// True only when the file opens and every byte is written.
bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

/// The real launcher, keeping the process id of the last program it started.
class WatchedLauncher : public shell::ProcessLauncher {
public:
    // Holds the process id of the last detached start, filled in by QProcess::startDetached; it
    // stays 0 until then.
    qint64 pid = 0;
    bool startDetached(const QString& program, const QStringList& args, const QString& working_dir) override {
        return QProcess::startDetached(program, args, working_dir, &pid);
    }
    std::optional<int> run(const QString& program, const QStringList& args) override {
        return m_real.run(program, args);
    }

private:
    shell::QtProcessLauncher m_real;
};

/// The names of the programs process `pid` runs as its children now (Linux).
QStringList childNames(qint64 pid) {
    // The kernel lists the ids of the main thread's children, separated by blanks. An unreadable
    // file, such as one for a process already gone, gives an empty list.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    // Each id is trimmed because the list ends with a blank. Empty pieces are skipped, and comm
    // supplies each child's program name.
    for (const QByteArray& child : children.readAll().split(' ')) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child.trimmed())));
        if (!child.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly))
            names << QString::fromLatin1(comm.readAll().trimmed());
    }
    return names;
}
} // namespace

class TstSelfUpdate : public QObject {
    Q_OBJECT
private slots:
    void batText_data();
    void batText();
    void batRefusesUnsafePaths_data();
    void batRefusesUnsafePaths();
    void shQuoting();
    void shRefusals();
    void removalRunsAfterProcessEnds_data();
    void removalRunsAfterProcessEnds();
    void scheduleRefusals();
    void newProgram_data();
    void newProgram();
    void freeNames();
    void startProgram();
};

// This is the expected batch text, byte for byte with CRLF endings. The loop retries deletion up
// to 200 times, and after each failed attempt calls a one-line VBScript that sleeps 100 ms, giving
// the old program about 20 seconds to exit. Afterwards the script deletes the helper and then
// itself. The folder variant deletes with rmdir /S /Q and has one more rmdir after the loop.
void TstSelfUpdate::batText_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("single executable") << int(removal_script::File)
                                       << QByteArray("@echo off\r\n"
                                                     "set path=\"C:\\Tools\\vemo52xToolBox.exe\"\r\n"
                                                     "echo Wscript.sleep 100 > t1.vbs\r\n"
                                                     "for /l %%i in (1,1,200) do (\r\n"
                                                     "    if exist %path% (\r\n"
                                                     "        del %path%\r\n"
                                                     "        if exist %path% call t1.vbs\r\n"
                                                     "    )\r\n"
                                                     ")\r\n"
                                                     "del t1.vbs\r\n"
                                                     "del \"C:\\Tools\\tmp.bat\"\r\n"
                                                     "exit\r\n");
    QTest::newRow("installation folder") << int(removal_script::Folder)
                                         << QByteArray("@echo off\r\n"
                                                       "set path=\"C:\\Tools\\vemo52xToolBox.exe\"\r\n"
                                                       "echo Wscript.sleep 100 > t1.vbs\r\n"
                                                       "for /l %%i in (1,1,200) do (\r\n"
                                                       "    if exist %path% (\r\n"
                                                       "        rmdir /S /Q %path%\r\n"
                                                       "        if exist %path% call t1.vbs\r\n"
                                                       "    )\r\n"
                                                       ")\r\n"
                                                       "        rmdir /S /Q %path%\r\n"
                                                       "del t1.vbs\r\n"
                                                       "del \"C:\\Tools\\tmp.bat\"\r\n"
                                                       "exit\r\n");
}

void TstSelfUpdate::batText() {
    QFETCH(int, kind);
    const auto text = removal_script::batText(QStringLiteral("C:\\Tools\\vemo52xToolBox.exe"), QStringLiteral("t1.vbs"),
                                              QStringLiteral("C:\\Tools\\tmp.bat"), Target(kind));
    // batText returns an empty optional on refusal, so that case is ruled out before the text is
    // compared.
    QVERIFY(text);
    QTEST(text->toUtf8(), "text");
}

// Blanks, &, ^ and ! are accepted because they stay inside the quotes. A double quote, a percent
// sign or a line break in the target or script path is refused, as are an empty target and a delay
// name with a folder part or a second word.
void TstSelfUpdate::batRefusesUnsafePaths_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("ok");
    const QString t = QStringLiteral("C:\\A\\b.exe");
    const QString s = QStringLiteral("C:\\A\\tmp.bat");
    QTest::newRow("plain") << t << "t.vbs" << s << true;
    QTest::newRow("blanks, ampersand, caret, bang stay quoted") << "C:\\A & B\\x^y!.exe"
                                                                << "t.vbs" << s << true;
    QTest::newRow("unicode") << QString::fromUtf8("C:\\工具\\b.exe") << "t.vbs" << s << true;
    QTest::newRow("quote in target") << "C:\\A\" & del C:\\*"
                                     << "t.vbs" << s << false;
    QTest::newRow("percent in target") << "C:\\%USERPROFILE%\\b.exe"
                                       << "t.vbs" << s << false;
    QTest::newRow("line break in target") << "C:\\A\r\ndel x"
                                          << "t.vbs" << s << false;
    QTest::newRow("quote in script") << t << "t.vbs"
                                     << "C:\\A\"x.bat" << false;
    QTest::newRow("percent in script") << t << "t.vbs"
                                       << "C:\\%x%.bat" << false;
    QTest::newRow("empty target") << QString() << "t.vbs" << s << false;
    QTest::newRow("delay with a path") << t << "..\\t.vbs" << s << false;
    QTest::newRow("delay with a command") << t << "t.vbs & x" << s << false;
}

void TstSelfUpdate::batRefusesUnsafePaths() {
    QFETCH(QString, target);
    QFETCH(QString, delay);
    QFETCH(QString, script);
    QTEST(bool(removal_script::batText(target, delay, script, removal_script::Folder)), "ok");
}

// shQuote wraps the word in single quotes and replaces each inner quote with '\'' (close, escaped
// quote, reopen). Example: /it's becomes '/it'\''s'.
void TstSelfUpdate::shQuoting() {
    QCOMPARE(removal_script::shQuote(QStringLiteral("/a b/c")), QStringLiteral("'/a b/c'"));
    QCOMPARE(removal_script::shQuote(QStringLiteral("/it's")), QStringLiteral("'/it'\\''s'"));
    // What sh makes of the quoted word is the word itself, whatever it holds.
    const QString nasty = QStringLiteral("/tmp/a'b\"c $(touch x) `id` $HOME;\n*");
    QProcess p;
    // printf %s prints the word unchanged and without a newline, so the output compares directly;
    // $(...), backquotes, $HOME, ; and * must all come back literally.
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("printf %s ") + removal_script::shQuote(nasty)});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), nasty);
}

// shText refuses a relative target or script path, a target that is the root folder (also when
// written //./) and a zero third argument. The first call shows the accepted form.
void TstSelfUpdate::shRefusals() {
    QVERIFY(
        removal_script::shText(QStringLiteral("/opt/tool"), QStringLiteral("/opt/tmp.sh"), 42, removal_script::Folder));
    QVERIFY(!removal_script::shText(QStringLiteral("relative/tool"), QStringLiteral("/opt/tmp.sh"), 42,
                                    removal_script::Folder));
    QVERIFY(!removal_script::shText(QStringLiteral("/opt/tool"), QStringLiteral("tmp.sh"), 42, removal_script::Folder));
    QVERIFY(!removal_script::shText(QStringLiteral("/"), QStringLiteral("/tmp.sh"), 42, removal_script::Folder));
    QVERIFY(!removal_script::shText(QStringLiteral("//./"), QStringLiteral("/tmp.sh"), 42, removal_script::Folder));
    QVERIFY(
        !removal_script::shText(QStringLiteral("/opt/tool"), QStringLiteral("/opt/tmp.sh"), 0, removal_script::File));
}

void TstSelfUpdate::removalRunsAfterProcessEnds_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("installation folder") << int(removal_script::Folder);
    QTest::newRow("single executable") << int(removal_script::File);
}

void TstSelfUpdate::removalRunsAfterProcessEnds() {
    QFETCH(int, kind);
    QTemporaryDir dir;
    // Blanks and a quote in the names: the script must still name exactly these.
    const QString work = dir.filePath("it's a work dir");
    const QString install = work + "/old version";
    QVERIFY(QDir().mkpath(install + "/res"));
    QVERIFY(writeFile(install + "/vemo52xToolBox", "old"));
    QVERIFY(writeFile(install + "/res/a.txt", "a"));
    QVERIFY(writeFile(work + "/neighbour.txt", "keep"));
    // The Folder row deletes the whole install folder; the File row deletes only the program
    // inside it.
    const QString target = kind == removal_script::Folder ? install : install + "/vemo52xToolBox";

    // A sleep process stands in for the old program, and its id is what the script waits on.
    QProcess stand_in;
    stand_in.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(stand_in.waitForStarted());
    WatchedLauncher real;
    QVERIFY(self_update::scheduleRemoval(real, target, Target(kind), stand_in.processId()));
    // The script is written next to the target, so it appears in the target's parent folder.
    const QString script_dir = QFileInfo(target).absolutePath();
    QTRY_COMPARE(QDir(script_dir).entryList({QStringLiteral("tmp*.sh")}).size(), 1);

    // The script has found the process running and waits for it (the sleep of its loop): the old
    // version is still there.
    QVERIFY(real.pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(childNames(real.pid).contains(QStringLiteral("sleep")), 20000);
    QVERIFY(QFileInfo::exists(target));
    stand_in.kill();
    QVERIFY(stand_in.waitForFinished());

    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(target), 20000);
    // The script also deletes itself once done.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(script_dir).entryList({QStringLiteral("tmp*.sh")}).isEmpty(), 20000);
    // Only the target is deleted: the sibling file in work survives, and in the File row so does
    // the rest of the install folder.
    QVERIFY(QFileInfo::exists(work + "/neighbour.txt"));
    if (kind == removal_script::File)
        QVERIFY(QFileInfo::exists(install + "/res/a.txt"));
}

// Each of these is refused before any launch: a relative path, a missing path, a symlink, a file
// given as Folder and a folder given as File.
void TstSelfUpdate::scheduleRefusals() {
    QTemporaryDir dir;
    FakeLauncher launcher;
    launcher.startable << QStringLiteral("/bin/sh");
    QVERIFY(writeFile(dir.filePath("prog"), "x"));
    QVERIFY(QFile::link(dir.filePath("prog"), dir.filePath("link")));
    QVERIFY(!self_update::scheduleRemoval(launcher, QStringLiteral("relative"), removal_script::File, 1));
    QVERIFY(!self_update::scheduleRemoval(launcher, dir.filePath("missing"), removal_script::File, 1));
    QVERIFY(!self_update::scheduleRemoval(launcher, dir.filePath("link"), removal_script::File, 1));
    QVERIFY(!self_update::scheduleRemoval(launcher, dir.filePath("prog"), removal_script::Folder, 1));
    QVERIFY(!self_update::scheduleRemoval(launcher, dir.path(), removal_script::File, 1));
    QVERIFY(launcher.calls.isEmpty());
    // A script that cannot be started is not left behind.
    launcher.startable.clear();
    // /bin/sh is no longer startable, so one start is attempted and fails, and the script written
    // for it must be deleted again.
    QVERIFY(!self_update::scheduleRemoval(launcher, dir.filePath("prog"), removal_script::File, 1));
    QCOMPARE(launcher.calls.size(), 1);
    QVERIFY(QDir(dir.path()).entryList({QStringLiteral("tmp*")}).isEmpty());
}

// On Windows any name ending in .exe, in any case, counts unless it has a slash or backslash. On
// POSIX only the exact given name counts, with no extension or folder, and only when it is
// executable.
void TstSelfUpdate::newProgram_data() {
    QTest::addColumn<Os>("os");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("found");
    QTest::newRow("windows exe") << Os::Windows << "vemo52xToolBox.exe" << false << true;
    QTest::newRow("windows any exe, any case") << Os::Windows << "Setup.EXE" << false << true;
    QTest::newRow("windows exe in a folder") << Os::Windows << "bin/tool.exe" << false << false;
    QTest::newRow("windows exe behind a backslash") << Os::Windows << "bin\\tool.exe" << false << false;
    QTest::newRow("windows dll") << Os::Windows << "tool.dll" << false << false;
    QTest::newRow("posix program") << Os::Posix << "vemo52xToolBox" << true << true;
    QTest::newRow("posix not executable") << Os::Posix << "vemo52xToolBox" << false << false;
    QTest::newRow("posix other name") << Os::Posix << "vemo52x" << true << false;
    QTest::newRow("posix exe name") << Os::Posix << "vemo52xToolBox.exe" << true << false;
    QTest::newRow("posix in a folder") << Os::Posix << "bin/vemo52xToolBox" << true << false;
}

void TstSelfUpdate::newProgram() {
    QFETCH(Os, os);
    QFETCH(QString, name);
    QFETCH(bool, executable);
    QTEST(self_update::isNewProgram(os, name, executable, QStringLiteral("vemo52xToolBox")), "found");
}

// firstFreeName tries the base plus the extension, then the base with 1, 2 and so on appended.
// Here tmp.bat and tmp1.bat exist and tmp2.bat is a dangling link, which still counts as taken, so
// the answer is tmp3.bat.
void TstSelfUpdate::freeNames() {
    QTemporaryDir dir;
    QCOMPARE(self_update::firstFreeName(dir.path(), "tmp", ".bat"), QStringLiteral("tmp.bat"));
    QVERIFY(writeFile(dir.filePath("tmp.bat"), ""));
    QVERIFY(writeFile(dir.filePath("tmp1.bat"), ""));
    QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("tmp2.bat")));
    QCOMPARE(self_update::firstFreeName(dir.path(), "tmp", ".bat"), QStringLiteral("tmp3.bat"));
}

// A missing or non-executable program, or a working folder that does not exist, gives false with
// no call; the final count of 2 confirms that only the two successful starts were launched.
void TstSelfUpdate::startProgram() {
    QTemporaryDir dir;
    FakeLauncher launcher;
    const QString prog = dir.filePath("vemo52xToolBox");
    launcher.startable << prog;
    QVERIFY(writeFile(prog, "#!/bin/sh\n"));
    QVERIFY(!self_update::startProgram(launcher, prog)); // not executable yet
    // Adding the owner execute bit is what turns the refusal into a start.
    QVERIFY(QFile::setPermissions(prog, QFile::permissions(prog) | QFile::ExeOwner | QFile::ExeUser));
    QVERIFY(self_update::startProgram(launcher, prog));
    QCOMPARE(launcher.calls.size(), 1);
    QCOMPARE(launcher.calls[0].program, prog);
    // Without a folder argument, the program starts with no arguments and an empty working folder.
    QVERIFY(launcher.calls[0].args.isEmpty());
    QVERIFY(launcher.calls[0].working_dir.isEmpty());
    QVERIFY(!self_update::startProgram(launcher, dir.filePath("missing")));
    // In a folder of its own, which must exist.
    QVERIFY(self_update::startProgram(launcher, prog, dir.path()));
    QCOMPARE(launcher.calls.last().working_dir, dir.path());
    QVERIFY(!self_update::startProgram(launcher, prog, dir.filePath("no such folder")));
    QCOMPARE(launcher.calls.size(), 2);
}

QTEST_GUILESS_MAIN(TstSelfUpdate)
#include "tst_self_update.moc"
