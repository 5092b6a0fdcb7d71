#pragma once

#include <QString>
#include <QtGlobal>

/// One result box of the update: title and rich text ready to show, its icon (0 none, 4 question) and
/// whether it asks Yes/No (else it has one OK button).
struct UpdateBox {
    char id = 0; ///< 'A' to 'G'
    int language = 0;
    QString title;
    QString text;
    int icon = 0;
    bool yes_no = false;
};

/// The update's texts. They are fixed in the program, not taken from the language table; language 1
/// is English, any other value Chinese.
class UpdateTexts {
public:
    enum Text {
        CheckTitle,     ///< the check dialog's title
        DownloadButton, ///< the check dialog's buttons
        UpdateButton,
        CancelButton,
        CheckingMessage, ///< the check dialog's message while the service is asked
        ErrorMessage,    ///< ... when the check failed
        CurrentVersion,  ///< label before the program's version
        ServerVersion,   ///< label before the server's version
        DownloadUpdates, ///< the progress dialog's left text for an update
        DownloadOnly,    ///< ... for a download only
        Ok,              ///< box buttons
        Yes,
        No,
        PackageManaged, ///< the check dialog's message in a package-managed installation
    };

    static QString text(Text id, int language);
    /// Box `id` ('A' to 'G'); `version` is the server's version text that box A names.
    static UpdateBox box(char id, int language, const QString& version = QString());

    /// What a failed update can say beyond box F.
    enum Reason { NoReason, TimeLimit, NoProgram };
    /// Box F, with a line naming `reason` below its text; `limit_ms` is the time limit that ran out.
    static UpdateBox failedBox(int language, Reason reason, qint64 limit_ms = 0);
    /// The check dialog's version label: the program's version name, and the server's when not empty.
    static QString versionLabel(int language, const QString& current_name, const QString& server_name = QString());
};
