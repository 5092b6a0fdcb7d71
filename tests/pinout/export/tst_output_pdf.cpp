// The PDF page writer: page head and tail, the head text cut to fit, a table over several pages with the
// row-height rule and its limit, long texts broken within their rows, and no file unless the whole
// document was made and written.

#include "output_pdf_ctrl.h"
#include "pdf_tools.h"
#include "pinout_report.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {
using Column = OutputPdfCtrl::Column;

/// Keeps what the writer is given in memory instead of a file.
struct MemoryWriter {
    // Each call of the returned writer replaces path and bytes with its own arguments and bumps
    // calls, so a test can tell both what was written last and whether anything was written at
    // all.
    QString path;
    QByteArray bytes;
    int calls = 0;
    // The lambda captures this, so the MemoryWriter must outlive the OutputPdfCtrl holding its
    // writer; it always reports success and leaves the error pointer alone.
    atomic_file::Writer writer() {
        return [this](const QString& p, const QByteArray& data, QString*) {
            ++calls;
            path = p;
            bytes = data;
            return true;
        };
    }
};

// Five columns whose last one, marked 0, is the description column that lastColumnTakesTheRest
// expects to fill the remaining width.
std::vector<Column> head5() {
    return {{"Number", 1}, {"Name", 1}, {"Type", 1}, {"Function", 1}, {"Description", 0}};
}

// For example row(3) gives "3", "P0.03", "I/O", "FUN3", "function 3 of the chip"; only a null desc
// picks that default, while an empty but non-null one stays empty.
QStringList row(int i, const QString& desc = QString()) {
    return {QString::number(i), QStringLiteral("P0.%1").arg(i, 2, 10, QLatin1Char('0')), "I/O",
            QStringLiteral("FUN%1").arg(i), desc.isNull() ? QStringLiteral("function %1 of the chip").arg(i) : desc};
}

// An unreadable file yields an empty array, so a comparison against expected content fails rather
// than stopping the test.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstOutputPdf : public QObject {
    Q_OBJECT
private slots:
    void init();
    void pageSize();
    void headTextCutToFit();
    void tableOverPages_data();
    void tableOverPages();
    void lastColumnTakesTheRest();
    void rowHeights_data();
    void rowHeights();
    void longTextBrokenInItsRow();
    void failedWriteKeepsTheFile();
    void failedStepWritesNothing();

private:
    QString pdfPath(const QByteArray& bytes);
    // Shared by all test functions, so every saved PDF stays on disk until the test object is
    // destroyed.
    QTemporaryDir m_dir;
    int m_files = 0;
};

// init runs before each test function, so every test is skipped when any one of the three tools is
// missing.
void TstOutputPdf::init() {
    if (!pdf_tools::present())
        QSKIP("needs poppler-utils (pdftotext, pdfinfo, pdffonts)");
}

// The counter gives each save its own name, so the third call writes doc3.pdf; on a failed save
// the empty path makes later tool runs return empty text and the checks fail.
QString TstOutputPdf::pdfPath(const QByteArray& bytes) {
    const QString path = m_dir.filePath(QStringLiteral("doc%1.pdf").arg(++m_files));
    return pdf_tools::save(path, bytes) ? path : QString();
}

void TstOutputPdf::pageSize() {
    OutputPdfCtrl pdf;
    // Before a file is opened the page reports one pixel less height than after setSaveToFile.
    QCOMPARE(pdf.pageSize(), QSize(1403, 1984));
    MemoryWriter mem;
    OutputPdfCtrl open(mem.writer());
    QVERIFY(open.setSaveToFile("a.pdf"));
    // The full page of the PDF output: A3 is 842 x 1191 points, at 120 dpi and without printer margins.
    QCOMPARE(open.pageSize(), QSize(1403, 1985));
    // The content area is 120 narrower and 180 shorter than the opened page.
    QCOMPARE(open.contentWidth(), 1283);
    QCOMPARE(open.contentHeight(), 1805);
    QCOMPARE(open.pageNumber(), 1);
    // Only here are the finished bytes handed to the writer, so mem.bytes is empty before this
    // call.
    QVERIFY(open.setSaveToFileEnd());
    const QString path = pdfPath(mem.bytes);
    const QString info = pdf_tools::run("pdfinfo", {path});
    // The pattern accepts 841 or 842 by 1190 or 1191 with any decimals, so small rounding in the
    // page size still passes.
    QVERIFY2(info.contains(QRegularExpression("Page size:\\s+84[12][.\\d]* x 119[01][.\\d]* pts \\(A3\\)")),
             qPrintable(info));
}

