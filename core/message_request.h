#pragma once

#include <QString>

/// A message box that a controller asks its owner to show, in the terms of the main window's service:
/// mode 0 OK, 1 OK and Cancel, 2 Yes and No; icon 0 none, 1 information, 2 warning, 3 critical,
/// 4 question. Title and text are ready to show (rich text).
struct MessageRequest {
    QString title;
    QString text;
    int mode = 0;
    int icon = 0;
    QString meg;
};
