/*
 * Unit tests for the updater's pure rules. They cover parsing the version service's reply and its
 * charset, the size and percent texts, download folder and file-name rules, archive entry paths,
 * box and label texts, the choice of service host, and the minisign signature and comment parsers.
 * Each data-driven check has two parts: a _data slot builds named rows, and the matching slot
 * fetches one row's inputs and compares the result with the expected column by name through QTEST.
 * No state is shared between tests, and none of them needs widgets or touches the network.
 */
#include "minisign.h"
#include "service_host.h"
#include "service_reply.h"
#include "update_rules.h"
#include "update_texts.h"

#include <QTextCodec>
#include <QtTest>

// QtTest runs each private slot in declaration order; a slot with a matching _data slot runs once
// for every row that slot adds, with the row name shown in failures.
class TstUpdateModel : public QObject {
    Q_OBJECT
private slots:
    void reply_data();
    void reply();
    void replyCharset();

    void sizeText_data();
    void sizeText();
    void percent_data();
    void percent();
    void folderAndNames();
    void downloadDir_data();
    void downloadDir();
    void freeName_data();
    void freeName();
    void packageFileName_data();
    void packageFileName();
    void entryPath_data();
    void entryPath();

    void boxes();
    void failureReasons_data();
    void failureReasons();
    void versionLabel();

    void serviceHost_data();
    void serviceHost();

    void trustedComment_data();
    void trustedComment();
    void malformedSignatureFiles_data();
    void malformedSignatureFiles();
};

// The rows set the reply format: key=value lines, with keys compared exactly, so "Version" is not
// "version". Blanks around '=' and a trailing CR are dropped, and the value is split at the first
// '=' only. An invalid reply must also report version 0 and an empty fileurl, so failing rows
// check that the fields are reset, not just that valid is false.
void TstUpdateModel::reply_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("fileurl");
    const QString url = QStringLiteral("http://h/p.zip");
    QTest::newRow("plain") << "version=4001\nfileurl=http://h/p.zip" << true << 4001 << url;
    QTest::newRow("blanks around =") << "version = 4001\nfileurl = http://h/p.zip\n" << true << 4001 << url;
    QTest::newRow("CR LF") << "version=4001\r\nfileurl=http://h/p.zip\r\n" << true << 4001 << url;
    QTest::newRow("other lines ignored") << "# list\nname=x\n=5\nversion=7\nfileurl=http://h/p.zip" << true << 7 << url;
    // Repeated well-formed keys overwrite, so version 2 and the second fileurl are the ones kept.
    QTest::newRow("last line wins") << "version=1\nversion=2\nfileurl=a\nfileurl=http://h/p.zip" << true << 2 << url;
    QTest::newRow("signed plus") << "version=+12\nfileurl=http://h/p.zip" << true << 12 << url;
    QTest::newRow("zero") << "version=0\nfileurl=http://h/p.zip" << true << 0 << url;
    QTest::newRow("value keeps later =") << "version=3\nfileurl=http://h/p.zip?a=b" << true << 3
                                         << QStringLiteral("http://h/p.zip?a=b");
    QTest::newRow("no version") << "fileurl=http://h/p.zip" << false << 0 << QString();
    QTest::newRow("negative version") << "version=-1\nfileurl=http://h/p.zip" << false << 0 << QString();
    QTest::newRow("version not a number") << "version=abc\nfileurl=http://h/p.zip" << false << 0 << QString();
    // One malformed version line spoils the whole reply, even though a later line is well formed;
    // "last line wins" holds only among valid values.
    QTest::newRow("a bad version spoils a later good one")
        << "version=4x\nversion=5\nfileurl=http://h/p.zip" << false << 0 << QString();
    // 99999999999 is beyond the int range, so it must be rejected rather than wrapped into some
    // other number.
    QTest::newRow("version too large") << "version=99999999999\nfileurl=http://h/p.zip" << false << 0 << QString();
    QTest::newRow("capital V") << "Version=4001\nfileurl=http://h/p.zip" << false << 0 << QString();
    QTest::newRow("no fileurl") << "version=4001" << false << 0 << QString();
    // A fileurl made only of blanks counts as missing once it is trimmed.
    QTest::newRow("empty fileurl") << "version=4001\nfileurl=  " << false << 0 << QString();
    QTest::newRow("empty body") << "" << false << 0 << QString();
}

