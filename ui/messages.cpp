/*
 * Looks up texts by key, wraps them in coloured HTML through Markup and passes them to
 * MainServices; box returns whatever setMessageBoxView returns.
 */
#include "messages.h"

#include "markup.h"
#include "texts.h"

bool Messages::box(const char* title_key, const char* text_key, const QColor& color, int icon, int mode,
                   const MessageCall& call, QWidget* parent) const {
    return main_.setMessageBoxView(texts_.str(title_key), Markup::getHtmlStr(texts_.str(text_key), color, 4), mode,
                                   icon, QString(), call, parent);
}

bool Messages::box(const MessageRequest& r, QWidget* parent) const {
    return main_.setMessageBoxView(r.title, r.text, r.mode, r.icon, r.meg, MessageCall(), parent);
}

void Messages::status(const char* key, const QColor& color) const {
    main_.setStatusView(Markup::getHtmlStr(texts_.str(key), color, 3, true));
}

void Messages::statusText(const QString& text, const QColor& color) const {
    // Escaping first makes "a<b" show as typed instead of being read as a tag.
    main_.setStatusView(Markup::getHtmlStr(text.toHtmlEscaped(), color, 3, true));
}
