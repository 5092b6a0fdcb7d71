#pragma once

#include "markup.h"
#include "process_launcher.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QScreen;
class QWidget;

/// Small operations shared by the faces: file dialogs, opening and showing files, the screen under the
/// cursor, rich-text mark-up, look, number texts. Stateless but for one cached style sheet.
/// The mark-up operations (from Markup) are pure and may be called from worker threads; everything else
/// belongs to the user-interface thread.
class Function : public Markup {
public:
    /// What a file dialog was asked to show.
    struct FileDialogRequest {
        bool save = false;
        QWidget* parent = nullptr;
        QString title;
        QString start; ///< start folder (open) or start path (save)
        QString filter;
    };
    /// Answers file dialogs in place of a person (tests).
    using FileDialogAnswerer = std::function<QString(const FileDialogRequest&)>;

    /// Programs are started through `launcher` (not owned; it outlives this). With an `answerer`, file
    /// dialogs ask it instead of showing. `program_dir`: the folder the installation checks look at;
    /// empty: the folder holding the program.
    explicit Function(shell::ProcessLauncher& launcher, FileDialogAnswerer answerer = {},
                      QString program_dir = QString());

    /// Installation mode: 0 development run, 1 single self-contained executable, 2 installation folder.
    int checkSelfMode() const;
    /// The rule behind checkSelfMode for a given program path (as started) and the program's folder.
    static int selfMode(const QString& program_path, const QString& program_dir);
    /// Name of the file an installation puts beside the executable (or in its res/ folder) so that the
    /// folder is recognised as an installation folder. See docs/install-modes.md.
    static QString installMarkerName();
    /// True when a package manager installed the program: its package puts packageMarkerName() beside
    /// the executable of an installation folder. The package manager then owns the program's files.
    bool checkPackageManaged() const;
    static bool packageManaged(const QString& program_dir);
    static QString packageMarkerName();

    QString getOpenFileName(const QString& title, const QStringList& fmts = {}, const QString& f_dir = QString(),
                            QWidget* parent = nullptr) const;
    QString getSaveFileName(const QString& title, const QStringList& fmts = {}, const QString& f_dir = QString(),
                            const QString& name = QString(), QWidget* parent = nullptr) const;
    /// "File (*.hex *.bin)": one filter for all patterns, "File (*.*)" when there are none.
    static QString openFileFilter(const QStringList& fmts);
    /// "File (*.hex);;File (*.bin)": one filter per pattern, "File (*.*)" when there are none.
    static QString saveFileFilter(const QStringList& fmts);
    /// A name not yet taken in `f_dir` (the current folder when empty): `name`, or stem_1.ext, stem_2.ext...
    QString getFileName(const QString& f_dir, const QString& name) const;

    /// Opens `path` (made absolute) with its associated program; with `jump` the file's folder becomes the
    /// current working directory first. False when nothing could be started.
    bool openAndRun(const QString& path, bool jump = false) const;
    /// Shows the file selected in the file manager (Explorer on Windows). Failures are ignored.
    void explorerViewFile(const QString& path) const;
    /// Runs a command line without a console window and waits until it ends; true when it was started.
    /// Never through a shell: the line is split into program and arguments.
    bool runSystemCmdNoViewShell(const QString& cmd) const;

    /// The first screen whose geometry holds the cursor; nullptr when none does.
    QScreen* getCurrentScreen() const;
    std::optional<QRect> getCurrentScreenRect() const;
    static QScreen* screenAt(const QPoint& global_pos);

    /// The application style's standard icon for a QStyle::StandardPixmap value; empty when unknown.
    QIcon getStandardIcon(int idx) const;
    /// Style sheet for the tab bars of the faces; built once.
    QString getMyTabWidgetContent() const;

private:
    shell::ProcessLauncher* m_launcher; ///< never null; a pointer so that a Function can be assigned
    FileDialogAnswerer m_answerer;
    QString m_program_dir;
    mutable QString m_tab_style;
};
