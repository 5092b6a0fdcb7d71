#pragma once

// A look at the next modal message box as a person sees it, and a press on one of its buttons.

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <algorithm>

struct ShownBox {
    bool seen = false;
    QString title;
    QString informative;
    int icon = -1;
    QStringList buttons;                  ///< sorted
    QList<QMessageBox::ButtonRole> roles; ///< sorted
};

/// Once the next modal box runs, records it into `shown` and presses the button named `press`; an
/// empty `press` closes the box through the window instead.
inline void answerNextBox(ShownBox& shown, const QString& press) {
    QTimer::singleShot(0, [&shown, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown.seen = true;
        shown.title = box->windowTitle();
        shown.informative = box->informativeText();
        shown.icon = box->icon();
        QAbstractButton* pressed = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            shown.buttons << b->text();
            shown.roles << box->buttonRole(b);
            if (b->text() == press)
                pressed = b;
        }
        std::sort(shown.buttons.begin(), shown.buttons.end());
        std::sort(shown.roles.begin(), shown.roles.end());
        if (pressed)
            pressed->click();
        else
            box->close();
    });
}
