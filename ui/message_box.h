#pragma once

#include <QString>
#include <functional>

class QWidget;

/// The modal boxes of the program: the message-box service's and the update's run through one runner.
namespace message_box {

/// What one modal box shows. An empty `reject` gives a box with one button.
struct Box {
    QString title;
    QString text; ///< rich text
    QString informative;
    int icon = 0;        ///< 0 none, 1 information, 2 warning, 3 critical, 4 question
    bool yes_no = false; ///< the buttons take the Yes and No roles instead of Accept and Reject
    QString accept;
    QString reject;
};

/// Runs `box` modally on `parent`; true when its accepting button closed it. Window's thread only.
bool run(const Box& box, QWidget* parent);

struct Request {
    QString title;
    QString text;
    int mode = 0;
    int icon = 0;
    QString meg;
    QWidget* parent = nullptr; ///< the box's owner, filled in by exec()
};

/// Answers boxes in place of a person (tests), so that none blocks a run.
using Answerer = std::function<bool(const Request&)>;

/// Builds the box with button texts in Chinese or English, runs it modally and returns whether it closed
/// through OK (modes 0 and 1) or Yes (mode 2). With an `answerer`, asks it instead of showing a box.
/// Runs on the window's thread only.
bool exec(const Request& request, QWidget* parent, bool chinese = true, const Answerer& answerer = {});

} // namespace message_box