// One row checks all three fields, because each QTEST compares against the column of the same
// name.
void TstUpdateModel::reply() {
    QFETCH(QString, body);
    const ServiceReply r = ServiceReply::parse(body);
    QTEST(r.valid, "valid");
    QTEST(r.version, "version");
    QTEST(r.fileurl, "fileurl");
}

// decode picks the codec from the charset parameter of the content type, ignoring case and quotes.
// The GBK bytes of the non-ASCII URL decode back to the same text only if that codec is chosen.
void TstUpdateModel::replyCharset() {
    const QString text = QStringLiteral("version=5\nfileurl=http://h/版本.zip");
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(text);
    QCOMPARE(ServiceReply::decode(gbk, "text/plain; charset=GBK"), text);
    QCOMPARE(ServiceReply::decode(gbk, "text/plain; charset=\"gbk\""), text);
    // Without a header the bytes speak for themselves.
    QCOMPARE(ServiceReply::decode(text.toUtf8(), QByteArray()), text);
    // A type with no charset and plain ASCII bytes decodes to the same text.
    QCOMPARE(ServiceReply::decode("version=1", "text/plain"), QStringLiteral("version=1"));
}

// Sizes step by 1024: KB below 1048576 bytes and MB from there, rounded to three decimals with
// trailing zeros dropped. For example, 1025/1024 = 1.000977 gives "1.001 KB", and 1048575/1024 =
// 1023.99902 gives "1023.999 KB". Zero gives an empty string, not "0 KB".
void TstUpdateModel::sizeText_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing yet") << qint64(0) << QString();
    QTest::newRow("one chunk") << qint64(1024) << "1 KB";
    QTest::newRow("1.5 KB") << qint64(1536) << "1.5 KB";
    QTest::newRow("three decimals") << qint64(1025) << "1.001 KB";
    QTest::newRow("just under 1 MB") << qint64(1048575) << "1023.999 KB";
    QTest::newRow("1 MB") << qint64(1048576) << "1 MB";
    QTest::newRow("3.75 MB") << qint64(3932160) << "3.75 MB";
}

void TstUpdateModel::sizeText() {
    QFETCH(qint64, count);
    QTEST(update_rules::sizeText(count), "text");
}

// The percent is count*100/size, cut rather than rounded, so 2 of 3 gives 66. A size of 0 means an
// unknown length: 0 before any byte arrives and 100 after.
void TstUpdateModel::percent_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<int>("value");
    QTest::newRow("nothing") << qint64(100) << qint64(0) << 0;
    QTest::newRow("cut, not rounded") << qint64(3) << qint64(2) << 66;
    QTest::newRow("done") << qint64(3) << qint64(3) << 100;
    QTest::newRow("length 0 after a chunk") << qint64(0) << qint64(10) << 100;
    QTest::newRow("length 0 before any") << qint64(0) << qint64(0) << 0;
    // 3 GiB is beyond the int range, so this row checks that the sum runs in 64 bits: 1.5 GiB of 3
    // GiB gives 50.
    QTest::newRow("large sizes") << qint64(3) * 1024 * 1024 * 1024 << qint64(1536) * 1024 * 1024 << 50;
}

void TstUpdateModel::percent() {
    QFETCH(qint64, size);
    QFETCH(qint64, count);
    QTEST(update_rules::percent(size, count), "value");
}

// Mode 2 downloads a ".pack.zip"; modes 0 and 1 download a plain ".zip" under the same base name.
void TstUpdateModel::folderAndNames() {
    const QString name = QStringLiteral("vemo52xToolBox V0.0.005");
    QCOMPARE(update_rules::downloadOnlyName(name, 2), name + ".pack.zip");
    QCOMPARE(update_rules::downloadOnlyName(name, 1), name + ".zip");
    QCOMPARE(update_rules::downloadOnlyName(name, 0), name + ".zip");
}

