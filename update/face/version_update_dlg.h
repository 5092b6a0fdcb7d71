#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class VersionUpdateControl;

/// The check dialog of Help > Check Update: shows the program's version, asks the service through the
/// controller and then shows the server's version too, offering a download (always, once the check
/// worked) and an update (only for a newer version). Texts are fixed, in the language it was given.
class VersionUpdateDlg : public QDialog {
    Q_OBJECT
public:
    VersionUpdateDlg(QWidget* parent, VersionUpdateControl& controller, int language);

    /// Application-modal; shows the program's version and the checking message, then starts the check.
    void show();

    QString messageText() const;
    QString versionText() const;
    QPushButton* downloadButton() const { return m_download; }
    QPushButton* updateButton() const { return m_update; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    /// The check's result, handed from the check thread; `version` is the server's version text.
    void checkDone(bool ok, const QString& version);

private:
    void onCheckDone(bool ok, const QString& version);

    VersionUpdateControl& m_ctrl;
    const int m_language;
    QLabel* m_message = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_cancel = nullptr;
};
