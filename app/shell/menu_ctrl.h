#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class MainWindow;
class QAction;
class QMenu;
class QMenuBar;

/// The main window's menu bar: File (open and save a configuration file of the shown face, or the shown
/// face's own files; exit), View (language, the five faces) and Help (user guide, version check, About), rebuilt in the
/// current language by reflashView. Every handler runs on the window's thread.
class MenuControl : public QObject {
    Q_OBJECT
public:
    MenuControl(QMenuBar* bar, MainWindow* window);

    /// Throws the menus away and builds them again in the current language.
    void reflashView();

    // The handlers, public so tests and the command line can run them without clicking.
    void setLanguage(int mode);
    void openConfigFile();
    void saveConfigFile();
    void openHelpDocument();
    void showAbout();

    /// The folder of the last configuration file opened or saved in this run.
    QString lastDir() const { return m_dir; }
    /// The path the user guide is opened from in installation mode `mode`, copying it first in mode 1.
    QString helpDocumentPath(int mode) const;

private:
    QAction* addItem(QMenu* menu, const QString& text, const QIcon& icon, const char* shortcut);
    /// Runs after the success box of an opened file, however it was closed: language, face, reload.
    void reloadAfterOpen();

    QMenuBar* m_bar;
    MainWindow* m_window;
    QString m_dir;
    int m_face = 0;
    QList<QAction*> m_language_items;
    /// The menus of the last build: the bar's clear() only takes their actions away.
    QList<QPointer<QMenu>> m_menus;
};