void TstOutputPdf::headTextCutToFit() {
    MemoryWriter mem;
    OutputPdfCtrl pdf(mem.writer());
    // Three hundred digits, far wider than the content; the loop below drops one character at a
    // time until the head font fits, and fits > 20 confirms a real cut was found.
    const QString head = QString("0123456789").repeated(30);
    pdf.setHeadText(head);
    QVERIFY(pdf.setSaveToFile("head.pdf"));
    int fits = head.size();
    while (pdf.textWidth(OutputPdfCtrl::Font::Head, head.left(fits)) > pdf.contentWidth())
        --fits;
    QVERIFY(fits > 20 && fits < head.size());
    // Drawing one page's head and tail moves the page number from 1 to 2, and the tail's "1"
    // becomes the page's last non-blank line.
    QVERIFY(pdf.drawPageHeadAndTail(0));
    QCOMPARE(pdf.pageNumber(), 2);
    QVERIFY(pdf.setSaveToFileEnd());
    // Without layout the head comes out as one run of digits that can be searched as a substring.
    const QString text = pdf_tools::text(pdfPath(mem.bytes), 1, false);
    QVERIFY2(text.contains(head.left(fits)), qPrintable(text));
    // Exactly fits characters are drawn: one more would have been wider than the content.
    QVERIFY(!text.contains(head.left(fits + 1)));
    QCOMPARE(pdf_tools::lastLine(text), QString("1"));
}

// The counts are meant to land on one page, just past the first page, and beyond three pages for
// the writer's row height.
void TstOutputPdf::tableOverPages_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("one page") << 10;
    QTest::newRow("just over a page") << 49;
    QTest::newRow("three pages and more") << 160;
}

void TstOutputPdf::tableOverPages() {
    QFETCH(int, rows);
    MemoryWriter mem;
    OutputPdfCtrl pdf(mem.writer());
    pdf.setHeadText("vemo5212_QFN48 Pinout Configuration");
    std::vector<QStringList> table;
    for (int i = 1; i <= rows; ++i)
        table.push_back(row(i));
    QVERIFY(pdf.setSaveToFile("table.pdf"));
    QVERIFY(pdf.drawPageHeadAndTail(0));
    QVERIFY(pdf.drawPageTitle("2.Pins Configuration"));
    QVERIFY(pdf.drawTable(head5(), table));
    QVERIFY(pdf.setSaveToFileEnd());

    // Rows of one row height each: below the title and the head row on the first page, from the top after.
    const int rh = pdf.rowHeight();
    // If first were 48 and later 51, then 49 rows give 1 + (1 + 50) / 51 = 2 pages and 160 rows
    // give 1 + (112 + 50) / 51 = 4 pages.
    const int first = (pdf.contentHeight() - pdf.titleHeight() - rh) / rh;
    const int later = pdf.contentHeight() / rh;
    // The added later - 1 rounds the division up, so a partly filled last page still counts.
    const int expected_pages = rows <= first ? 1 : 1 + (rows - first + later - 1) / later;
    const QString path = pdfPath(mem.bytes);
    QCOMPARE(pdf_tools::pages(path), expected_pages);
    // Each page's tail advances the page number, so it ends one past the last page.
    QCOMPARE(pdf.pageNumber(), expected_pages + 1);
    int next = 1;
    for (int page = 1; page <= expected_pages; ++page) {
        const QString text = pdf_tools::text(path, page);
        QVERIFY2(text.contains("vemo5212_QFN48 Pinout Configuration"), qPrintable(text));
        // The tail puts the page number on the last non-blank line of each page.
        QCOMPARE(pdf_tools::lastLine(text), QString::number(page));
        QCOMPARE(text.contains("Description"), page == 1); // the head row is not repeated
        QCOMPARE(text.contains("Pins Configuration"), page == 1);
        // The last page holds only the rows left over, never a full later count.
        const int on_page = page == 1 ? std::min(rows, first) : std::min(rows - next + 1, later);
        // The pattern needs the row's cells in order, and \b keeps row 1 from matching inside 11
        // or 21.
        for (int i = next; i < next + on_page; ++i)
            QVERIFY2(
                text.contains(QRegularExpression(QStringLiteral("\\b%1\\s+P0\\.%2\\s+I/O\\s+FUN%1\\s+function %1 of")
                                                     .arg(i)
                                                     .arg(i, 2, 10, QLatin1Char('0')))),
                qPrintable(QStringLiteral("row %1 on page %2").arg(i).arg(page)));
        next += on_page;
    }
    // Every row was found, in order, with none skipped between pages.
    QCOMPARE(next, rows + 1);
}

