/*
 * Helpers of the Function class: file dialogs that a registered answerer can replace, a free file
 * name beside existing ones, shell actions, screen lookup, small HTML text builders, a standard
 * icon, a cached tab style sheet, and exact number formatting and parsing. The answerer is one
 * process-wide function guarded by a mutex; each dialog copies it under the lock, calls it
 * outside, and only falls back to the real QFileDialog when no answerer is set or it gives no
 * answer. selfMode tells an installed copy from a program run elsewhere.
 */
#include "fun.h"
#include "res_ctrl.h"
#include "shell_open.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <charconv>

namespace {

// Shared by every thread; g_answerer is read and written only under this mutex.
QMutex g_answerer_mutex;
Function::FileDialogAnswerer g_answerer;

std::optional<QString> answerDialog(const Function::FileDialogRequest& request) {
    Function::FileDialogAnswerer answerer;
    {
        QMutexLocker lock(&g_answerer_mutex);
        // Copied under the lock and called after it is released, so an answerer that blocks or
        // sets a new answerer does not hold the lock.
        answerer = g_answerer;
    }
    if (!answerer)
        return std::nullopt;
    return answerer(request);
}

/// Stem and extension as the user sees them: the extension starts at the last dot that is not the
/// name's first character, so ".profile" has none and "a.tar.gz" has ".gz".
std::pair<QString, QString> splitExtension(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    int first = 0;
    while (first < name.size() && name.at(first) == QLatin1Char('.'))
        ++first;
    // ".profile" has its dot at 0 and keeps the whole name; "..x" has its dot at 1, before first
    // (2), so it has no extension; "a.tar.gz" has its dot at 5 and splits into "a.tar" and ".gz".
    if (dot <= 0 || dot < first)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

} // namespace

QString Function::installMarkerName() {
    return QStringLiteral("vemo52xToolBox.install");
}

int Function::selfMode(const QString& program_path, const QString& program_dir) {
    // The marker, not the executable's name, proves an installation folder: the old-version removal
    // deletes that whole folder, so it must never be guessed.
    const QDir dir(program_dir);
    // An empty folder never counts as marked. The marker may lie in the folder itself or in its
    // res subfolder.
    const bool marked =
        !program_dir.isEmpty() && (QFileInfo(dir.filePath(installMarkerName())).isFile() ||
                                   QFileInfo(dir.filePath(QStringLiteral("res/") + installMarkerName())).isFile());
    if (marked)
        return 2;
    // Unmarked: 1 for a program path ending in .exe in any case, else 0.
    const bool exe = QFileInfo(program_path).suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
    return exe ? 1 : 0;
}

int Function::checkSelfMode() const {
    const QStringList args = QCoreApplication::arguments();
    // With no arguments the program path is empty, which gives 0 unless the folder is marked.
    return selfMode(args.value(0), ResControl::programDir());
}

void Function::setFileDialogAnswerer(FileDialogAnswerer answerer) {
    QMutexLocker lock(&g_answerer_mutex);
    g_answerer = std::move(answerer);
}

QString Function::openFileFilter(const QStringList& fmts) {
    // {"*.bin", "*.hex"} gives "File (*.bin *.hex)", one filter listing both patterns; no formats
    // gives the catch-all filter.
    if (fmts.isEmpty())
        return QStringLiteral("File (*.*)");
    return QStringLiteral("File (") + fmts.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString Function::saveFileFilter(const QStringList& fmts) {
    if (fmts.isEmpty())
        return QStringLiteral("File (*.*)");
    QStringList filters;
    // Each format becomes its own entry, joined by ";;" into separate choices: "File (*.bin);;File
    // (*.hex)".
    for (const QString& f : fmts)
        filters << QStringLiteral("File (") + f + QLatin1Char(')');
    return filters.join(QStringLiteral(";;"));
}

QString Function::getOpenFileName(const QString& title, const QStringList& fmts, const QString& f_dir,
                                  QWidget* parent) const {
    // The answerer gets the same filter the real dialog would; the first field is false here and
    // true in getSaveFileName.
    const FileDialogRequest request{false, parent, title, f_dir, openFileFilter(fmts)};
    if (auto answer = answerDialog(request))
        return *answer;
    return QFileDialog::getOpenFileName(parent, title, f_dir, request.filter);
}

QString Function::getSaveFileName(const QString& title, const QStringList& fmts, const QString& f_dir,
                                  const QString& name, QWidget* parent) const {
    // The starting path joins the folder and suggested name, or is just the name when no folder is
    // given.
    const QString start = f_dir.isEmpty() ? name : QDir(f_dir).filePath(name);
    const FileDialogRequest request{true, parent, title, start, saveFileFilter(fmts)};
    if (auto answer = answerDialog(request))
        return *answer;
    return QFileDialog::getSaveFileName(parent, title, start, request.filter);
}

QString Function::getFileName(const QString& f_dir, const QString& name) const {
    // An empty folder means the process's current folder.
    const QDir dir(f_dir.isEmpty() ? QDir::currentPath() : f_dir);
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    const auto [stem, ext] = splitExtension(name);
    // Counts up from 1 with no upper bound until a name is free: with "log.txt" and "log_1.txt"
    // taken, this gives "log_2.txt".
    for (int i = 1;; ++i) {
        const QString candidate = stem + QLatin1Char('_') + QString::number(i) + ext;
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

bool Function::openAndRun(const QString& path, bool jump) const {
    if (path.isEmpty())
        return false;
    // A relative path is taken against the current folder before any change of folder.
    const QFileInfo info(QDir::current().absoluteFilePath(path));
    // With jump, the process's current folder becomes the file's folder; if that change fails, the
    // file is not opened.
    if (jump && !QDir::setCurrent(info.absolutePath()))
        return false;
    return shell::openFile(info.absoluteFilePath());
}

void Function::explorerViewFile(const QString& path) const {
    // On Windows this runs "explorer /select,PATH" without a console window.
    shell::showInFileManager(path);
}

bool Function::runSystemCmdNoViewShell(const QString& cmd) const {
    return shell::runCommandLine(cmd);
}

QScreen* Function::screenAt(const QPoint& global_pos) {
    // The first screen whose geometry holds the point; null when the point lies outside every
    // screen.
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().contains(global_pos))
            return s;
    return nullptr;
}

QScreen* Function::getCurrentScreen() const {
    return screenAt(QCursor::pos());
}

std::optional<QRect> Function::getCurrentScreenRect() const {
    // Empty when the cursor is on no screen.
    if (QScreen* s = getCurrentScreen())
        return s->geometry();
    return std::nullopt;
}

QString Function::getHtmlColorStr(const QString& txt, const QColor& color) {
    if (txt.isEmpty())
        return QString();
    // color.name() gives "#rrggbb", so red text "txt" becomes <font color=#ff0000>txt</font>;
    // empty text gives an empty string and no tag.
    return QStringLiteral("<font color=") + color.name() + QLatin1Char('>') + txt + QStringLiteral("</font>");
}

QString Function::getHtmlStr(const QString& txt, const QColor& color, int size, bool bold) {
    if (txt.isEmpty())
        return QString();
    const QString s = QStringLiteral("<font color=") + color.name() + QStringLiteral(" size=") + QString::number(size) +
                      QLatin1Char('>') + txt + QStringLiteral("</font>");
    // Bold wraps the whole font element.
    return bold ? QStringLiteral("<b>") + s + QStringLiteral("</b>") : s;
}

QString Function::getHtmlFromStrs(const QStringList& txts, const QList<QColor>& colors,
                                  const std::vector<std::optional<bool>>& bolds, const QList<int>& sizes) {
    QString out;
    for (int i = 0; i < txts.size(); ++i) {
        // A short or invalid list falls back per item: black for a missing or invalid color, not
        // bold for a missing or empty flag, and size 3 for a missing size. For texts {"a", "b"}
        // and colors {red}, "b" is black.
        const QColor c = i < colors.size() && colors.at(i).isValid() ? colors.at(i) : QColor(Qt::black);
        const bool b = static_cast<size_t>(i) < bolds.size() && bolds[static_cast<size_t>(i)].value_or(false);
        const int sz = i < sizes.size() ? sizes.at(i) : 3;
        out += getHtmlStr(txts.at(i), c, sz, b);
    }
    return out;
}

QIcon Function::getStandardIcon(int idx) const {
    // Only indexes up to SP_LineEditClearButton are accepted.
    if (idx < 0 || idx > static_cast<int>(QStyle::SP_LineEditClearButton))
        return QIcon();
    // A QCoreApplication or QGuiApplication has no widget style, so it gets an empty icon.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QIcon();
    QStyle* style = QApplication::style();
    return style ? style->standardIcon(static_cast<QStyle::StandardPixmap>(idx)) : QIcon();
}

QString Function::getMyTabWidgetContent() const {
    // Built on the first call and kept in the member, which must be mutable because this method is
    // const.
    if (m_tab_style.isEmpty()) {
        // The hover rule comes last so that it wins over both others.
        m_tab_style = QStringLiteral(
            "QTabBar::tab{border-top-left-radius:6px;border-top-right-radius:6px;padding:4px 16px 4px 16px;}"
            "QTabBar::tab:!selected{background:rgb(220,220,220);color:rgb(0,0,0);}"
            "QTabBar::tab:selected{background:rgb(120,200,255);color:rgb(0,0,0);}"
            "QTabBar::tab:hover{background:rgb(0,255,255);color:rgb(0,0,255);}");
    }
    return m_tab_style;
}

QString Function::getFloatText(double float_value, int p_n) {
    // to_chars rounds the exact binary value as printf does, and ignores the locale.
    char buf[400];
    // The precision is clamped to 0..60. The largest double has 309 integer digits, so with a
    // sign, a dot and 60 decimals the text stays within 371 characters.
    const auto r = std::to_chars(buf, buf + sizeof(buf), float_value, std::chars_format::fixed, std::clamp(p_n, 0, 60));
    if (r.ec != std::errc())
        return QString();
    QString s = QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
    // Trailing zeros are cut only after a dot: 2.5 at 3 digits gives "2.500" and then "2.5", 3.0
    // at 2 gives "3", and 100 at 0 stays "100".
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

std::optional<qint64> Function::getStrData(const QString& txt, int tlen, qint64 min_v, qint64 max_v, bool hex_md) {
    // The length limit applies to the raw text, leading zeros included.
    if (txt.isEmpty() || txt.size() > tlen)
        return std::nullopt;
    const int base = hex_md ? 16 : 10;
    bool ok = false;
    const qint64 value = txt.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    // The parser is lenient (prefixes, signs, blanks); comparing with the canonical text of the value
    // leaves only plain digits.
    const quint64 magnitude = value < 0 ? quint64(0) - static_cast<quint64>(value) : static_cast<quint64>(value);
    QString canonical = QString::number(magnitude, base).toUpper();
    if (value < 0)
        canonical.prepend(QLatin1Char('-'));
    int zeros = 0;
    while (zeros < txt.size() && txt.at(zeros) == QLatin1Char('0'))
        ++zeros;
    // Leading zeros are stripped and hex is uppercased before comparing: "00ff" in hex becomes
    // "FF" and gives 255. But "+5", "-05" and a text with surrounding blanks differ from the
    // canonical text and are refused.
    const QString stripped = zeros == txt.size() ? QStringLiteral("0") : txt.mid(zeros).toUpper();
    if (value < min_v || value > max_v || stripped != canonical)
        return std::nullopt;
    return value;
}
