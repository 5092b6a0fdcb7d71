// The chip drawing alone in a window, for people and screenshots (not a test).
//
//   pinout_paint_demo [--chip NAME] [--rot 0|90|180|270] [--pin N] [--zoom K] [--cn] [--shot FILE]
//
// Shows a shipped chip (bare name, default the first in the chip list) at a rotation, with a few pins
// given a function, and points the mouse at pin N (the exposed pad through its label) so the description
// box shows. --zoom applies K zoom-in steps after the fit. --shot saves the window as PNG and quits.

#include "paint_fixture.h"
#include "paint_widget.h"

#include "language_ctrl.h"
#include "res_ctrl.h"
#include "vemo52x_list_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

using paint_fixture::FakeOwner;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    const QCommandLineOption chip_opt("chip", "Bare chip name.", "name");
    const QCommandLineOption rot_opt("rot", "Rotation in degrees, clockwise.", "deg", "0");
    const QCommandLineOption pin_opt("pin", "Pin number to point at.", "n", "0");
    const QCommandLineOption zoom_opt("zoom", "Zoom-in steps after the fit.", "k", "0");
    const QCommandLineOption cn_opt("cn", "Chinese explanations.");
    const QCommandLineOption shot_opt("shot", "Save a screenshot and quit.", "file");
    args.addOptions({chip_opt, rot_opt, pin_opt, zoom_opt, cn_opt, shot_opt});
    args.process(app);

    ResControl res;
    LanguageControl language;
    language.load();
    language.setMode(args.isSet(cn_opt) ? 0 : 1);
    Vemo52xPackControl packs(&res);
    Vemo52xListControl chips(&res);
    if (!packs.load() || !chips.load()) {
        std::fprintf(stderr, "cannot load the pinout data: %s\n", qPrintable(packs.lastError()));
        return 1;
    }
    if (args.isSet(chip_opt) && chips.setNameOfChip(args.value(chip_opt), false).is_null()) {
        std::fprintf(stderr, "no chip named %s\n", qPrintable(args.value(chip_opt)));
        return 1;
    }
    const QString pack_name = pinout_define::textOf(chips.getPack());
    if (packs.setNamePack(pack_name).is_null()) {
        std::fprintf(stderr, "no package named %s\n", qPrintable(pack_name));
        return 1;
    }

    FakeOwner owner;
    owner.sels = packs.getPinsDefaultSel();
    // Every third assignable pin carries its second function, so both block colours and the function
    // texts show.
    int io = 0;
    for (size_t p = 0; p < owner.sels.size(); ++p) {
        if (owner.sels[p][PIN_MODE_IDX] == IO_PIN && owner.sels[p][FUN_INDEX] < 0 && io++ % 3 == 0 &&
            packs.getNumberOfPinFuns(static_cast<int>(p) + 1).size() > 1)
            owner.setChipPinSelAndCancelSameFunSel(static_cast<int>(p) + 1, 1, packs.getCurrentPack());
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Chip drawing"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new QWidget(&window);
    area->setMinimumSize(300, 300);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(area);
    auto* paint = new PinoutPaint(&window, owner, language, res, area, layout);
    paint->setChipView(pinout_define::textOf(chips.getName()), packs.getCurrentPack(), &owner.sels);
    window.resize(900, 760);
    window.show();

    const int rot = args.value(rot_opt).toInt();
    const int pin = args.value(pin_opt).toInt();
    const int zoom = args.value(zoom_opt).toInt();
    QTimer::singleShot(50, paint, [&] {
        paint->setSuitScoleView();
        for (int k = 0; k < zoom; ++k)
            paint->setScaleView(true);
        for (int r = 0; r < rot; r += 90)
            paint->setRotateView(true);
        const auto& l = paint->chipLayout();
        if (pin >= 1 && pin <= static_cast<int>(l.pin.size())) {
            const QPoint at = pin - 1 == l.pins ? paint_fixture::padLabelOnScreen(l, paint->viewState())
                                                : paint_fixture::blockCentreOnScreen(l, paint->viewState(), pin - 1);
            QMouseEvent move(QEvent::MouseMove, at, paint->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(paint, &move);
            if (paint->hoveredPin() != pin - 1)
                std::fprintf(stderr, "pointing at pin %d found %d\n", pin, paint->hoveredPin() + 1);
        }
        if (args.isSet(shot_opt)) {
            QTimer::singleShot(100, &window, [&] {
                if (!window.grab().save(args.value(shot_opt)))
                    std::fprintf(stderr, "cannot save %s\n", qPrintable(args.value(shot_opt)));
                app.quit();
            });
        }
    });
    return app.exec();
}
