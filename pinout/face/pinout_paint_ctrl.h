#pragma once

#include "pinout_dlg.h"

class PinoutPaint;

/// The drawing pane of the pinout page: it puts the chip drawing into the page's drawing area, keeps it
/// showing the page's chip and selection and answers the buttons under it. Everything runs on the
/// window's thread.
class PaintControl {
public:
    explicit PaintControl(PinoutDlg& page);
    ~PaintControl();
    PaintControl(const PaintControl&) = delete;
    PaintControl& operator=(const PaintControl&) = delete;

    /// The drawing widget; a child of the page.
    PinoutPaint* paint = nullptr;

    /// Shows the page's chip, package and selection list (view set-up and chip change).
    void setChipView();
    /// Repaints after a change of the selection.
    void reflashView();

    void buttonClicked(PinoutDlg::DrawButton button);
    void ampButtonClicked();
    void suitableButtonClicked();
    void narrowButtonClicked();
    void leftRotaButtonClicked();
    void rightRotaButtonClicked();

private:
    PinoutDlg& m_page;
};
