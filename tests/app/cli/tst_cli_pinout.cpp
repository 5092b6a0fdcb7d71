// `vemo52x pinout export` run as a process on a settings file that a pinout page saved, its files compared
// with the ones the page itself writes for the same assignment.
#include "face_fixture.h"
#include "paint_widget.h"
#include "pinout_files.h"
#include "pinout_paint_ctrl.h"

#include <QDate>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

namespace {

// Result of one run of the program. status stays -1 and out and err stay empty when the process
// did not finish within the time limit or did not exit normally.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// The program is looked up in the test binary's own folder, so both must be built into the same
// directory.
QString program() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vemo52x");
}

// Runs the program with folder as its working directory, so relative names in args such as
// settings.json or cli.png resolve there. Output is read only after the process has ended.
Outcome run(const QString& folder, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the program sets itself up without a display
    p.setProcessEnvironment(env);
    p.start(program(), args);
    Outcome o;
    // A timeout and an abnormal exit both return the default Outcome. Its status of -1 matches
    // none of the statuses the tests expect, so such a run fails every comparison.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return o;
    o.status = p.exitCode();
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

// Returns empty bytes when the file cannot be opened, so a missing output compares unequal to any
// non-empty expected file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Extracts a PDF's text with its layout kept, writing it to stdout through the "-" argument. It
// returns an empty string on a non-zero exit or a timeout. Callers check that the tool exists
// before calling this.
QString pdfText(const QString& path) {
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {"-layout", path, "-"});
    return p.waitForFinished(60000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

/// Answers the page's save dialogs with a name in a folder.
struct DialogAnswers {
    // The name handed back to every save dialog. It is set before each button click, so each
    // export lands in its own file.
    QString path;
    // The callback captures this, so the object must outlive every dialog it answers.
    explicit DialogAnswers(FaceEnv& env) : m_env(env) {
        env.dialogs = [this](const Function::FileDialogRequest&) { return path; };
    }
    // Clears the callback so the fixture never calls into a destroyed object.
    ~DialogAnswers() { m_env.dialogs = {}; }

private:
    // Held by reference, so the fixture must outlive this object.
    FaceEnv& m_env;
};

/// Chooses the functions of some interfaces on free pins and gives the plain GPIO records every mode and pull.
void assignSome(PinoutModel& m, const QStringList& groups) {
    // A name's position in this list is also the position of that group's rows in getGroupsInfos.
    const QStringList names = m.groups().names();
    for (const QString& g : groups) {
        const int idx = names.indexOf(g);
        // Groups the chosen chip does not have are skipped, so one list of names can serve several
        // chips.
        if (idx < 0)
            continue;
        // Function names already placed in this group, so each function is chosen on at most one
        // pin. insert's second is false for a name already present.
        std::set<QString> chosen;
        for (const GroupRow& r : m.groups().getGroupsInfos()[static_cast<size_t>(idx)]) {
            const PinSel* s = m.sels().getChipNumberPinSelInfo(r.pin_num);
            // A pin is chosen only when its FUN_INDEX entry is negative and its PIN_MODE_IDX entry
            // is IO_PIN.
            if ((*s)[FUN_INDEX] < 0 && (*s)[PIN_MODE_IDX] == IO_PIN && chosen.insert(r.fun_name).second)
                m.choose(r.pin_num, r.fun_name);
        }
    }
    const int settings[4][2] = {{1, 0}, {1, 1}, {1, 2}, {0, 0}}; // mode, pull
    int variant = 0;
    // Only GPIO records still at mode 0 whose function is chosen on their pin get a setting.
    // variant advances once per such record, across all groups.
    for (int g = 0; g < m.groups().count(); ++g)
        for (const GpioParam& p : *m.params().group(g))
            if (p.cfg.gpio && p.cfg.mode[0] == 0 && m.sels().checkChipPinSelFun(p.pin_num, p.fun_name)) {
                // For example, the sixth matching record has variant 5, and 5 % 4 = 1, so it gets
                // mode 1 and pull 1; the ninth gets the first setting again.
                const int* s = settings[variant++ % 4];
                m.params().setGpioConfigParam(g, p.fun_name, p.pin_num, s[0], s[1]);
            }
}

} // namespace

// Every slot runs the built program as a separate process in a temporary folder.
class TstCliPinout : public QObject {
    Q_OBJECT
private slots:
    void sameFilesAsThePage_data();
    void sameFilesAsThePage();
    void badUse_data();
    void badUse();
    void failedWriteKeepsTheFile();
};

void TstCliPinout::sameFilesAsThePage_data() {
    QTest::addColumn<int>("chip");     // position in the page's chip list
    QTest::addColumn<int>("language"); // 0 Chinese, 1 English
    QTest::addColumn<QStringList>("groups");
    // An empty group list exports the chip with nothing assigned.
    QTest::newRow("nothing chosen") << 2 << 1 << QStringList{};
    QTest::newRow("interfaces and GPIO, English")
        << 2 << 1 << QStringList{"UART0", "I2C0", "PWM0", "TIM1", "P0", "P1", "SPI0"};
    QTest::newRow("another chip, Chinese") << 0 << 0 << QStringList{"UART0", "SPI1", "P0", "TIM1"};
}

void TstCliPinout::sameFilesAsThePage() {
    QFETCH(int, chip);
    QFETCH(int, language);
    QFETCH(QStringList, groups);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();

    // The page: an assignment, its project file and report through its own buttons, its settings saved.
    FaceEnv f(FaceEnv::Shipped, language);
    // The language is stored in the settings as well, so the saved settings file carries it to the
    // command-line run.
    f.cfg.setConfig(QStringLiteral("language"), language);
    f.main.setAnswer(false);
    // The chip is picked before assignSome, which then works on the model of that chip.
    f.page->chipBox()->setCurrentIndex(chip);
    assignSome(f.model(), groups);
    // Dialog answers last only while this object lives; its destructor clears the callback.
    DialogAnswers answers(f);
    answers.path = QDir(folder).filePath("page.overlay");
    // Each click saves to the path set just before it.
    f.page->drawButton(PinoutDlg::ExpPjButton)->click();
    answers.path = QDir(folder).filePath("page.pdf");
    f.page->drawButton(PinoutDlg::ExpPdfButton)->click();
    const QImage page_picture = f.page->paint_ctrl->paint->getPicture().toImage(); // the report's picture
    const QString config = QDir(folder).filePath("settings.json");
    // The settings are saved after the assignment and the exports, so the file holds the same
    // state the page exported. The command line sees only this file.
    QVERIFY(f.cfg.saveToFile(config));
    const QByteArray page_overlay = readAll(QDir(folder).filePath("page.overlay"));
    // A size above 100 bytes makes sure the page wrote a real project file, so an empty
    // command-line output cannot match an empty page output.
    QVERIFY(page_overlay.size() > 100);

    const Outcome o = run(folder, {"pinout", "export", "--config", "settings.json", "--overlay", "cli.overlay", "--png",
                                   "cli.png", "--pdf", "cli.pdf"});
    QVERIFY2(o.status == 0, qPrintable(o.err));
    // The program reports the chip under the same base name the page's model gives it.
    QVERIFY2(o.out.contains(QStringLiteral("chip %1\n").arg(pinout_export::baseFileName(f.model()))),
             qPrintable(o.out));
    QCOMPARE(readAll(QDir(folder).filePath("cli.overlay")), page_overlay);

    QImage png;
    QVERIFY(png.load(QDir(folder).filePath("cli.png"), "PNG"));
    // The loaded PNG is converted to the page picture's format first, since loading may give
    // another pixel format than the page's image.
    QCOMPARE(png.convertToFormat(page_picture.format()), page_picture);

    // The PDF bytes are not compared, only its header. Its text is compared below when pdftotext
    // exists.
    QVERIFY(readAll(QDir(folder).filePath("cli.pdf")).startsWith("%PDF-"));
    // The skip comes after every other check, so those checks have already passed when the tool is
    // missing.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("the report's text needs pdftotext (poppler-utils)");
    const QString page_text = pdfText(QDir(folder).filePath("page.pdf"));
    // Makes sure the page's report has text with the chip name, so two empty extracts cannot
    // compare equal.
    QVERIFY(page_text.contains(f.model().bareChipName() + "_"));
    QCOMPARE(pdfText(QDir(folder).filePath("cli.pdf")), page_text);
}

// Usage errors are expected to exit with status 2 and write failures with status 1.
void TstCliPinout::badUse_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // Giving an output lets these rows get past the "nothing to export" check, so only the fault
    // under test stops them.
    const QStringList out{"--overlay", "x.overlay"};
    QTest::newRow("no command") << QStringList{"pinout"} << 2 << "no pinout command given";
    QTest::newRow("unknown command") << QStringList{"pinout", "import"} << 2 << "unknown pinout command 'import'";
    QTest::newRow("no settings") << QStringList{"pinout", "export"} + out << 2 << "no --config given";
    // With good settings but no output option, the command still has nothing to write and is
    // refused.
    QTest::newRow("nothing to export") << QStringList{"pinout", "export", "--config", "good.json"} << 2
                                       << "nothing to export";
    QTest::newRow("missing settings file")
        << QStringList{"pinout", "export", "--config", "none.json"} + out << 2 << "no settings file none.json";
    QTest::newRow("not JSON") << QStringList{"pinout", "export", "--config", "bad.json"} + out << 2
                              << "bad.json is no settings file";
    QTest::newRow("unknown chip") << QStringList{"pinout", "export", "--config", "other.json"} + out << 2
                                  << "names chip 'vemo9999 (QFN99)'";
    // Only the option's name is matched, not a whole message.
    QTest::newRow("unknown option") << QStringList{"pinout", "export", "--config", "good.json", "--svg", "x"} << 2
                                    << "svg";
    // The folder does not exist, so the write fails with status 1 instead of the usage status 2.
    QTest::newRow("folder missing") << QStringList{"pinout",    "export",    "--config",
                                                   "good.json", "--overlay", "no/such/folder/x.overlay"}
                                    << 1 << "cannot write no/such/folder/x.overlay";
}

