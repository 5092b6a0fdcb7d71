/*
 * Supplies the update dialogs' texts in two languages: language 1 picks the English string of each
 * pair, any other value the Chinese one. text indexes a table whose order must follow
 * UpdateTexts::Text. box builds a message-box description for a letter code, failedBox extends the
 * failure box with a reason line, and versionLabel assembles the rich-text version label.
 */
#include "update_texts.h"

#include <algorithm>

namespace {

struct Pair {
    const char* cn;
    const char* en;
};

// Any language other than 1, including out-of-range values, gives the Chinese text.
QString pick(const Pair& p, int language) {
    return QString::fromUtf8(language == 1 ? p.en : p.cn);
}

// Entries are indexed by UpdateTexts::Text values, so their order must match the enum; each
// enumerator has its own slot even where a pair repeats.
constexpr Pair kTexts[] = {
    {"检测版本更新", "Detecting version updates"},
    {"下载", "Download"},
    {"更新", "Update"},
    {"取消", "Cancel"},
    {"<font color=#FF6400 size=3>正在检测是否有版本更新 ...</font>",
     "<font color=#FF6400 size=3>Checking for a version update...</font>"},
    {"<font color=#C80000 size=3>检测更新时发生错误！</font>",
     "<font color=#C80000 size=3>An error occurred while checking for updates!</font>"},
    {"当前版本: ", "Current version: "},
    {"服务器版本: ", "Server version: "},
    {"下载更新", "Download updates"},
    {"下载", "Download"},
    {"确定", "Ok"},
    {"是(Y)", "Yes"},
    {"否(N)", "No"},
    {"<font color=#0000FF size=3>更新随软件包提供，请使用软件包管理器更新。</font>",
     "<font color=#0000FF size=3>Updates come with the package: use the package manager.</font>"},
};
// Only the count is checked: a reordered pair still compiles and shows the wrong text.
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == UpdateTexts::PackageManaged + 1, "one pair per text");

constexpr Pair kUpdateTitle{"版本更新", "Version update"};
constexpr Pair kUpdateDone{"<font color=#00C800 size=4>下载成功，版本更新完成！</font>",
                           "<font color=#00C800 size=4>Download successful, version update complete!</font>"};

} // namespace

QString UpdateTexts::text(Text id, int language) {
    // id is not range-checked; it must be one of the Text enumerators.
    return pick(kTexts[id], language);
}

// Each letter sets its own text, and some also set the icon, yes/no buttons or title; the rest
// keep UpdateBox's defaults and the common title. An unknown letter yields id 0 and an empty
// title.
UpdateBox UpdateTexts::box(char id, int language, const QString& version) {
    UpdateBox b;
    b.id = id;
    b.language = language;
    b.title = pick(kUpdateTitle, language);
    switch (id) {
    case 'A':
        b.icon = 4;
        b.yes_no = true;
        b.text = language == 1 ? QStringLiteral("<font color=#646400 size=4>Found an updated version</font><br>"
                                                "Version number: <font color=#0000FF size=4>%1</font><br>"
                                                "<font color=#FF6400 size=4>Do you want to update?</font>")
                               : QString::fromUtf8("<font color=#646400 size=4>发现有更新版本</font><br>"
                                                   "版本号：<font color=#0000FF size=4>%1</font><br>"
                                                   "<font color=#FF6400 size=4>是否要更新？</font>");
        // Only box 'A' uses `version`; the other letters ignore it.
        b.text = b.text.arg(version);
        break;
    case 'B':
        b.title = pick({"下载", "Download"}, language);
        b.text = pick(
            {"<font color=#00C800 size=4>下载成功！</font>", "<font color=#00C800 size=4>Download successful!</font>"},
            language);
        break;
    case 'C':
        b.text = pick(kUpdateDone, language);
        break;
    case 'D':
        b.icon = 4;
        b.yes_no = true;
        // 'D' repeats the success text of 'C' and adds a yes/no question about deleting the old
        // version.
        b.text = pick(kUpdateDone, language) + QStringLiteral("<br>") +
                 pick({"<font color=#FF6400 size=4>是否要删除老版本？</font>",
                       "<font color=#FF6400 size=4>Do you want to delete the old version?</font>"},
                      language);
        break;
    case 'E':
        b.text = pick({"<font color=#00C800 size=4>下载成功！</font><br><font color=#C80000 size=4>解压失败！</font>",
                       "<font color=#00C800 size=4>Download success!</font><br>"
                       "<font color=#C80000 size=4>Unzip failed!</font>"},
                      language);
        break;
    case 'F':
        b.text = pick({"<font color=#C80000 size=4>下载失败，版本更新失败！</font>",
                       "<font color=#C80000 size=4>Download failed, version update failed!</font>"},
                      language);
        break;
    case 'G':
        b.icon = 4;
        b.yes_no = true;
        b.title = pick({"查看下载文件", "View downloaded file"}, language);
        b.text = pick({"<font color=#FF6400 size=4>是否要打开查看下载文件？</font>",
                       "<font color=#FF6400 size=4>Do you want to open the download file?</font>"},
                      language);
        break;
    default:
        b.id = 0;
        b.title.clear();
        break;
    }
    return b;
}

UpdateBox UpdateTexts::failedBox(int language, Reason reason, qint64 limit_ms) {
    // Starts from box 'F' so the title and failure text are the same for every reason; reasons
    // other than the two below add no line.
    UpdateBox b = box('F', language);
    QString line;
    if (reason == TimeLimit) {
        // Whole units, rounded up: a limit is never shown shorter than it was.
        const bool minutes = limit_ms >= 60000;
        const qint64 unit = minutes ? 60000 : 1000;
        // 90000 ms shows 2 min and 1500 ms shows 2 s; 0 or a negative limit still shows 1 s.
        const qint64 n = std::max<qint64>(1, (limit_ms + unit - 1) / unit);
        const QString amount = QString::number(n) + pick(minutes ? Pair{" 分钟", " min"} : Pair{" 秒", " s"}, language);
        line = pick({"下载超过了时限（%1）。", "The download took longer than its limit of %1."}, language).arg(amount);
    } else if (reason == NoProgram) {
        line = pick({"更新包中没有本系统的程序：未启动或删除任何内容。",
                     "The package holds no program for this system: nothing was started or removed."},
                    language);
    }
    // The reason line is smaller and black, placed below the red failure text.
    if (!line.isEmpty())
        b.text += QStringLiteral("<br><font color=#000000 size=3>") + line + QStringLiteral("</font>");
    return b;
}

QString UpdateTexts::versionLabel(int language, const QString& current_name, const QString& server_name) {
    QString s = text(CurrentVersion, language) + QStringLiteral("<font color=#000000 size=4>") + current_name +
                QStringLiteral("</font>");
    // With no server name the label has one line; after a successful check the server version is
    // added on a second line.
    if (!server_name.isEmpty())
        s += QStringLiteral("<br>") + text(ServerVersion, language) + QStringLiteral("<font color=#FF6400 size=4>") +
             server_name + QStringLiteral("</font>");
    return s;
}
