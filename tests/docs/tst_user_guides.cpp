// Checks the user guides as the build leaves them beside the program, through the poppler tools a reader's
// PDF viewer would rely on: every page renders, every font is embedded, the text can be extracted and
// names each face in the guide's language. Also checks the Markdown-to-PDF tool's refusals.
#include "language_ctrl.h"
#include "res_ctrl.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

QString withoutSpace(QString text) {
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

bool hasInk(const QImage& page) {
    const QImage g = page.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < g.height(); ++y) {
        const uchar* line = g.constScanLine(y);
        for (int x = 0; x < g.width(); ++x)
            if (line[x] < 128)
                return true;
    }
    return false;
}

} // namespace

class TstUserGuides : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyPageRenders_data() { languages(); }
    void everyPageRenders();
    void everyFontIsEmbedded_data() { languages(); }
    void everyFontIsEmbedded();
    void textNamesEveryFace_data() { languages(); }
    void textNamesEveryFace();
    void showsPicturesOfTheFaces_data() { languages(); }
    void showsPicturesOfTheFaces();
    void besideTheProgramIsTheBuiltGuide_data() { languages(); }
    void besideTheProgramIsTheBuiltGuide();
    void toolRefusesBadInput_data();
    void toolRefusesBadInput();
    void toolNumbersChaptersInContents();

private:
    static void languages();
    QString guidePath() const;
    QString m_pdfinfo, m_pdftoppm, m_pdffonts, m_pdftotext, m_pdfimages;
};

void TstUserGuides::initTestCase() {
    m_pdfinfo = tool("pdfinfo");
    m_pdftoppm = tool("pdftoppm");
    m_pdffonts = tool("pdffonts");
    m_pdftotext = tool("pdftotext");
    m_pdfimages = tool("pdfimages");
    if (m_pdfinfo.isEmpty() || m_pdftoppm.isEmpty() || m_pdffonts.isEmpty() || m_pdftotext.isEmpty() ||
        m_pdfimages.isEmpty())
        QSKIP("the poppler tools (pdfinfo, pdftoppm, pdffonts, pdftotext, pdfimages) are missing: "
              "install poppler-utils (scripts/setup.sh does)");
}

void TstUserGuides::languages() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("built");
    QTest::newRow("Chinese") << "cn_doc" << 0 << "user-guide.zh.pdf";
    QTest::newRow("English") << "en_doc" << 1 << "user-guide.en.pdf";
}

QString TstUserGuides::guidePath() const {
    QFETCH(QString, key);
    // Where the Help menu looks: the resource table's name under res/file beside the program.
    return ResControl().getFileRealPath(key).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void TstUserGuides::everyPageRenders() {
    QFETCH(int, mode);
    const QString pdf = guidePath();
    QVERIFY2(QFile::exists(pdf), qPrintable(pdf));

    const Run info = run(m_pdfinfo, {pdf});
    QCOMPARE(info.code, 0);
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.out);
    QVERIFY(pages.hasMatch());
    const int count = pages.captured(1).toInt();
    QVERIFY2(count >= 8, qPrintable(QString("only %1 pages").arg(count)));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Run render = run(m_pdftoppm, {"-r", "30", "-png", pdf, dir.filePath("page")});
    QCOMPARE(render.code, 0);
    // poppler reports a damaged file (cross-reference table, stream lengths, fonts) on standard error.
    QVERIFY2(render.err.trimmed().isEmpty(), qPrintable(render.err));
    const QStringList pngs = QDir(dir.path()).entryList({"page*.png"}, QDir::Files, QDir::Name);
    QCOMPARE(pngs.size(), count);
    for (const QString& png : pngs) {
        const QImage page(dir.filePath(png));
        QVERIFY2(!page.isNull(), qPrintable(png));
        QVERIFY2(page.height() > page.width(), qPrintable(png + " is not upright A4"));
        QVERIFY2(hasInk(page), qPrintable(png + " is blank"));
    }

    // Text pages carry their number in the footer, counted without the title page.
    const Run text = run(m_pdftotext, {"-enc", "UTF-8", pdf, "-"});
    QCOMPARE(text.code, 0);
    const QString footer = mode == 0 ? QString::fromUtf8("第%1页，共%2页") : QStringLiteral("Page%1of%2");
    QVERIFY(withoutSpace(text.out).contains(footer.arg(1).arg(count - 1)));
    QVERIFY(withoutSpace(text.out).contains(footer.arg(count - 1).arg(count - 1)));
}

void TstUserGuides::everyFontIsEmbedded() {
    QFETCH(int, mode);
    const Run fonts = run(m_pdffonts, {guidePath()});
    QCOMPARE(fonts.code, 0);
    // name type... emb sub uni object generation: read from the right, the type may hold blanks.
    QStringList names;
    const QStringList lines = fonts.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    for (const QString& line : lines) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        QVERIFY2(f.size() >= 7, qPrintable(line));
        QVERIFY2(f[f.size() - 5] == QLatin1String("yes"), qPrintable("not embedded: " + line));
        QVERIFY2(f[f.size() - 3] == QLatin1String("yes"), qPrintable("no text map: " + line));
        names << f[0];
    }
    QVERIFY(!names.isEmpty());
    // Latin text in Times New Roman's metric twin; Chinese in the Noto CJK faces.
    QVERIFY2(names.filter(QStringLiteral("LiberationSerif")).size() >= 2, qPrintable(names.join(' ')));
    if (mode == 0)
        QVERIFY2(!names.filter(QRegularExpression(QStringLiteral("Noto(Serif|Sans)CJK"))).isEmpty(),
                 qPrintable(names.join(' ')));
}