void TstCliPinout::badUse() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // All three settings files exist for every row; each row picks one of them by name.
    QVERIFY(write(dir.filePath("good.json"), "{\"pout_chip\": \"vemo5212 (QFN48)\"}"));
    QVERIFY(write(dir.filePath("bad.json"), "{\"pout_chip\": "));
    QVERIFY(write(dir.filePath("other.json"), "{\"pout_chip\": \"vemo9999 (QFN99)\"}"));
    const Outcome o = run(dir.path(), args);
    QCOMPARE(o.status, status);
    // Every message must carry the program's prefix as well as the expected text.
    QVERIFY2(o.err.contains("vemo52x: ") && o.err.contains(message), qPrintable(o.err));
    // No row may leave x.overlay in the folder, not even the rows that name it as their output.
    QVERIFY(!QFileInfo::exists(dir.filePath("x.overlay")));
}

void TstCliPinout::failedWriteKeepsTheFile() {
    // The report cannot be written where a folder has its name; the project file beside it still is, and
    // the exit status tells the script that not everything was written.
    QTemporaryDir dir;
    QVERIFY(write(dir.filePath("good.json"), "{\"pout_chip\": \"vemo5212 (QFN48)\"}"));
    // A folder with the report's name makes writing the PDF fail.
    QVERIFY(QDir(dir.path()).mkdir("report.pdf"));
    // A file inside the folder proves the folder is left as it was.
    QVERIFY(write(dir.filePath("report.pdf/inside"), "kept"));
    const Outcome o = run(
        dir.path(), {"pinout", "export", "--config", "good.json", "--pdf", "report.pdf", "--overlay", "board.overlay"});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains("cannot write report.pdf"), qPrintable(o.err));
    QCOMPARE(readAll(dir.filePath("report.pdf/inside")), QByteArray("kept"));
    // The overlay is still written even though the report failed.
    QVERIFY(readAll(dir.filePath("board.overlay")).startsWith("/*"));
    // Hidden entries are listed too, so no partial or temporary file may be left beside the two
    // expected ones.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"board.overlay", "good.json"}));
}

QTEST_MAIN(TstCliPinout)
#include "tst_cli_pinout.moc"
