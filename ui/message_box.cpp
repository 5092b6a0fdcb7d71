/*
 * Turns a message-box request into a QMessageBox: exec picks the buttons and their Chinese or
 * English texts from the request's mode, or hands the request to an answerer, and run builds the
 * box, shows it modally and reports whether its accepting button was pressed.
 */
#include "message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace message_box {

bool run(const Box& box, QWidget* parent) {
    QMessageBox mb(parent);
    mb.setWindowTitle(box.title);
    mb.setTextFormat(Qt::RichText);
    mb.setText(box.text);
    if (!box.informative.isEmpty())
        mb.setInformativeText(box.informative);
    switch (box.icon) {
    case 1:
        mb.setIcon(QMessageBox::Information);
        break;
    case 2:
        mb.setIcon(QMessageBox::Warning);
        break;
    case 3:
        mb.setIcon(QMessageBox::Critical);
        break;
    case 4:
        mb.setIcon(QMessageBox::Question);
        break;
    default:
        mb.setIcon(QMessageBox::NoIcon);
        break;
    }
    // The accepting button is kept so the click can be compared with it; mode 2 gives the buttons
    // Yes and No roles instead.
    QPushButton* accept = mb.addButton(box.accept, box.yes_no ? QMessageBox::YesRole : QMessageBox::AcceptRole);
    if (!box.reject.isEmpty())
        mb.addButton(box.reject, box.yes_no ? QMessageBox::NoRole : QMessageBox::RejectRole);
    mb.exec();
    // Any other way of closing the box, through the reject button or the window, gives false.
    return mb.clickedButton() == accept;
}

bool exec(const Request& r, QWidget* parent, bool chinese, const Answerer& answerer) {
    if (answerer) {
        Request asked = r;
        // The answerer receives a copy that names the box's owner, so it sees what a real box
        // would have had.
        asked.parent = parent;
        return answerer(asked);
    }
    const bool cn = chinese;
    Box box{r.title, r.text, r.meg, r.icon, false, cn ? QString::fromUtf8("确定") : QStringLiteral("OK"), QString()};
    // Mode 1 adds Cancel, mode 2 turns the buttons into Yes and No, and any other mode keeps the
    // single OK button.
    if (r.mode == 1) {
        box.reject = cn ? QString::fromUtf8("取消") : QStringLiteral("Cancel");
    } else if (r.mode == 2) {
        box.yes_no = true;
        box.accept = cn ? QString::fromUtf8("是") : QStringLiteral("Yes");
        box.reject = cn ? QString::fromUtf8("否") : QStringLiteral("No");
    }
    return run(box, parent);
}

} // namespace message_box