// Mode 1 keeps the working folder and mode 0 takes its parent. Mode 2 takes the parent of the
// program folder, ignoring a trailing slash and the working folder, and uses the working folder's
// parent only when the program folder is empty.
void TstUpdateModel::downloadDir_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("cwd");
    QTest::addColumn<QString>("program_dir");
    QTest::addColumn<QString>("dir");
    QTest::newRow("single executable: its working folder") << 1 << "/a/b"
                                                           << "/x/y"
                                                           << "/a/b";
    QTest::newRow("development run: the working folder's parent") << 0 << "/a/b"
                                                                  << "/x/y"
                                                                  << "/a";
    QTest::newRow("installation started in its folder") << 2 << "/opt/t/vemo"
                                                        << "/opt/t/vemo"
                                                        << "/opt/t";
    // Started from the desktop menu, the working folder is the user's configuration folder.
    QTest::newRow("installation started from the menu") << 2 << "/home/u/.config/vemo52xToolBox"
                                                        << "/opt/t/vemo/"
                                                        << "/opt/t";
    QTest::newRow("installation, program folder unknown") << 2 << "/a/b/" << QString() << "/a";
}

void TstUpdateModel::downloadDir() {
    QFETCH(int, mode);
    QFETCH(QString, cwd);
    QFETCH(QString, program_dir);
    QTEST(update_rules::downloadDir(mode, cwd, program_dir), "dir");
}

// A taken name gets " (n)" before its extension, with n counting up from 1 until the callback
// reports the name free. ".pack.zip" is kept whole as one extension. A name whose last dot part is
// not an extension gets the suffix at its end.
void TstUpdateModel::freeName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("free");
    QTest::newRow("free as it is") << "pkg.zip" << QStringList{"other.zip"} << "pkg.zip";
    QTest::newRow("taken") << "pkg.zip" << QStringList{"pkg.zip"} << "pkg (1).zip";
    QTest::newRow("several taken") << "pkg.zip" << QStringList{"pkg.zip", "pkg (1).zip", "pkg (2).zip"}
                                   << "pkg (3).zip";
    // A digit right after the version would read as another version.
    QTest::newRow("version name") << "vemo52xToolBox V0.0.005.zip" << QStringList{"vemo52xToolBox V0.0.005.zip"}
                                  << "vemo52xToolBox V0.0.005 (1).zip";
    QTest::newRow("pack name keeps its double extension")
        << "vemo52xToolBox V0.0.005.pack.zip" << QStringList{"vemo52xToolBox V0.0.005.pack.zip"}
        << "vemo52xToolBox V0.0.005 (1).pack.zip";
    QTest::newRow("folder name") << "vemo52xToolBox V0.0.005" << QStringList{"vemo52xToolBox V0.0.005"}
                                 << "vemo52xToolBox V0.0.005 (1)";
}

void TstUpdateModel::freeName() {
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    // The callback answers from the row's list, so no files are read or made.
    QTEST(update_rules::freeName(name, [&](const QString& n) { return taken.contains(n); }), "free");
}

// The name is the last part of the URL path, kept as given, even with percent signs. It is
// accepted only when it ends in ".zip" in any case. An empty name, a leading dot, a backslash or a
// colon gives an empty result.
void TstUpdateModel::packageFileName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "/files/vemo52xToolBox_0.0.5.zip"
                           << "vemo52xToolBox_0.0.5.zip";
    QTest::newRow("encoded blank kept as given") << "/a/tool%20box.ZIP"
                                                 << "tool%20box.ZIP";
    QTest::newRow("not a zip: the program") << "/a/vemo52xToolBox" << QString();
    QTest::newRow("not a zip: the settings") << "/a/vemo52xToolBox.temp" << QString();
    QTest::newRow("ends in a slash") << "/a/" << QString();
    QTest::newRow("dot dot") << "/a/.." << QString();
    QTest::newRow("hidden") << "/a/.x.zip" << QString();
    QTest::newRow("backslash") << "/a/..\\..\\x.zip" << QString();
    QTest::newRow("drive") << "/a/C:x.zip" << QString();
    // A device name is judged by the part before the first dot and in any case, so "lpt1.tar.zip"
    // is refused while "CONSOLE.zip" passes.
    QTest::newRow("device name") << "/a/CON.zip" << QString();
    QTest::newRow("device name any case") << "/a/lpt1.tar.zip" << QString();
    QTest::newRow("device-like word is fine") << "/a/CONSOLE.zip"
                                              << "CONSOLE.zip";
}

void TstUpdateModel::packageFileName() {
    QFETCH(QString, path);
    QTEST(update_rules::packageFileName(path), "name");
}

