#pragma once

#include <QString>
#include <functional>

class QWidget;

/// The modal box behind the message-box service.
namespace message_box {

struct Request {
    QString title;
    QString text;
    int mode = 0;
    int icon = 0;
    QString meg;
    QWidget* parent = nullptr; ///< the box's owner, filled in by exec()
};

/// Builds the box with button texts in Chinese or English, runs it modally and returns whether it closed
/// through OK (modes 0 and 1) or Yes (mode 2). Runs on the window's thread only.
bool exec(const Request& request, QWidget* parent, bool chinese = true);

/// Tests install an answerer so no box ever blocks a run: while one is set, exec() asks it instead of
/// showing a box. Pass an empty function to show real boxes again.
using Answerer = std::function<bool(const Request&)>;
void setAnswerer(Answerer answerer);

} // namespace message_box
