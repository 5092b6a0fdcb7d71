#include "pinout_paint_ctrl.h"

#include "paint_widget.h"

#include <QBoxLayout>

PaintControl::PaintControl(PinoutDlg& page) : m_page(page) {
    const FaceServices& s = page.services();
    paint = new PinoutPaint(&page, page, s.language, s.res, page.paintArea(), page.paintLayout());
    paint->setObjectName(QStringLiteral("paint_widget"));
    QObject::connect(&page, &PinoutDlg::drawButtonClicked, paint,
                     [this](PinoutDlg::DrawButton button) { buttonClicked(button); });
}

PaintControl::~PaintControl() = default;

void PaintControl::setChipView() {
    PinoutModel& m = m_page.model();
    paint->setChipView(m.bareChipName(), m.currentPack(), &m_page.getChipPinsSelInfo());
}

void PaintControl::reflashView() {
    paint->update();
}

void PaintControl::buttonClicked(PinoutDlg::DrawButton button) {
    switch (button) {
    case PinoutDlg::AmpButton:
        ampButtonClicked();
        break;
    case PinoutDlg::SuitButton:
        suitableButtonClicked();
        break;
    case PinoutDlg::NarrowButton:
        narrowButtonClicked();
        break;
    case PinoutDlg::LeftRotaButton:
        leftRotaButtonClicked();
        break;
    case PinoutDlg::RightRotaButton:
        rightRotaButtonClicked();
        break;
    case PinoutDlg::SaveImgButton:
    case PinoutDlg::ExpPdfButton:
    case PinoutDlg::ExpPjButton:
    case PinoutDlg::kDrawButtons:
        break;
    }
}

void PaintControl::ampButtonClicked() {
    paint->setScaleView(true);
}
void PaintControl::suitableButtonClicked() {
    paint->setSuitScoleView();
}
void PaintControl::narrowButtonClicked() {
    paint->setScaleView(false);
}
void PaintControl::leftRotaButtonClicked() {
    paint->setRotateView(false);
}
void PaintControl::rightRotaButtonClicked() {
    paint->setRotateView(true);
}