// Archive entry names become relative paths. A drive prefix and leading slashes are dropped, a
// backslash counts as a separator, and "." and ".." parts are removed rather than resolved, so
// "a/../../b/./c" becomes "a/b/c". A trailing slash is dropped.
void TstUpdateModel::entryPath_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "a/b.txt"
                           << "a/b.txt";
    QTest::newRow("parent parts") << "../evil"
                                  << "evil";
    QTest::newRow("parent parts deep") << "a/../../b/./c"
                                       << "a/b/c";
    QTest::newRow("absolute") << "/abs/path"
                              << "abs/path";
    QTest::newRow("drive and backslashes") << "C:\\x"
                                           << "x";
    QTest::newRow("drive then absolute") << "c:/Windows/x.dll"
                                         << "Windows/x.dll";
    // The result is empty when no part is left, or when the name holds any control character, such
    // as NUL, a line break, ESC or DEL.
    QTest::newRow("only parents") << "../../" << QString();
    // A file system would cut the name at the NUL: the file written would not be the one reported.
    QTest::newRow("NUL") << QStringLiteral("r") + QChar(0) + QStringLiteral("x") << QString();
    QTest::newRow("line break") << "a\nb" << QString();
    QTest::newRow("escape") << QStringLiteral("a\x1b[2Jb") << QString();
    QTest::newRow("delete character") << QStringLiteral("a\x7f") << QString();
    QTest::newRow("folder") << "dir/"
                            << "dir";
}

void TstUpdateModel::entryPath() {
    QFETCH(QString, entry);
    QTEST(update_rules::entryPath(entry), "path");
}

// box(id, language, version) builds the title, HTML text, yes/no choice and icon of one box.
// Language 1 gives the English texts and 0 the Chinese ones, and the version string is put into
// box A's text unchanged.
void TstUpdateModel::boxes() {
    const UpdateBox a_en = UpdateTexts::box('A', 1, QStringLiteral("0.0.004.001"));
    QCOMPARE(a_en.title, QStringLiteral("Version update"));
    QCOMPARE(a_en.text, QStringLiteral("<font color=#646400 size=4>Found an updated version</font><br>Version number: "
                                       "<font color=#0000FF size=4>0.0.004.001</font><br><font color=#FF6400 "
                                       "size=4>Do you want to update?</font>"));
    QVERIFY(a_en.yes_no);
    QCOMPARE(a_en.icon, 4);
    const UpdateBox a_cn = UpdateTexts::box('A', 0, QStringLiteral("0.0.005"));
    QCOMPARE(a_cn.title, QString::fromUtf8("版本更新"));
    QCOMPARE(a_cn.text, QString::fromUtf8("<font color=#646400 size=4>发现有更新版本</font><br>版本号：<font "
                                          "color=#0000FF size=4>0.0.005</font><br><font color=#FF6400 "
                                          "size=4>是否要更新？</font>"));
    // D is C with the question below it.
    for (int lang : {0, 1}) {
        // Boxes C and D must share their first text for both languages, so a change to one box's
        // wording has to be made to the other as well.
        const UpdateBox c = UpdateTexts::box('C', lang);
        const UpdateBox d = UpdateTexts::box('D', lang);
        QVERIFY(!c.yes_no);
        QVERIFY(d.yes_no);
        QVERIFY(d.text.startsWith(c.text + "<br>"));
    }
    QCOMPARE(UpdateTexts::box('D', 1).text,
             QStringLiteral("<font color=#00C800 size=4>Download successful, version update complete!</font><br>"
                            "<font color=#FF6400 size=4>Do you want to delete the old version?</font>"));
    QCOMPARE(UpdateTexts::box('G', 0).title, QString::fromUtf8("查看下载文件"));
    QCOMPARE(UpdateTexts::box('B', 1).title, QStringLiteral("Download"));
    QCOMPARE(UpdateTexts::box('F', 1).text,
             QStringLiteral("<font color=#C80000 size=4>Download failed, version update failed!</font>"));
    // Button labels follow the same language numbers: the Chinese Yes carries its "(Y)" key hint.
    QCOMPARE(UpdateTexts::text(UpdateTexts::Yes, 0), QString::fromUtf8("是(Y)"));
    QCOMPARE(UpdateTexts::text(UpdateTexts::Ok, 1), QStringLiteral("Ok"));
}