void TstOutputPdf::lastColumnTakesTheRest() {
    OutputPdfCtrl pdf;
    std::vector<int> w = pdf.columnWidths(head5(), {row(1), row(2)});
    QCOMPARE(w.size(), size_t(5));
    int others = 0;
    for (size_t c = 0; c < 4; ++c) {
        // Each non-last column is the wider of its bold head text and the row cell compared here,
        // plus one edge on each side.
        QCOMPARE(w[c], std::max(pdf.textWidth(OutputPdfCtrl::Font::DefaultBold, head5()[c].first),
                                pdf.textWidth(OutputPdfCtrl::Font::Default, row(2)[static_cast<int>(c)])) +
                           2 * OutputPdfCtrl::TABLE_W_EDGE);
        others += w[c];
    }
    // The last column gets whatever content width the others leave.
    QCOMPARE(w[4], pdf.contentWidth() - others);

    // Other columns that would leave the last one narrower than its minimum give way to it.
    const QString wide = QString("W").repeated(60);
    // Two 60-W columns would squeeze the last one, so they shrink until it keeps its minimum, up
    // to two wider from rounding, and the three still sum to the content width.
    w = pdf.columnWidths({{wide, 1}, {wide, 1}, {"D", 0}}, {});
    QVERIFY(w[2] >= pdf.minLastColumnWidth() && w[2] <= pdf.minLastColumnWidth() + 2); // what rounding leaves
    QCOMPARE(w[0] + w[1] + w[2], pdf.contentWidth());
    QVERIFY(w[0] > 0 && w[1] > 0);
}

void TstOutputPdf::rowHeights_data() {
    QTest::addColumn<int>("pieces");    // started pieces of the last column's text room the text needs
    QTest::addColumn<bool>("complete"); // a text for every column
    QTest::addColumn<int>("heights");   // expected row heights
    QTest::newRow("fits") << 0 << true << 1;
    QTest::newRow("one piece over") << 2 << true << 3;
    QTest::newRow("three pieces") << 3 << true << 4;
    QTest::newRow("a missing text keeps one height") << 3 << false << 1;
}

void TstOutputPdf::rowHeights() {
    QFETCH(int, pieces);
    QFETCH(bool, complete);
    QFETCH(int, heights);
    OutputPdfCtrl pdf;
    const std::vector<int> widths = pdf.columnWidths(head5(), {row(1)});
    // The room is the last column's width less its two edges, the space text can actually fill.
    const int room = widths.back() - 2 * OutputPdfCtrl::TABLE_W_EDGE;
    // A text just over pieces - 1 rooms wide needs `pieces` pieces.
    QString desc = "x";
    // With pieces 0 the loop never runs and desc stays "x"; otherwise it grows until wider than
    // pieces - 1 rooms, so it needs exactly pieces of them.
    while (pieces > 0 && pdf.textWidth(OutputPdfCtrl::Font::Default, desc) <= (pieces - 1) * room)
        desc += "x";
    QStringList r = row(1, desc);
    if (!complete)
        r.removeLast(), r << QString(), r.removeLast(), r.removeLast();
    QCOMPARE(pdf.rowHeightOf(r, widths, 5), heights * pdf.rowHeight());
}

