/*
 * Implements the helpers the faces share. It decides how the program was installed by looking for
 * marker files in the program folder. It builds file-dialog filters and routes each dialog through
 * the optional answerer, and it finds unused file names. Files and command lines are started
 * through the shell helpers with the stored ProcessLauncher. It also finds the screen under the
 * cursor and standard icons, and it builds the tab style sheet once and caches it.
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
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {

/// Stem and extension as the user sees them: the extension starts at the last dot that is not the
/// name's first character, so ".profile" has none and "a.tar.gz" has ".gz".
std::pair<QString, QString> splitExtension(const QString& name) {
    // Worked cases: ".profile" gives dot 0 and no extension, "..x" gives dot 1 and first 2 so no
    // extension, and "a.tar.gz" gives dot 5 and so {"a.tar", ".gz"}.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Counts the leading dots, so a dot inside that run never starts an extension.
    int first = 0;
    while (first < name.size() && name.at(first) == QLatin1Char('.'))
        ++first;
    // A dot of -1 (no dot) and a dot of 0 (a single leading dot) both leave the whole name as the
    // stem.
    if (dot <= 0 || dot < first)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

} // namespace

Function::Function(shell::ProcessLauncher& launcher, FileDialogAnswerer answerer, QString program_dir)
    : m_launcher(&launcher), m_answerer(std::move(answerer)), m_program_dir(std::move(program_dir)) {}

QString Function::installMarkerName() {
    return QStringLiteral("vemo52xToolBox.install");
}

int Function::selfMode(const QString& program_path, const QString& program_dir) {
    // The marker, not the executable's name, proves an installation folder: the old-version removal
    // deletes that whole folder, so it must never be guessed.
    const QDir dir(program_dir);
    // The empty check matters because QDir("") means the current directory, which could hold a
    // marker that belongs to another folder. The marker counts whether it is beside the executable
    // or in res/.
    const bool marked =
        !program_dir.isEmpty() && (QFileInfo(dir.filePath(installMarkerName())).isFile() ||
                                   QFileInfo(dir.filePath(QStringLiteral("res/") + installMarkerName())).isFile());
    // A marked folder wins over the executable test, so a marked ".exe" still gives 2.
    if (marked)
        return 2;
    // Compares case-insensitively, so "Tool.EXE" gives 1 and a name without a suffix gives 0.
    const bool exe = QFileInfo(program_path).suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
    return exe ? 1 : 0;
}

QString Function::packageMarkerName() {
    return QStringLiteral("vemo52xToolBox.package");
}

bool Function::packageManaged(const QString& program_dir) {
    return !program_dir.isEmpty() && QFileInfo(QDir(program_dir).filePath(packageMarkerName())).isFile();
}

bool Function::checkPackageManaged() const {
    // Resolves the folder through ResControl from m_program_dir, as checkSelfMode does, so both
    // checks look in one place.
    return packageManaged(ResControl(m_program_dir).programDir());
}

int Function::checkSelfMode() const {
    const QStringList args = QCoreApplication::arguments();
    // With no arguments, value(0) is empty, so the result is 0 unless the folder is marked.
    return selfMode(args.value(0), ResControl(m_program_dir).programDir());
}

QString Function::openFileFilter(const QStringList& fmts) {
    if (fmts.isEmpty())
        return QStringLiteral("File (*.*)");
    return QStringLiteral("File (") + fmts.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString Function::saveFileFilter(const QStringList& fmts) {
    if (fmts.isEmpty())
        return QStringLiteral("File (*.*)");
    QStringList filters;
    for (const QString& f : fmts)
        filters << QStringLiteral("File (") + f + QLatin1Char(')');
    // ";;" separates QFileDialog filters, so {"*.hex", "*.bin"} offers two entries the user can
    // pick between.
    return filters.join(QStringLiteral(";;"));
}

QString Function::getOpenFileName(const QString& title, const QStringList& fmts, const QString& f_dir,
                                  QWidget* parent) const {
    // The request is built first so that the answerer and the real dialog see the same filter.
    const FileDialogRequest request{false, parent, title, f_dir, openFileFilter(fmts)};
    if (m_answerer)
        return m_answerer(request);
    return QFileDialog::getOpenFileName(parent, title, f_dir, request.filter);
}

QString Function::getSaveFileName(const QString& title, const QStringList& fmts, const QString& f_dir,
                                  const QString& name, QWidget* parent) const {
    // With f_dir "out" and name "log.txt" the start path is "out/log.txt". An empty f_dir passes
    // only the name.
    const QString start = f_dir.isEmpty() ? name : QDir(f_dir).filePath(name);
    const FileDialogRequest request{true, parent, title, start, saveFileFilter(fmts)};
    if (m_answerer)
        return m_answerer(request);
    return QFileDialog::getSaveFileName(parent, title, start, request.filter);
}

QString Function::getFileName(const QString& f_dir, const QString& name) const {
    const QDir dir(f_dir.isEmpty() ? QDir::currentPath() : f_dir);
    // A name that is still free comes back unchanged, with no suffix added.
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    const auto [stem, ext] = splitExtension(name);
    // Counts up from 1 until a name is free: with "data.bin" and "data_1.bin" taken, it returns
    // "data_2.bin". Only the name is returned, not the path.
    for (int i = 1;; ++i) {
        const QString candidate = stem + QLatin1Char('_') + QString::number(i) + ext;
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

bool Function::openAndRun(const QString& path, bool jump) const {
    if (path.isEmpty())
        return false;
    // Resolved against the working directory before jump changes it, so the same file is opened
    // either way.
    const QFileInfo info(QDir::current().absoluteFilePath(path));
    // A failed change of directory returns false before anything is started.
    if (jump && !QDir::setCurrent(info.absolutePath()))
        return false;
    return shell::openFile(*m_launcher, info.absoluteFilePath());
}

void Function::explorerViewFile(const QString& path) const {
    // On Windows this runs "explorer /select,PATH" without a console window.
    shell::showInFileManager(*m_launcher, path);
}

bool Function::runSystemCmdNoViewShell(const QString& cmd) const {
    return shell::runCommandLine(*m_launcher, cmd);
}

QScreen* Function::screenAt(const QPoint& global_pos) {
    // Where screens overlap, the first in QGuiApplication's order wins; a point outside every
    // screen gives nullptr.
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().contains(global_pos))
            return s;
    return nullptr;
}

QScreen* Function::getCurrentScreen() const {
    return screenAt(QCursor::pos());
}

std::optional<QRect> Function::getCurrentScreenRect() const {
    if (QScreen* s = getCurrentScreen())
        return s->geometry();
    return std::nullopt;
}

QIcon Function::getStandardIcon(int idx) const {
    // Out-of-range numbers return an empty icon rather than being cast to a value outside
    // QStyle::StandardPixmap.
    if (idx < 0 || idx > static_cast<int>(QStyle::SP_LineEditClearButton))
        return QIcon();
    // QApplication::style needs a widget application; under a plain core or GUI application (or
    // with no application object) an empty icon is returned.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QIcon();
    QStyle* style = QApplication::style();
    return style ? style->standardIcon(static_cast<QStyle::StandardPixmap>(idx)) : QIcon();
}

QString Function::getMyTabWidgetContent() const {
    // m_tab_style is mutable so this const method can fill it on the first call; later calls
    // return the cached text.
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
