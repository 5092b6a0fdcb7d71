// Not a test: pictures of the pinout page for people. For every shipped chip and both languages it gives
// a few pins functions (so that groups conflict), points at the pin carrying UART0_RX in the drawing and
// saves the page with the UART0, SPI1 and PWM0 groups.
//   xvfb-run -a -s "-screen 0 1280x900x24" pinout_face_shots OUTPUT_FOLDER
#include "face_fixture.h"
#include "paint_fixture.h"
#include "paint_widget.h"
#include "pinout_group_ctrl.h"
#include "pinout_paint_ctrl.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <cstdio>

namespace {
/// Gives `fun` to the first pin that offers it, through the page as the drawing's pin menu does.
void give(FaceEnv& f, const QString& fun) {
    PinoutModel& m = f.model();
    for (int num = 1; num <= m.sels().count(); ++num) {
        const int idx = m.pack().getNumberPinFunIndex(num, fun);
        if (idx >= 0) {
            f.page->setChipPinSelAndCancelSameFunSel(num, idx, m.currentPack());
            return;
        }
    }
}

/// Points the mouse at the pin carrying `fun`, so the drawing shows its description box.
void hover(FaceEnv& f, const QString& fun) {
    PinoutPaint* paint = f.page->paint_ctrl->paint;
    for (int num = 1; num <= f.model().sels().count(); ++num) {
        if (f.model().sels().chosenFunName(num) != fun)
            continue;
        const QPoint at = paint_fixture::blockCentreOnScreen(paint->chipLayout(), paint->viewState(), num - 1);
        QMouseEvent move(QEvent::MouseMove, at, paint->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(paint, &move);
        return;
    }
}

bool shoot(FaceEnv& f, const QString& group, const QString& path) {
    if (f.groupRow(group) < 0)
        return true;
    f.chooseGroup(group);
    QApplication::processEvents();
    hover(f, QStringLiteral("UART0_RX"));
    return f.page->grab().save(path);
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("pinout_shots");
    QDir().mkpath(out);
    int saved = 0;
    for (int language = 0; language < 2; ++language) {
        FaceEnv f(FaceEnv::Shipped, language);
        f.page->show();
        for (int chip = 0; chip < f.page->chipBox()->count(); ++chip) {
            f.page->chipBox()->setCurrentIndex(chip);
            for (const char* fun : {"UART0_TX", "UART0_RX", "SPI1_CLK", "PWM0_CH0", "I2C0_SCL", "P0.02"})
                give(f, QString::fromLatin1(fun));
            // A conflict: UART0_TX on the second pin offering it, so the first is freed and other rows clash.
            f.page->setChipPinSelAndCancelSameFunSel(20, 2, f.model().currentPack());
            const QString base =
                QStringLiteral("%1/%2_%3")
                    .arg(out, f.model().bareChipName(), language ? QStringLiteral("en") : QStringLiteral("cn"));
            for (const char* group : {"UART0", "SPI1", "PWM0"}) {
                const QString path = base + QLatin1Char('_') + QLatin1String(group) + QStringLiteral(".png");
                if (!shoot(f, QLatin1String(group), path)) {
                    std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
                    return 1;
                }
                ++saved;
            }
        }
    }
    std::printf("%d pictures in %s\n", saved, qPrintable(out));
    return 0;
}
