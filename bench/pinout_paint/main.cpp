// Paint time per frame of the chip drawing, offscreen, for the shipped package with the most pins: at the
// fit scale, at four times the fit scale, with a pin hovered (its description box drawn), and while
// dragging (a mouse move and the repaint it asks for). Figures are CPU time of the painting thread.
// Usage: bench_pinout_paint [frames, default 400]
#include "language_ctrl.h"
#include "paint_widget.h"
#include "pinout_paint_owner.h"
#include "res_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <time.h>
#include <vector>

namespace {

class NoOwner : public PinoutPaintOwner {
public:
    bool setChipPinSelAndCancelSameFunSel(int, int, const json&) override { return false; }
    void pinSelChangedFromPaint(int) override {}
};

struct Figures {
    double median_ms = 0;
    double mean_ms = 0;
    double worst_ms = 0;
};

/// CPU time of this thread: the machine may be busy with other work, which wall time would count.
double threadMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

Figures timeFrames(int frames, const std::function<void(int)>& frame) {
    for (int i = 0; i < 20; ++i)
        frame(i); // warm the glyph and logo caches
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double start = threadMs();
        frame(i);
        ms.push_back(threadMs() - start);
    }
    Figures f;
    for (double v : ms)
        f.mean_ms += v;
    f.mean_ms /= ms.size();
    std::sort(ms.begin(), ms.end());
    f.median_ms = ms[ms.size() / 2];
    f.worst_ms = ms.back();
    return f;
}

void print(const char* what, const Figures& f) {
    std::printf("%-34s median %6.3f ms  mean %6.3f ms  worst %6.3f ms\n", what, f.median_ms, f.mean_ms, f.worst_ms);
}

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : 400;

    ResControl res;
    LanguageControl language;
    language.load();
    Vemo52xPackControl packs(&res);
    if (!packs.load()) {
        std::fprintf(stderr, "cannot load the pinout data: %s\n", qPrintable(packs.lastError()));
        return 1;
    }
    int largest = 0;
    for (int i = 0; !packs.getIndexPack(i).is_null(); ++i)
        if (packs.getIndexPack(i)["pins"].get<int>() > packs.getIndexPack(largest)["pins"].get<int>())
            largest = i;
    const auto& pack = packs.setIndexPack(largest);
    PinSels sels = packs.getPinsDefaultSel();
    // Half of the assignable pins carry a function, so function texts are drawn as in real use.
    for (size_t p = 0; p < sels.size(); p += 2)
        if (sels[p][PIN_MODE_IDX] == IO_PIN && packs.getNumberOfPinFuns(int(p) + 1).size() > 1)
            sels[p][FUN_INDEX] = 1;

    NoOwner owner;
    PinoutPaint paint(nullptr, owner, language, res);
    paint.resize(760, 495); // the drawing pane of the page at its default size
    paint.setChipView(QStringLiteral("vemo52xx"), pack, &sels);
    paint.show();
    QCoreApplication::processEvents();
    paint.setSuitScoleView();
    std::printf("package %s, %d pins, chip square %d px, widget %dx%d, fit scale %.3f, %d frames\n",
                qPrintable(pinout_define::textOf(pack["pack"])), pack["pins"].get<int>(), paint.chipLayout().S,
                paint.width(), paint.height(), paint.scale(), frames);

    auto repaint = [&](int) { paint.repaint(); };
    {
        // What any repaint of a widget this size costs here: background fill and flush, no chip.
        PinoutPaint empty(nullptr, owner, language, res);
        empty.resize(paint.size());
        empty.show();
        QCoreApplication::processEvents();
        print("empty widget (baseline)", timeFrames(frames, [&](int) { empty.repaint(); }));
    }
    print("fit scale", timeFrames(frames, repaint));

    const double fit = paint.scale();
    paint.setChipSize(4 * fit * paint.chipLayout().S, 4 * fit * paint.chipLayout().S);
    print("4x the fit scale", timeFrames(frames, repaint));

    paint.setSuitScoleView();
    // Hover pin 8: the block turns blue and the description box is drawn.
    const QPoint pin8 =
        pinout_paint::viewTransform(paint.viewState()).map(QRectF(paint.chipLayout().pin[7].block).center()).toPoint();
    mouse(&paint, QEvent::MouseMove, pin8, Qt::NoButton, Qt::NoButton);
    print("fit scale, pin hovered with box", timeFrames(frames, repaint));

    // Dragging: every move shifts the chip and repaints.
    mouse(&paint, QEvent::MouseMove, QPoint(3, 3), Qt::NoButton, Qt::NoButton);
    mouse(&paint, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
    auto dragFrame = [&](int i) {
        const QPoint at(3 + (i % 200), 3 + (i % 120));
        mouse(&paint, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        paint.repaint();
    };
    print("dragging (move + repaint)", timeFrames(frames, dragFrame));
    mouse(&paint, QEvent::MouseButtonRelease, QPoint(3, 3), Qt::LeftButton, Qt::NoButton);

    paint.setChipSize(4 * fit * paint.chipLayout().S, 4 * fit * paint.chipLayout().S);
    mouse(&paint, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
    print("dragging at 4x the fit scale", timeFrames(frames, dragFrame));
    mouse(&paint, QEvent::MouseButtonRelease, QPoint(3, 3), Qt::LeftButton, Qt::NoButton);

    paint.setChipSize(10 * paint.chipLayout().S, 10 * paint.chipLayout().S);
    print("10x (the zoom limit)", timeFrames(frames, repaint));

    // A zoom step renders the visible texts and the logo again at the new scale.
    paint.setSuitScoleView();
    print("first frame after a zoom step", timeFrames(frames, [&](int i) {
              paint.setScaleView(i % 2 == 0);
              paint.repaint();
          }));

    // Hover moves that stay on one pin cost a hit test and no paint.
    paint.setSuitScoleView();
    mouse(&paint, QEvent::MouseMove, pin8, Qt::NoButton, Qt::NoButton);
    auto hoverFrame = [&](int i) {
        mouse(&paint, QEvent::MouseMove, pin8 + QPoint(i % 2, 0), Qt::NoButton, Qt::NoButton);
    };
    print("hover move on one pin (no paint)", timeFrames(frames, hoverFrame));
    return 0;
}