// The time limit is shown whole, rounded up: 600000 ms is "10 min" and 601000 ms is "11 min". 1500
// ms is shown as "2 s". NoReason adds nothing to the box.
void TstUpdateModel::failureReasons_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("reason");
    QTest::addColumn<qint64>("limit_ms");
    QTest::addColumn<QString>("line");
    QTest::newRow("no reason") << 1 << int(UpdateTexts::NoReason) << qint64(0) << QString();
    QTest::newRow("time limit in minutes")
        << 1 << int(UpdateTexts::TimeLimit) << qint64(600000) << "The download took longer than its limit of 10 min.";
    QTest::newRow("a part minute counts whole")
        << 1 << int(UpdateTexts::TimeLimit) << qint64(601000) << "The download took longer than its limit of 11 min.";
    QTest::newRow("time limit in seconds")
        << 1 << int(UpdateTexts::TimeLimit) << qint64(1500) << "The download took longer than its limit of 2 s.";
    QTest::newRow("time limit, Chinese") << 0 << int(UpdateTexts::TimeLimit) << qint64(1200000)
                                         << QString::fromUtf8("下载超过了时限（20 分钟）。");
    QTest::newRow("no program") << 1 << int(UpdateTexts::NoProgram) << qint64(0)
                                << "The package holds no program for this system: nothing was started or removed.";
}

void TstUpdateModel::failureReasons() {
    QFETCH(int, language);
    QFETCH(int, reason);
    QFETCH(qint64, limit_ms);
    QFETCH(QString, line);
    const UpdateBox f = UpdateTexts::box('F', language);
    // failedBox must keep the id 'F' and box F's title, so code that handles the plain F box also
    // handles these.
    const UpdateBox b = UpdateTexts::failedBox(language, UpdateTexts::Reason(reason), limit_ms);
    QCOMPARE(b.id, 'F');
    QCOMPARE(b.title, f.title);
    // Box F's own text stands first, unchanged.
    QCOMPARE(b.text, line.isEmpty() ? f.text : f.text + "<br><font color=#000000 size=3>" + line + "</font>");
}

// With only the current version there is one line. Adding the service's version puts a second line
// after <br> in a different colour.
void TstUpdateModel::versionLabel() {
    QCOMPARE(UpdateTexts::versionLabel(1, QStringLiteral("t V0.0.004")),
             QStringLiteral("Current version: <font color=#000000 size=4>t V0.0.004</font>"));
    QCOMPARE(UpdateTexts::versionLabel(0, QStringLiteral("t V1"), QStringLiteral("t V2")),
             QString::fromUtf8("当前版本: <font color=#000000 size=4>t V1</font><br>服务器版本: <font color=#FF6400 "
                               "size=4>t V2</font>"));
}

// The environment value is used only when it is a bare host name or address once trimmed. A bare
// IPv6 address gets brackets so it can go straight into a URL. A port, user, path, scheme or inner
// blank makes the built-in host apply instead.
void TstUpdateModel::serviceHost_data() {
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QString>("host");
    const QString fallback = QStringLiteral("built.in");
    QTest::newRow("unset") << QByteArray() << fallback;
    QTest::newRow("name") << QByteArray("updates.example.com") << "updates.example.com";
    QTest::newRow("trimmed") << QByteArray("  host-1 ") << "host-1";
    QTest::newRow("IPv4") << QByteArray("127.0.0.1") << "127.0.0.1";
    QTest::newRow("IPv6 bare") << QByteArray("::1") << "[::1]";
    QTest::newRow("IPv6 bracketed") << QByteArray("[fe80::1]") << "[fe80::1]";
    QTest::newRow("with port") << QByteArray("host:80") << fallback;
    QTest::newRow("with user") << QByteArray("evil@host") << fallback;
    QTest::newRow("with path") << QByteArray("host/x?y") << fallback;
    QTest::newRow("a URL") << QByteArray("http://host") << fallback;
    QTest::newRow("blank inside") << QByteArray("a b") << fallback;
}

void TstUpdateModel::serviceHost() {
    QFETCH(QByteArray, env);
    QTEST(service_host::choose(env, QStringLiteral("built.in")), "host");
    // Whatever the row, the built-in host must not be empty, since choose falls back to it.
    QVERIFY(!service_host::builtIn().isEmpty());
}

