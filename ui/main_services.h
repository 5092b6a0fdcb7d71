#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <functional>

class QWidget;

/// The callback of a message box with its extra parameters; the callback receives (accepted, extra).
struct MessageCall {
    std::function<void(bool accepted, const QVariantList& extra)> callback;
    QVariantList extra;
};
Q_DECLARE_METATYPE(MessageCall)

/// What the main window offers every other part, callable from any thread. Faces and controllers hold
/// this interface, never the window, so tests can stand in for it.
class MainServices {
public:
    virtual ~MainServices() = default;
    /// Refreshes the menus and the shown face.
    virtual void setUpdatedView() = 0;
    /// Shows `text` in the status bar; a repeat of the last text is not sent again.
    virtual void setStatusView(const QString& text) = 0;
    /// mode: 1 OK/Cancel, 2 Yes/No, else OK. icon: 1 information, 2 warning, 3 critical, 4 question.
    /// On the window's thread the call returns once the box has closed and the callback has run, with
    /// the answer; from another thread the box is queued and the call returns false at once.
    virtual bool setMessageBoxView(const QString& title, const QString& text, int mode = 0, int icon = 0,
                                   const QString& meg = QString(), const MessageCall& call = MessageCall(),
                                   QWidget* parent = nullptr) = 0;
    /// Shows face `idx` of the face stack.
    virtual void setSelectChildFace(int idx) = 0;
};
