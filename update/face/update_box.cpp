#include "update_box.h"

#include <QMessageBox>
#include <QMutex>
#include <QPushButton>

namespace update_box {

namespace {
QMutex g_mutex;
Answerer g_answerer;
} // namespace

void setAnswerer(Answerer answerer) {
    QMutexLocker lock(&g_mutex);
    g_answerer = std::move(answerer);
}

bool exec(const UpdateBox& box, QWidget* parent) {
    Answerer answerer;
    {
        QMutexLocker lock(&g_mutex);
        answerer = g_answerer;
    }
    if (answerer)
        return answerer(box);

    QMessageBox mb(parent);
    mb.setWindowTitle(box.title);
    mb.setTextFormat(Qt::RichText);
    mb.setText(box.text);
    mb.setIcon(box.icon == 4 ? QMessageBox::Question : QMessageBox::NoIcon);
    QPushButton* accept = nullptr;
    if (box.yes_no) {
        accept = mb.addButton(UpdateTexts::text(UpdateTexts::Yes, box.language), QMessageBox::YesRole);
        mb.addButton(UpdateTexts::text(UpdateTexts::No, box.language), QMessageBox::NoRole);
    } else {
        accept = mb.addButton(UpdateTexts::text(UpdateTexts::Ok, box.language), QMessageBox::AcceptRole);
    }
    mb.exec();
    return mb.clickedButton() == accept;
}

} // namespace update_box
