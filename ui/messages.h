#pragma once

#include "main_services.h"
#include "message_request.h"

#include <QColor>

class Texts;

/// The message shapes the faces share, on top of the main window's services. Callable from any thread,
/// as the services are.
class Messages {
public:
    Messages(MainServices& main, const Texts& texts) : main_(main), texts_(texts) {}

    /// A box titled by `title_key` with the text of `text_key` in `color` at size 4.
    bool box(const char* title_key, const char* text_key, const QColor& color, int icon, int mode = 0,
             const MessageCall& call = MessageCall(), QWidget* parent = nullptr) const;
    /// A box a controller asked for.
    bool box(const MessageRequest& request, QWidget* parent = nullptr) const;
    /// The status line: the text of `key` in `color`, bold.
    void status(const char* key, const QColor& color) const;
    /// The status line: `text` as it is (plain), in `color`, bold.
    void statusText(const QString& text, const QColor& color) const;

private:
    MainServices& main_;
    const Texts& texts_;
};
