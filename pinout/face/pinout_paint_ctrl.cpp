/*
 * Hosts a PinoutPaint widget in the page's drawing area and turns the page's button signal into
 * zoom, rotation and export actions. The constructor builds the widget and listens to
 * drawButtonClicked. setChipView and reflashView keep the widget showing the model's chip, package
 * and live selection list. Each export first picks a path through chooseTarget, which remembers
 * the folder for the next save. It then writes through the replaceable m_writer and reports
 * through reportResult, which on success offers to open the written file.
 */
#include "pinout_paint_ctrl.h"

#include "export_names.h"
#include "fun.h"
#include "language_ctrl.h"
#include "log_sink.h"
#include "main_services.h"
#include "paint_widget.h"
#include "pinout_files.h"

#include <QBoxLayout>
#include <QDate>
#include <QDir>
#include <QFileInfo>

PaintControl::PaintControl(PinoutDlg& page) : m_page(page) {
    const FaceServices& s = page.services();
    paint = new PinoutPaint(&page, page, s.language, s.res, page.paintArea(), page.paintLayout());
    paint->setObjectName(QStringLiteral("paint_widget"));
    // The widget is the connection's context object, so the connection ends when the widget is
    // destroyed.
    QObject::connect(&page, &PinoutDlg::drawButtonClicked, paint,
                     [this](PinoutDlg::DrawButton button) { buttonClicked(button); });
}

PaintControl::~PaintControl() = default;

QString PaintControl::str(const char* key) const {
    return m_page.services().language.str(key);
}

void PaintControl::setChipView() {
    PinoutModel& m = m_page.model();
    // A pointer to the page's selection list is handed over; that list object lasts as long as the
    // page, so later repaints see each new assignment.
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
        saveButtonClicked();
        break;
    case PinoutDlg::ExpPdfButton:
        exportPdfButtonClicked();
        break;
    case PinoutDlg::ExpPjButton:
        exportPjCfgButtonClicked();
        break;
    // kDrawButtons only counts the buttons; naming it keeps the switch covering every enumerator.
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

// ---- exports ----

QString PaintControl::baseFileName() const {
    return pinout_export::baseFileName(m_page.model());
}

std::optional<QString> PaintControl::chooseTarget(const char* title_key, const QString& ext, const QString& suffix) {
    // The first save starts in the working folder; later ones start where the last file was
    // chosen.
    const QDir dir(m_dir.isEmpty() ? QDir::currentPath() : m_dir);
    // The default name is the chip_package base name plus suffix and extension; the callback lets
    // defaultFileName test candidate names against that folder so it can offer a free one.
    const QString name = pinout_export::defaultFileName(
        baseFileName(), suffix, ext, [&dir](const QString& n) { return QFileInfo::exists(dir.filePath(n)); });
    const QString chosen =
        m_page.services().fun.getSaveFileName(str(title_key), {QLatin1Char('*') + ext}, m_dir, name, &m_page);
    // An empty answer returns nothing and leaves the remembered folder unchanged.
    if (chosen.isEmpty())
        return std::nullopt;
    m_dir = QFileInfo(chosen).absolutePath();
    return pinout_export::withExtension(chosen, ext);
}

void PaintControl::reportResult(const char* title_key, bool ok, const QString& path, const char* error_key) {
    const FaceServices& s = m_page.services();
    if (!ok) {
        s.main.setMessageBoxView(str(title_key), s.fun.getHtmlStr(str(error_key), palette::kFailure, 4), 0, 3,
                                 QString(), MessageCall(), &m_page);
        return;
    }
    MessageCall call;
    Function* fun = &s.fun;
    // The path travels in the message's extra list, and the callback captures only the Function
    // pointer, not this control.
    call.extra = {path};
    call.callback = [fun](bool accepted, const QVariantList& extra) {
        if (!accepted || extra.isEmpty())
            return;
        const QString file = extra[0].toString();
        // When openAndRun fails for the file, explorerViewFile is called with it instead.
        if (!fun->openAndRun(file))
            fun->explorerViewFile(file);
    };
    s.main.setMessageBoxView(str(title_key), s.fun.getHtmlStr(str("save_success"), palette::kSuccess, 4), 0, 0,
                             s.fun.getHtmlStr(str("open_run_ask"), palette::kWarning, 3), call, &m_page);
}

void PaintControl::saveButtonClicked() {
    const std::optional<QString> path = chooseTarget("p_save_img", QStringLiteral(".png"), QString());
    if (!path)
        return;
    const bool ok = pinout_export::writePicture(paint->getPicture().toImage(), *path, m_writer);
    reportResult("p_save_img", ok, *path, "p_save_imgerr");
}

void PaintControl::exportPdfButtonClicked() {
    // The report shows the chip upright at the export size; the drawing stays so afterwards.
    paint->setChipSize(kPdfPictureSide, kPdfPictureSide);
    // sendEnable is switched off only around the dialog and restored before the cancel check, so a
    // cancelled export also leaves it on.
    paint->sendEnable(false);
    const std::optional<QString> path = chooseTarget("p_exp_info", QStringLiteral(".pdf"), QStringLiteral("_info"));
    paint->sendEnable(true);
    if (!path)
        return;
    const FaceServices& s = m_page.services();
    // The picture is taken after the resize above, so the report holds the chip at
    // kPdfPictureSide.
    const bool ok = pinout_export::writeReport(m_page.model(), s.language, s.language.isEn(),
                                               paint->getPicture().toImage(), *path, m_writer);
    reportResult("p_exp_info", ok, *path, "p_exp_ierr");
}

void PaintControl::exportPjCfgButtonClicked() {
    const std::optional<QString> path = chooseTarget("p_exp_only", QStringLiteral(".overlay"), QStringLiteral("_evb"));
    if (!path)
        return;
    // The current year is handed to the overlay writer along with the model.
    const bool ok = pinout_export::writeOverlay(m_page.model(), QDate::currentDate().year(), *path, m_writer);
    reportResult("p_exp_only", ok, *path, "p_exp_ierr");
}
