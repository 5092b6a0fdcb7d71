#include "message_box.h"

#include <QMessageBox>
#include <QMutex>
#include <QPushButton>

namespace message_box {

namespace {
QMutex g_mutex;
Answerer g_answerer;
} // namespace

void setAnswerer(Answerer answerer) {
    QMutexLocker lock(&g_mutex);
    g_answerer = std::move(answerer);
}

bool exec(const Request& r, QWidget* parent, bool chinese) {
    Answerer answerer;
    {
        QMutexLocker lock(&g_mutex);
        answerer = g_answerer;
    }
    if (answerer) {
        Request asked = r;
        asked.parent = parent;
        return answerer(asked);
    }

    QMessageBox box(parent);
    box.setWindowTitle(r.title);
    box.setTextFormat(Qt::RichText);
    box.setText(r.text);
    if (!r.meg.isEmpty())
        box.setInformativeText(r.meg);
    switch (r.icon) {
    case 1:
        box.setIcon(QMessageBox::Information);
        break;
    case 2:
        box.setIcon(QMessageBox::Warning);
        break;
    case 3:
        box.setIcon(QMessageBox::Critical);
        break;
    case 4:
        box.setIcon(QMessageBox::Question);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    const bool cn = chinese;
    QPushButton* yes = nullptr;
    if (r.mode == 1) {
        yes = box.addButton(cn ? QString::fromUtf8("确定") : QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.addButton(cn ? QString::fromUtf8("取消") : QStringLiteral("Cancel"), QMessageBox::RejectRole);
    } else if (r.mode == 2) {
        yes = box.addButton(cn ? QString::fromUtf8("是") : QStringLiteral("Yes"), QMessageBox::YesRole);
        box.addButton(cn ? QString::fromUtf8("否") : QStringLiteral("No"), QMessageBox::NoRole);
    } else {
        yes = box.addButton(cn ? QString::fromUtf8("确定") : QStringLiteral("OK"), QMessageBox::AcceptRole);
    }
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace message_box