void TstUserGuides::textNamesEveryFace() {
    QFETCH(int, mode);
    const Run text = run(m_pdftotext, {"-enc", "UTF-8", guidePath(), "-"});
    QCOMPARE(text.code, 0);
    const QString flat = withoutSpace(text.out);

    LanguageControl language;
    QVERIFY(language.load());
    QVERIFY(language.setMode(mode));
    // The faces' titles as the View menu names them; the download face is "DFU" in both languages.
    QStringList titles{QStringLiteral("DFU")};
    for (const char* key : {"rf_test", "pinout", "rf_rssi", "production"})
        titles << language.str(key);
    for (const QString& title : titles) {
        QVERIFY(!title.isEmpty());
        QVERIFY2(flat.contains(withoutSpace(title)), qPrintable("no \"" + title + "\" in the guide"));
    }
    // Copied or searched text must be the ideographs, not the radicals that share their glyphs.
    for (const QChar c : text.out)
        QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF,
                 qPrintable(QString("radical U+%1 in the text").arg(c.unicode(), 4, 16, QLatin1Char('0'))));
    if (mode == 0)
        QVERIFY(flat.contains(QString::fromUtf8("用户指南")));
}

void TstUserGuides::showsPicturesOfTheFaces() {
    const Run list = run(m_pdfimages, {"-list", guidePath()});
    QCOMPARE(list.code, 0);
    int pictures = 0;
    for (const QString& line : list.out.split(QLatin1Char('\n')).mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        // page num type width height ...: a picture of a window is a wide image, not an icon.
        if (f.size() > 4 && f[2] == QLatin1String("image") && f[3].toInt() >= 800)
            ++pictures;
    }
    QCOMPARE(pictures, 6);
}

void TstUserGuides::besideTheProgramIsTheBuiltGuide() {
    // The res/ copy runs on every build; what lies beside the program must be this build's guide.
    QFETCH(QString, built);
    QFile made(QStringLiteral(VEMO_DOCS_BUILD_DIR "/") + built);
    QFile beside(guidePath());
    QVERIFY(made.open(QIODevice::ReadOnly));
    QVERIFY(beside.open(QIODevice::ReadOnly));
    QVERIFY(made.readAll() == beside.readAll());
}

void TstUserGuides::toolRefusesBadInput_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing picture") << "# Guide\n\n## One\n\n![face](nowhere.png)\n"
                                     << "nowhere.png";
    QTest::newRow("no title") << "## One\n\nText.\n"
                              << "no title";
}

void TstUserGuides::toolRefusesBadInput() {
    QFETCH(QString, markdown);
    QFETCH(QString, says);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile md(dir.filePath("guide.md"));
    QVERIFY(md.open(QIODevice::WriteOnly));
    md.write(markdown.toUtf8());
    md.close();
    const QString pdf = dir.filePath("guide.pdf");
    const Run r = run(QCoreApplication::applicationDirPath() + "/vemo_md2pdf",
                      {"--lang", "en", "--images", dir.path(), md.fileName(), pdf});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // A refused guide leaves no file a build could take for a finished one.
    QVERIFY(!QFile::exists(pdf));
}

void TstUserGuides::toolNumbersChaptersInContents() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(dir.filePath("face.png")));
    QFile md(dir.filePath("guide.md"));
    QVERIFY(md.open(QIODevice::WriteOnly));
    md.write("# Sample guide\n\n## Alpha\n\nFirst.\n\n### Detail\n\n![face](face.png)\n\n*Figure 1. A face.*\n\n"
             "## Beta\n\nSecond.\n");
    md.close();
    const QString pdf = dir.filePath("guide.pdf");
    const Run r = run(QCoreApplication::applicationDirPath() + "/vemo_md2pdf",
                      {"--lang", "en", "--images", dir.path(), "--subtitle", "Version 9", md.fileName(), pdf});
    QCOMPARE(r.code, 0);
    if (m_pdftotext.isEmpty())
        QSKIP("pdftotext is missing: install poppler-utils");
    const Run text = run(m_pdftotext, {"-enc", "UTF-8", "-layout", pdf, "-"});
    QCOMPARE(text.code, 0);
    const QStringList pages = text.out.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QVERIFY2(pages.size() >= 2, qPrintable(text.out));
    // Title page: the title, the subtitle and the contents with the chapters' numbers and pages.
    QVERIFY(pages[0].contains("Sample guide"));
    QVERIFY(pages[0].contains("Version 9"));
    QVERIFY(QRegularExpression("1 +Alpha[ .]*1").match(pages[0]).hasMatch());
    QVERIFY(QRegularExpression("2 +Beta[ .]*1").match(pages[0]).hasMatch());
    QVERIFY(!pages[0].contains("Detail"));
    // Text page: numbered headings, the section below its chapter, the running head and the footer.
    QVERIFY(QRegularExpression("1\\.1 +Detail").match(pages[1]).hasMatch());
    QVERIFY(pages[1].contains("Page 1 of 1"));
    QVERIFY(!pages[1].contains("# Sample guide"));
}

QTEST_MAIN(TstUserGuides)
#include "tst_user_guides.moc"
