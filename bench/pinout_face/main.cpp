// Time to rebuild the pinout page on a chip change: the combo's index changes, the page rebuilds its
// selection, groups, tree and parameters, then the window is laid out and painted. Runs offscreen.
//   bench_pinout_face [switches]
#include "extended_combox.h"
#include "face_config.h"
#include "face_services.h"
#include "fun.h"
#include "language_ctrl.h"
#include "main_services.h"
#include "pinout_define.h"
#include "pinout_dlg.h"
#include "res_ctrl.h"
#include "vemo52x_list_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
// Stands in for the main window: every call does nothing and the message box answers true, so no
// dialog can stop the timed loop.
class QuietMain : public MainServices {
public:
    void setUpdatedView() override {}
    void setStatusView(const QString&) override {}
    bool setMessageBoxView(const QString&, const QString&, int, int, const QString&, const MessageCall&,
                           QWidget*) override {
        return true;
    }
    void setSelectChildFace(int) override {}
};

/// CPU time of this thread in milliseconds: what the page costs, whatever else the machine runs.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds become milliseconds, e.g. 2 s and 500000 ns give 2000.5 ms.
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Takes the times by value so sorting leaves the caller's vector as it is. The median is element
// size/2, which for an even count is the upper middle one: sorted {1, 2, 3, 4} gives 3.
void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double t : ms)
        sum += t;
    std::printf("%-48s n=%3zu  min %6.2f  median %6.2f  mean %6.2f  max %6.2f ms\n", what, ms.size(), ms.front(),
                ms[ms.size() / 2], sum / ms.size(), ms.back());
}
} // namespace

int main(int argc, char* argv[]) {
    // Offscreen is chosen only when the caller set no platform, so the bench can also run on a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A switch count that does not parse gives 0 and is raised to 2; with no argument it is 60.
    const int switches = argc > 1 ? std::max(2, QByteArray(argv[1]).toInt()) : 60;

    QuietMain main_services;
    FaceConfig cfg;
    LanguageControl language;
    language.load();
    language.setMode(1);
    shell::QtProcessLauncher launcher;
    Function fun(launcher);
    ResControl res;
    Vemo52xPackControl pack(&res);
    Vemo52xListControl chip(&res);
    if (!pinout_define::loadPinout(pack, chip)) {
        std::fprintf(stderr, "the pinout data files do not load: %s%s\n", qPrintable(pack.lastError()),
                     qPrintable(chip.lastError()));
        return 1;
    }
    // The chip configuration is read only after both pinout files loaded, since it refers to their
    // chips and packages.
    pinout_define::loadPinoutCfg(chip, pack, cfg);

    PinoutDlg page(FaceServices{main_services, cfg, language, fun, res}, pack, chip);
    // The page is set up, filled and shown, and pending events are handled before timing, so the
    // first layout and paint are not counted in the first switch.
    page.initFaceConfig();
    page.initFaceView(true);
    page.reflashFaceView();
    page.show();
    QApplication::processEvents();

    // The chips with 48 pins, and one of another package to switch through.
    std::vector<int> big, other;
    // Sorts the combo's indices into chips with 48 pins and all the others, keeping combo order.
    for (int i = 0; i < chip.count(); ++i) {
        const auto& pins = chip.getPins(chip.getIndexChip(i));
        (pins == 48 ? big : other).push_back(i);
    }
    // Two 48-pin chips are needed so that consecutive same-package switches land on a different
    // chip.
    if (big.size() < 2 || other.empty()) {
        std::fprintf(stderr, "the data files hold too few chips with 48 pins\n");
        return 1;
    }

    std::vector<double> same_pack, other_pack, same_pack_shown, other_pack_shown, cpu_rebuild, cpu_shown;
    QElapsedTimer timer;
    int prev_big = -1;
    for (int n = 0; n < switches; ++n) {
        // Alternate: another QFN48 chip (same package), then a chip of another package and back.
        const bool to_other = n % 3 == 2;
        const int idx =
            to_other ? other[static_cast<size_t>(n) % other.size()] : big[static_cast<size_t>(n) % big.size()];
        const bool from_big = prev_big >= 0;
        const double cpu0 = threadCpuMs();
        timer.start();
        // The rebuild time covers only what runs inside setCurrentIndex; layout and paint are
        // added by the two calls that follow.
        page.chipBox()->setCurrentIndex(idx);
        const double rebuilt = timer.nsecsElapsed() / 1e6;
        const double cpu1 = threadCpuMs();
        // Handles the posted layout and update events, then repaint paints at once instead of
        // waiting for the loop.
        QApplication::processEvents();
        page.repaint();
        const double shown = timer.nsecsElapsed() / 1e6;
        const double cpu2 = threadCpuMs();
        // Only arrivals at a 48-pin chip are recorded; the switch to the other package just sets
        // up the next one.
        if (!to_other) {
            cpu_rebuild.push_back(cpu1 - cpu0);
            cpu_shown.push_back(cpu2 - cpu0);
            (from_big ? same_pack : other_pack).push_back(rebuilt);
            (from_big ? same_pack_shown : other_pack_shown).push_back(shown);
        }
        prev_big = to_other ? -1 : idx;
    }
    std::printf("pinout page, chip change to a chip with 48 pins (%d switches, offscreen)\n", switches);
    report("from a QFN48 chip: rebuild", same_pack);
    report("from a QFN48 chip: rebuild, layout and paint", same_pack_shown);
    report("from another package: rebuild", other_pack);
    report("from another package: rebuild, layout and paint", other_pack_shown);
    report("thread CPU time: rebuild", cpu_rebuild);
    report("thread CPU time: rebuild, layout and paint", cpu_shown);
    return 0;
}