// The comment must start with the program name, followed by words split on any whitespace.
// version= and os= may each appear at most once, and unknown words are ignored. The version must
// be plain digits with no sign; os may be absent and then comes back empty.
void TstUpdateModel::trustedComment_data() {
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("os");
    QTest::newRow("plain") << QByteArray("vemo52xToolBox version=4001 os=linux") << true << "vemo52xToolBox" << 4001
                           << "linux";
    QTest::newRow("other words") << QByteArray("vemo52xToolBox  file:a.zip\tos=windows version=5") << true
                                 << "vemo52xToolBox" << 5 << "windows";
    QTest::newRow("no system") << QByteArray("vemo52xToolBox version=4001") << true << "vemo52xToolBox" << 4001
                               << QString();
    QTest::newRow("no version") << QByteArray("vemo52xToolBox os=linux") << false << QString() << 0 << QString();
    QTest::newRow("two versions") << QByteArray("vemo52xToolBox version=5 version=6") << false << QString() << 0
                                  << QString();
    QTest::newRow("two systems") << QByteArray("vemo52xToolBox version=5 os=linux os=windows") << false << QString()
                                 << 0 << QString();
    QTest::newRow("signed version") << QByteArray("vemo52xToolBox version=+5") << false << QString() << 0 << QString();
    QTest::newRow("not a number") << QByteArray("vemo52xToolBox version=5a") << false << QString() << 0 << QString();
    QTest::newRow("version first") << QByteArray("version=5") << false << QString() << 0 << QString();
    QTest::newRow("empty") << QByteArray() << false << QString() << 0 << QString();
}

void TstUpdateModel::trustedComment() {
    QFETCH(QByteArray, comment);
    QFETCH(bool, ok);
    const auto r = minisign::parseTrustedComment(comment);
    QCOMPARE(bool(r), ok);
    if (r) {
        QTEST(r->program, "program");
        QTEST(r->version, "version");
        QTEST(r->os, "os");
    }
}

// A signature file must have four lines: a line starting "untrusted comment:", the base64
// signature, a line starting "trusted comment:", and the base64 global signature. Each row breaks
// exactly one of these rules.
void TstUpdateModel::malformedSignatureFiles_data() {
    QTest::addColumn<QByteArray>("text");
    const QByteArray sig =
        "RUTIXYGOYqlITmDf3tSwdgqdHujzkNDJWGJ9VYZ2M4r9s1JXvOfcakSSC3/poT1yjbw2w67bSmgeSsbW+E9eQ4t7x0UkDHKHQAc=";
    const QByteArray global =
        "Eu9EBjEw4Is8XmbvBi7nIDElDzDdIyyPWCS0DebtqpKyeqq19PjfP/QSpp4OcGkBeoJLJxr8XkAPFXrNSZ5CCA==";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("three lines") << "untrusted comment: x\n" + sig + "\ntrusted comment: y\n";
    QTest::newRow("no untrusted comment") << "x\n" + sig + "\ntrusted comment: y\n" + global + "\n";
    QTest::newRow("no trusted prefix") << "untrusted comment: x\n" + sig + "\ncomment: y\n" + global + "\n";
    QTest::newRow("bad base64") << "untrusted comment: x\n" + sig.left(20) + "*\ntrusted comment: y\n" + global + "\n";
    // Here the base64 is valid but the decoded signature is too short, so the length check is
    // tested on its own.
    QTest::newRow("short signature") << "untrusted comment: x\n" + sig.left(40) + "\ntrusted comment: y\n" + global;
    // Changing the second decoded byte alters the two-byte algorithm tag at the start of a
    // minisign signature, while the length and the base64 encoding stay valid.
    QByteArray other_alg = QByteArray::fromBase64(sig);
    other_alg[1] = 'x';
    QTest::newRow("unknown algorithm") << "untrusted comment: x\n" + other_alg.toBase64() + "\ntrusted comment: y\n" +
                                              global;
}

// Each malformed file must give an empty result, not a partly filled signature.
void TstUpdateModel::malformedSignatureFiles() {
    QFETCH(QByteArray, text);
    QVERIFY(!minisign::parseSignature(text));
}

// The runner uses no GUI application because no test needs widgets. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstUpdateModel)
#include "tst_update_model.moc"