void TstOutputPdf::longTextBrokenInItsRow() {
    // Wide first columns leave the description its minimum width, so a long text needs several lines.
    MemoryWriter mem;
    OutputPdfCtrl pdf(mem.writer());
    // Ninety W characters leave the description column only its minimum width.
    const QString wide = QString("W").repeated(90);
    const std::vector<Column> head = {{wide, 1}, {"N", 1}, {"Description", 0}};
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("word%1").arg(i);
    const std::vector<QStringList> table = {{"1", "a", words.join(' ')}, {"2", "b", "after"}};
    QVERIFY(pdf.setSaveToFile("long.pdf"));
    const std::vector<int> widths = pdf.columnWidths(head, table);
    QVERIFY(widths.back() <= pdf.minLastColumnWidth() + 2);
    // The text must already need at least three row heights before drawing, or the line checks
    // below would prove nothing.
    QVERIFY(pdf.rowHeightOf(table[0], widths, 3) >= 3 * pdf.rowHeight());
    QVERIFY(pdf.drawTable(head, table));
    QVERIFY(pdf.setSaveToFileEnd());
    const QStringList lines = pdf_tools::text(pdfPath(mem.bytes), 1, false).split('\n', Qt::SkipEmptyParts);
    // Every word is there, on several lines, and the next row follows the whole text.
    int first_line = -1, last_line = -1, after = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains("word0 "))
            first_line = i;
        if (lines[i].contains("word59"))
            last_line = i;
        if (lines[i].contains("after"))
            after = i;
    }
    // Joining the lines lets each word be found wherever it was broken, and \b keeps word5 from
    // matching inside word50.
    const QString all = lines.join(' ');
    for (const QString& w : words)
        QVERIFY2(all.contains(QRegularExpression("\\b" + w + "\\b")), qPrintable(w));
    // The next row starts below the last line of the broken text, not beside it.
    QVERIFY(first_line >= 0 && last_line > first_line && after > last_line);
}

void TstOutputPdf::failedWriteKeepsTheFile() {
    const QString path = m_dir.filePath("kept.pdf");
    QVERIFY(pdf_tools::save(path, "an earlier report"));
    // The writer fails with a message, which must come back from lastError while the earlier file
    // stays as it was.
    OutputPdfCtrl pdf([](const QString&, const QByteArray&, QString* error) {
        *error = QStringLiteral("No space left on device");
        return false;
    });
    QVERIFY(pdf.setSaveToFile(path));
    QVERIFY(pdf.drawPageHeadAndTail(0));
    QVERIFY(!pdf.setSaveToFileEnd());
    QCOMPARE(pdf.lastError(), QString("No space left on device"));
    QCOMPARE(readAll(path), QByteArray("an earlier report"));

    // The real writer into a folder that refuses writing (not for root, who may write anywhere).
    if (geteuid() == 0)
        return;
    QTemporaryDir locked;
    const QString target = QDir(locked.path()).filePath("report.pdf");
    QVERIFY(pdf_tools::save(target, "an earlier report"));
    // Without write permission on the folder the real writer cannot create or replace files in it.
    QVERIFY(QFile::setPermissions(locked.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    OutputPdfCtrl real;
    QVERIFY(real.setSaveToFile(target));
    QVERIFY(real.drawPageHeadAndTail(0));
    QVERIFY(!real.setSaveToFileEnd());
    QVERIFY(!real.lastError().isEmpty());
    // Write permission is restored so QTemporaryDir can remove the folder afterwards.
    QFile::setPermissions(locked.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(readAll(target), QByteArray("an earlier report"));
}

void TstOutputPdf::failedStepWritesNothing() {
    MemoryWriter mem;
    pinout_export::PinoutReport report;
    report.head_text = "vemo5212_QFN48 Pinout Configuration";
    report.picture_title = "1.Pinout Configuration";
    report.table_title = "2.Pins Configuration";
    report.columns = head5();
    report.rows = {row(1)};
    QString error;
    // A null QImage makes the report fail with "no picture" before the writer is ever called.
    QVERIFY(!pinout_export::writePinoutReport(report, QImage(), "report.pdf", mem.writer(), &error));
    QCOMPARE(mem.calls, 0);
    QCOMPARE(error, QString("no picture"));

    // With a picture, the report is two pages: the drawing, then the table.
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    QVERIFY(pinout_export::writePinoutReport(report, picture, "report.pdf", mem.writer(), &error));
    QCOMPARE(mem.calls, 1);
    QCOMPARE(mem.path, QString("report.pdf"));
    const QString path = pdfPath(mem.bytes);
    QCOMPARE(pdf_tools::pages(path), 2);
    QVERIFY(pdf_tools::text(path, 1).contains("1.Pinout Configuration"));
    QVERIFY(pdf_tools::text(path, 2).contains("2.Pins Configuration"));
    // pdfimages -list prints a line per image whose first column is its page, so a line starting
    // with 1 means page 1 holds an image.
    QVERIFY(!pdf_tools::run("pdfimages", {"-list", path}).split('\n').filter(QRegularExpression("^\\s+1 ")).isEmpty());
}

QTEST_MAIN(TstOutputPdf)
#include "tst_output_pdf.moc"
