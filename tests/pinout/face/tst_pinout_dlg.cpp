/*
 * Drives the pinout page (PinoutDlg) through a FaceEnv fixture with Qt Test. It covers layout,
 * chip switching, pin choice by mouse, keyboard and the drawing's pin menu, conflict questions,
 * language switching, splitter sizing and parameter rows. Each test builds its own FaceEnv, either
 * default or with FaceEnv::Fixture data, acts on widgets or on the model, and then reads back two
 * things: the widget state, and what the fixture's config stored under pout_chip, pout_sel and
 * pout_param. That config is the only state carried from one page to a rebuilt page in
 * restartRestoresAssignment. Most tests show the page and wait for exposure first, because clicks,
 * shortcuts and splitter sizes depend on real geometry.
 */
#include "face_fixture.h"
#include "gpio_widget.h"
#include "pinout_config_ctrl.h"
#include "pinout_group_ctrl.h"
#include "splitter.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using json = nlohmann::ordered_json;
using IntList = QList<int>;

namespace {
// Reads the column-0 text colour, which the page uses to mark a row's state; tests compare it with
// fixed RGB values.
QColor rowColor(QTreeWidgetItem* item) {
    return item->foreground(0).color();
}

// Collects the header labels in column order, so a whole header can be checked in one QCOMPARE.
QStringList headerTexts(QTreeWidget* tree) {
    QStringList out;
    for (int c = 0; c < tree->columnCount(); ++c)
        out << tree->headerItem()->text(c);
    return out;
}

// Returns nullptr both when the list is shorter than i and when the item widget is not a
// GpioWidget, so callers can QVERIFY the result instead of dereferencing an absent row.
GpioWidget* paramRow(PinoutDlg& page, int i) {
    QListWidget* list = page.paramList();
    return i < list->count() ? qobject_cast<GpioWidget*>(list->itemWidget(list->item(i))) : nullptr;
}

// Lists the combo entries in index order so the full choice set can be compared at once.
QStringList comboTexts(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}
} // namespace

// Each private slot runs as one test; a slot named X_data feeds rows to slot X, which reads them
// with QFETCH.
class TstPinoutDlg : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void chipChangeStoresSettings();
    void typedChipNameOfNoChip();
    void treeClickAppliesChoice();
    void keyboardToggleAppliesChoice();
    void conflictQuestion_data();
    void conflictQuestion();
    void uncheckingGreenRow();
    void restartRestoresAssignment();
    void escapeDoesNothing();
    void languageSwitch();
    void groupListLook();
    void configPaneOpens_data();
    void configPaneOpens();
    void paramPanelHeight_data();
    void paramPanelHeight();
    void timerRow();
    void i2cRow();
    void gpioRowKeepsValues();
    void drawingPinMenu();
    void packageWithoutGroups();
};

void TstPinoutDlg::layout() {
    FaceEnv f;
    PinoutDlg& page = *f.page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.size(), QSize(883, 525));
    QCOMPARE(page.splitter()->count(), 3);
    QCOMPARE(page.splitter()->handleWidth(), 8);
    // The middle configuration pane starts folded at 0, the group list at 120, and the drawing
    // takes the rest of the 883-wide page.
    const QList<int> sizes = page.splitter()->sizes();
    QCOMPARE(sizes[0], 120);
    QCOMPARE(sizes[1], 0);
    QVERIFY(sizes[2] > 600);
    QCOMPARE(page.paintArea()->objectName(), QString("paint_widget"));
    QCOMPARE(page.paintArea()->minimumSize(), QSize(300, 300));
    QCOMPARE(page.chipBox()->count(), 5);
    QCOMPARE(page.chipBox()->currentText(), QString("vemo5210 (QFN32)"));
    QCOMPARE(headerTexts(page.modeTree()), (QStringList{"Name", "Number", "Type", "Description"}));
    QCOMPARE(page.modeTitleLabel()->text(), QString("Mode"));
    QCOMPARE(page.paramTitleLabel()->text(), QString("Configuration"));
    QCOMPARE(page.configTitleLabel()->text(), QString("ADC Mode and configuration"));
    // Expected tooltips indexed by DrawButton value; the loop below reads tips[b], so this order
    // and count must match the enum up to kDrawButtons.
    const char* tips[] = {"Amplify for diaplay(Shift+A)",
                          "Adaptive display(Shift+S)",
                          "Minified display(Shift+N)",
                          "Rotate 90° counterclockwise(Shift+L)",
                          "Rotate 90° clockwise(Shift+R)",
                          "Save picture(Shift+I)",
                          "Export pinout configuration information(Shift+P)",
                          "Export the project configuration file(Shift+D)"};
    for (int b = 0; b < PinoutDlg::kDrawButtons; ++b) {
        QPushButton* button = page.drawButton(static_cast<PinoutDlg::DrawButton>(b));
        QCOMPARE(button->toolTip(), QString::fromUtf8(tips[b]));
        QVERIFY2(!button->icon().isNull(), tips[b]);
        QVERIFY(button->text().isEmpty());
        QCOMPARE(button->minimumHeight(), 30);
    }
    QCOMPARE(page.drawButton(PinoutDlg::ExpPjButton)->shortcut(), QKeySequence("Shift+D"));
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page)); // shortcuts act in the active window
    // Registering the enum lets QSignalSpy keep the DrawButton argument so it can be read back
    // with value<>().
    qRegisterMetaType<PinoutDlg::DrawButton>();
    QSignalSpy pressed(&page, &PinoutDlg::drawButtonClicked);
    // Shift+N is the shortcut in the minified-display tooltip, so the spy must see NarrowButton.
    QTest::keyClick(&page, Qt::Key_N, Qt::ShiftModifier);
    QTRY_COMPARE(pressed.count(), 1); // a shortcut animates the click first
    QCOMPARE(pressed[0][0].value<PinoutDlg::DrawButton>(), PinoutDlg::NarrowButton);
    // The list and the tree of the first group are built by the refresh; the status text is cleared.
    QCOMPARE(page.groupList()->count(), f.model().groups().count());
    QVERIFY(page.modeTree()->topLevelItemCount() > 0);
    QCOMPARE(f.main.lastStatus(), QString());
}

// Switching chips stores the new chip name and a fresh pin selection list, drops earlier choices
// and emits chipDrawingChanged once per switch.
void TstPinoutDlg::chipChangeStoresSettings() {
    FaceEnv f;
    QSignalSpy drawing(f.page.get(), &PinoutDlg::chipDrawingChanged);
    // A choice made before the switch, used to prove the switch discards it.
    f.model().choose(8, "UART0_TX");
    f.page->chipBox()->setCurrentIndex(2); // vemo5212 (QFN48)
    QCOMPARE(f.cfg.getText("pout_chip"), QString("vemo5212 (QFN48)"));
    const json sel = f.cfg.getList("pout_sel");
    // Each entry pairs a function index with a pin type, and -1 means no function. Entry 7 is pin
    // 8, whose UART0_TX choice was dropped by the switch.
    QCOMPARE(sel.size(), size_t(49));
    QCOMPARE(sel[0], json::array({0, POW_PIN}));
    QCOMPARE(sel[28], json::array({1, IO_PIN})); // the download pin SWDCLK starts chosen
    QCOMPARE(sel[7], json::array({-1, IO_PIN}));
    QCOMPARE(drawing.count(), 1);
    QCOMPARE(f.model().bareChipName(), QString("vemo5212"));
    QCOMPARE(f.page->groupList()->count(), 13);
    QCOMPARE(f.tree()->topLevelItem(0)->text(0), QString("ADC_CH0"));

    // A chip of the same package: back to the default selection, the drawing is told again.
    f.model().choose(8, "UART0_TX");
    f.page->chipBox()->setCurrentIndex(3);
    QCOMPARE(f.cfg.getText("pout_chip"), QString("vemo5220 (QFN48)"));
    QCOMPARE(f.storedIndex(8), -1);
    QCOMPARE(drawing.count(), 2);
}

// A typed name that matches no chip leaves the box on entry 0, and the stored chip stays the first
// one.
void TstPinoutDlg::typedChipNameOfNoChip() {
    FaceEnv f;
    ExtendedComboBox* box = f.page->chipBox();
    box->on_completer_activated("vemo9999");
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(box->currentText(), QString("vemo5210 (QFN32)"));
    QCOMPARE(f.cfg.getText("pout_chip"), QString("vemo5210 (QFN32)"));
}

void TstPinoutDlg::treeClickAppliesChoice() {
    FaceEnv f(FaceEnv::Fixture);
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    QSignalSpy drawing(f.page.get(), &PinoutDlg::pinSelDrawingChanged);
    f.chooseGroup("UART0");
    QCOMPARE(f.page->configTitleLabel()->text(), QString("UART0 Mode and configuration"));

    // clickCheck hits the row's check box. Function index 1 on pin 5 is UART0_TX in the fixture
    // data.
    f.clickCheck(f.row("UART0_TX", 5));
    QCOMPARE(f.storedIndex(5), 1);
    QCOMPARE(f.row("UART0_TX", 5)->checkState(0), Qt::Checked);
    QCOMPARE(rowColor(f.row("UART0_TX", 5)), QColor(0, 200, 0));
    QCOMPARE(f.page->paramList()->count(), 1);
    QCOMPARE(paramRow(*f.page, 0)->name(), QString("UART0_TX"));
    // Group colours seen in these tests: (85,170,0) for a group in use, (230,6,17) for one that
    // cannot be used, and (150,150,150) for a free group.
    QCOMPARE(f.page->groupList()->item(f.groupRow("UART0"))->foreground().color(), QColor(85, 170, 0));
    // PWM0 lives only on pin 5: its group cannot be used any more.
    QCOMPARE(f.page->groupList()->item(f.groupRow("PWM0"))->foreground().color(), QColor(230, 6, 17));
    QCOMPARE(drawing.count(), 1);

    // Pin 5 carries UART0_TX; choosing it on pin 9 frees pin 5, and both rows follow.
    f.clickCheck(f.row("UART0_TX", 9));
    QCOMPARE(f.storedIndex(9), 1);
    QCOMPARE(f.storedIndex(5), -1);
    QCOMPARE(f.row("UART0_TX", 5)->checkState(0), Qt::Unchecked);
    QCOMPARE(rowColor(f.row("UART0_TX", 5)), QColor(0, 0, 0));
    QCOMPARE(f.row("UART0_TX", 9)->checkState(0), Qt::Checked);
    QCOMPARE(f.page->groupList()->item(f.groupRow("PWM0"))->foreground().color(), QColor(150, 150, 150));
    QCOMPARE(drawing.count(), 2);
    // Moving a function from one pin to another is not a conflict, so no question box is raised.
    QVERIFY(f.main.boxes().empty());

    // A click outside the check box changes nothing.
    const QRect name_cell = f.tree()->visualItemRect(f.row("UART0_TX", 5));
    QTest::mouseClick(f.tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(name_cell.left() + f.tree()->columnWidth(0) + 5, name_cell.center().y()));
    QCOMPARE(f.storedIndex(5), -1);
}

// Space on the current row goes through the same choice path as a click: the first press chooses
// UART0_TX on pin 9, the second clears it.
void TstPinoutDlg::keyboardToggleAppliesChoice() {
    FaceEnv f(FaceEnv::Fixture);
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    f.chooseGroup("UART0");
    f.tree()->setFocus();
    f.tree()->setCurrentItem(f.row("UART0_TX", 9));
    QTest::keyClick(f.tree(), Qt::Key_Space);
    QCOMPARE(f.storedIndex(9), 1);
    QCOMPARE(rowColor(f.row("UART0_TX", 9)), QColor(0, 200, 0));
    QTest::keyClick(f.tree(), Qt::Key_Space);
    QCOMPARE(f.storedIndex(9), -1);
    QCOMPARE(rowColor(f.row("UART0_TX", 9)), QColor(0, 0, 0));
}

// Each row sets the answer the fake main services give to the conflict question.
void TstPinoutDlg::conflictQuestion_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("No keeps UART0_RX") << false;
    QTest::newRow("Yes gives UART0_TX") << true;
}

void TstPinoutDlg::conflictQuestion() {
    QFETCH(bool, yes);
    FaceEnv f(FaceEnv::Fixture);
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    f.chooseGroup("UART0");
    // Choosing UART0_RX on pin 7 leaves the other pin-7 row partially checked and red, marking the
    // pin as taken by another function.
    f.clickCheck(f.row("UART0_RX", 7));
    QCOMPARE(f.storedIndex(7), 1);
    QTreeWidgetItem* red = f.row("UART0_TX", 7);
    QCOMPARE(red->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(rowColor(red), QColor(200, 0, 0));

    // The fake returns this answer when the page asks its question, and records the box so it can
    // be inspected.
    f.main.setAnswer(yes);
    f.clickCheck(red);
    QCOMPARE(f.main.boxes().size(), size_t(1));
    const FakeMainServices::Box box = f.main.boxes()[0];
    QCOMPARE(box.title, QString("Pin conflict"));
    QCOMPARE(box.text,
             QString("The pin is already occupied. Are you sure you want to change the pin function to UART0_TX?"));
    QCOMPARE(box.mode, 2);
    QCOMPARE(box.icon, 2);
    QVERIFY(box.meg.isEmpty());
    // Yes moves pin 7 to function index 2, UART0_TX, and UART0_RX in turn becomes the partially
    // checked row. No keeps index 1.
    if (yes) {
        QCOMPARE(f.storedIndex(7), 2);
        QCOMPARE(red->checkState(0), Qt::Checked);
        QCOMPARE(rowColor(red), QColor(0, 200, 0));
        QCOMPARE(f.row("UART0_RX", 7)->checkState(0), Qt::PartiallyChecked);
    } else {
        QCOMPARE(f.storedIndex(7), 1);
        QCOMPARE(red->checkState(0), Qt::PartiallyChecked);
        QCOMPARE(rowColor(red), QColor(200, 0, 0));
        QCOMPARE(f.row("UART0_RX", 7)->checkState(0), Qt::Checked);
        // The refused row asks again on the next click.
        f.clickCheck(red);
        // A second recorded box shows the refusal left no memory that would suppress the question.
        QCOMPARE(f.main.boxes().size(), size_t(2));
    }
}

// Clearing the only choice on pin 7 frees the pin, turns the other row back to unchecked black and
// the group back to free, with no question asked.
void TstPinoutDlg::uncheckingGreenRow() {
    FaceEnv f(FaceEnv::Fixture);
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    f.chooseGroup("UART0");
    f.clickCheck(f.row("UART0_RX", 7));
    QCOMPARE(rowColor(f.row("UART0_TX", 7)), QColor(200, 0, 0));
    f.clickCheck(f.row("UART0_RX", 7));
    QCOMPARE(f.storedIndex(7), -1);
    QCOMPARE(f.row("UART0_RX", 7)->checkState(0), Qt::Unchecked);
    QCOMPARE(f.row("UART0_TX", 7)->checkState(0), Qt::Unchecked);
    QCOMPARE(rowColor(f.row("UART0_TX", 7)), QColor(0, 0, 0));
    QCOMPARE(f.page->groupList()->item(f.groupRow("UART0"))->foreground().color(), QColor(150, 150, 150));
    QVERIFY(f.main.boxes().empty());
}

void TstPinoutDlg::restartRestoresAssignment() {
    // kept outlives the first environment, which is destroyed at the closing brace; only the keys
    // copied into kept reach the second page.
    FaceConfig kept;
    QString title;
    {
        FaceEnv f;
        f.page->chipBox()->setCurrentIndex(2); // QFN48
        f.model().choose(8, "UART0_TX");
        f.model().choose(10, "UART0_RX");
        f.model().choose(4, "P0.02");
        const int p0 = f.groupRow("P0");
        // Stores a parameter for P0.02 on pin 4 of group P0. Values 1 and 2 are later read back as
        // the second mode entry, Input mode, and the third pull entry, Pull-down.
        QVERIFY(f.model().params().setGpioConfigParam(p0, "P0.02", 4, 1, 2));
        for (const char* key : {"pout_chip", "pout_sel", "pout_param"})
            kept.setConfig(QString::fromLatin1(key), f.cfg.value(QString::fromLatin1(key)));
    }
    // A new environment built on the kept config must restore the chip, both UART0 choices, the
    // exact selection list and the P0.02 parameters.
    FaceEnv again(FaceEnv::Shipped, 1, &kept);
    QCOMPARE(again.page->chipBox()->currentText(), QString("vemo5212 (QFN48)"));
    QCOMPARE(again.model().sels().chosenFunName(8), QString("UART0_TX"));
    QCOMPARE(again.model().sels().chosenFunName(10), QString("UART0_RX"));
    QCOMPARE(again.cfg.getList("pout_sel"), kept.getList("pout_sel"));
    again.chooseGroup("P0");
    GpioWidget* row = nullptr;
    for (int i = 0; i < again.page->paramList()->count(); ++i)
        if (paramRow(*again.page, i)->name() == "P0.02")
            row = paramRow(*again.page, i);
    QVERIFY(row);
    QCOMPARE(row->modeBox()->currentText(), QString("Input mode"));
    QCOMPARE(row->pullBox()->currentText(), QString("Pull-down"));
    again.chooseGroup("UART0");
    QCOMPARE(again.row("UART0_TX", 8)->checkState(0), Qt::Checked);
    // Only pin 8 holds UART0_TX, so its row on pin 24 stays unchecked.
    QCOMPARE(again.row("UART0_TX", 24)->checkState(0), Qt::Unchecked);
}

// Escape, pressed on the page or on the tree, must neither hide the dialog nor emit rejected.
void TstPinoutDlg::escapeDoesNothing() {
    FaceEnv f;
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    QSignalSpy rejected(f.page.get(), &QDialog::rejected);
    QTest::keyClick(f.page.get(), Qt::Key_Escape);
    QTest::keyClick(f.tree(), Qt::Key_Escape);
    QVERIFY(f.page->isVisible());
    QCOMPARE(rejected.count(), 0);
}

void TstPinoutDlg::languageSwitch() {
    FaceEnv f(FaceEnv::Fixture);
    f.chooseGroup("UART0");
    QCOMPARE(f.row("UART0_RX", 6)->text(3), QString("Function UART0_RX"));
    // Mode 0 selects the Chinese texts checked below; reflashFaceView relabels the headers, titles
    // and tooltips.
    f.language.setMode(0);
    f.page->reflashFaceView();
    QCOMPARE(headerTexts(f.tree()), (QStringList{QString::fromUtf8("名称"), QString::fromUtf8("编号"),
                                                 QString::fromUtf8("类型"), QString::fromUtf8("描述")}));
    QCOMPARE(f.page->modeTitleLabel()->text(), QString::fromUtf8("模式"));
    QCOMPARE(f.page->paramTitleLabel()->text(), QString::fromUtf8("配置"));
    QCOMPARE(f.page->configTitleLabel()->text(), QString::fromUtf8("UART0 模式与配置"));
    QCOMPARE(f.page->drawButton(PinoutDlg::AmpButton)->toolTip(), QString::fromUtf8("放大显示(Shift+A)"));
    // The explanations keep the language of the rows until another group is chosen.
    QCOMPARE(f.row("UART0_RX", 6)->text(3), QString("Function UART0_RX"));
    // Leaving and re-entering UART0 rebuilds its rows, which then pick up the new language.
    f.chooseGroup("P0");
    f.chooseGroup("UART0");
    QCOMPARE(f.row("UART0_RX", 6)->text(3), QString::fromUtf8("功能 UART0_RX"));
}

void TstPinoutDlg::groupListLook() {
    FaceEnv f(FaceEnv::Fixture);
    // The choice is made on the model directly, so the group states are refreshed explicitly
    // before their colours are read.
    f.model().choose(2, "P0.01");
    f.page->group_ctrl->reflashGroupStateView();
    QListWidget* list = f.page->groupList();
    // EP names no function, P0 is chosen with pin 10 taken, SWD chosen at start, UART0 free.
    QCOMPARE(list->item(f.groupRow("EP"))->foreground().color(), QColor(230, 6, 17));
    QCOMPARE(list->item(f.groupRow("P0"))->foreground().color(), QColor(85, 170, 0));
    QCOMPARE(list->item(f.groupRow("SWD"))->foreground().color(), QColor(85, 170, 0));
    QCOMPARE(list->item(f.groupRow("UART0"))->foreground().color(), QColor(150, 150, 150));
    // Icons are compared as 16-pixel images, since QIcon has no value equality.
    const QImage warn = f.res.getIcon("warn").pixmap(16).toImage();
    QCOMPARE(list->item(f.groupRow("P0"))->icon().pixmap(16).toImage(), warn);
    QCOMPARE(list->item(f.groupRow("EP"))->icon().pixmap(16).toImage(), f.res.getIcon("prohibit").pixmap(16).toImage());
    // More items than states: the rest look unselected.
    f.page->setListStatesView({NotAllow});
    QCOMPARE(list->item(0)->foreground().color(), QColor(230, 6, 17));
    QCOMPARE(list->item(1)->foreground().color(), QColor(150, 150, 150));
    QCOMPARE(list->item(1)->icon().pixmap(16).toImage(), f.res.getIcon("blank").pixmap(16).toImage());
}

// The pane opens at a third of the pane it borrows from, capped at 240. For example, 737/3 is 245,
// so 240; 600/3 gives 200; with the drawing folded, 857/3 is 285, so 240 is taken from the list.
void TstPinoutDlg::configPaneOpens_data() {
    QTest::addColumn<IntList>("before");
    QTest::addColumn<IntList>("after");
    QTest::newRow("wide drawing gives 240") << IntList{120, 0, 737} << IntList{120, 240, 497};
    QTest::newRow("narrower drawing gives a third") << IntList{257, 0, 600} << IntList{257, 200, 400};
    QTest::newRow("drawing folded: a third of the list") << IntList{857, 0, 0} << IntList{617, 240, 0};
    // A pane already open at 100 is left untouched.
    QTest::newRow("open pane stays") << IntList{120, 100, 637} << IntList{120, 100, 637};
}

void TstPinoutDlg::configPaneOpens() {
    QFETCH(IntList, before);
    QFETCH(IntList, after);
    FaceEnv f;
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    // Confirms the starting sizes took effect exactly, so the later comparison measures only
    // setConfigExpand.
    f.page->splitter()->setSizes(before);
    QCOMPARE(f.page->splitter()->sizes(), before);
    f.page->setConfigExpand();
    QCOMPARE(f.page->splitter()->sizes(), after);
}

// before is the current height, h the height requested, and after the expected result.
void TstPinoutDlg::paramPanelHeight_data() {
    QTest::addColumn<int>("before"); // parameter panel height
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("after"); // -1: the larger half of both panels
    QTest::newRow("grows to the height") << 80 << 130 << 130;
    // 400 is more than half of both panels, so the panel gets half. The expected value uses total
    // - total/2, so with an odd total such as 451 it gets 226.
    QTest::newRow("more than half: halves") << 80 << 400 << -1;
    QTest::newRow("shrinks to the height") << 180 << 80 << 80;
    QTest::newRow("folds when nothing is shown") << 180 << 0 << 0;
    QTest::newRow("same height stays") << 130 << 130 << 130;
}

void TstPinoutDlg::paramPanelHeight() {
    QFETCH(int, before);
    QFETCH(int, h);
    QFETCH(int, after);
    FaceEnv f;
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    // Opens the configuration pane first so the inner splitter has real height; total > 400 keeps
    // 130 and 180 below half.
    f.page->splitter()->setSizes({120, 240, 497});
    Splitter* panels = f.page->configSplitter();
    const int total = panels->sizes()[0] + panels->sizes()[1];
    QVERIFY(total > 400);
    panels->setSizes({total - before, before});
    QCOMPARE(panels->sizes()[1], before);
    f.page->setConfigParamExpand(h);
    const int expected = after < 0 ? total - total / 2 : after;
    QCOMPARE(panels->sizes(), (QList<int>{total - expected, expected}));
}

void TstPinoutDlg::timerRow() {
    FaceEnv f(FaceEnv::Fixture);
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    f.chooseGroup("PWM0");
    f.clickCheck(f.row("PWM0_CH0", 5));
    GpioWidget* row = paramRow(*f.page, 0);
    QVERIFY(row);
    QVERIFY(!row->isGpio());
    QVERIFY(!row->modeBox()->isEnabled());
    QCOMPARE(row->modeBox()->currentText(), QString("Output mode"));
    QVERIFY(row->pullBox()->isHidden());
    QVERIFY(!row->freqEdit()->isHidden());
    QCOMPARE(row->freqLabel()->text(), QString("Frequency(Hz)"));
    // A PWM row shows a fixed output mode, no pull box and an editable frequency starting at
    // 16000000.
    QCOMPARE(row->freqEdit()->text(), QString("16000000"));
    QCOMPARE(f.page->configSplitter()->sizes()[1], 80);

    const int g = f.groupRow("PWM0");
    QLineEdit* edit = row->freqEdit();
    edit->setFocus();
    edit->selectAll();
    // The selected text is replaced by 8 typed digits, but the edit keeps only 7.
    QTest::keyClicks(edit, "64000001");
    QCOMPARE(edit->text(), QString("6400000")); // the digit too many is taken back
    QCOMPARE(f.model().params().getIndexParamConfig(g, "PWM0_CH0", 5)->freq, 6400000);
    // pout_param is indexed by group row, then by parameter row; field 4 of that row holds the
    // frequency.
    QCOMPARE(f.cfg.getList("pout_param")[static_cast<size_t>(g)][0][4], json(6400000));
    // A non-digit is refused and the text stays unchanged.
    QTest::keyClicks(edit, "x");
    QCOMPARE(edit->text(), QString("6400000"));
    // Emptied and left: the last accepted frequency comes back, nothing is sent.
    edit->clear();
    QCOMPARE(edit->text(), QString());
    // Emitting editingFinished directly stands in for leaving the field, without moving focus.
    QMetaObject::invokeMethod(edit, "editingFinished");
    QCOMPARE(edit->text(), QString("6400000"));
    QCOMPARE(f.model().params().getIndexParamConfig(g, "PWM0_CH0", 5)->freq, 6400000);
}

// An I2C row fixes its mode, offers only two pull choices with Pull-up preselected, and hides the
// frequency.
void TstPinoutDlg::i2cRow() {
    FaceEnv f(FaceEnv::Fixture);
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    f.chooseGroup("I2C0");
    f.clickCheck(f.row("I2C0_SDA", 3));
    GpioWidget* row = paramRow(*f.page, 0);
    QVERIFY(row);
    QVERIFY(!row->modeBox()->isEnabled());
    QCOMPARE(row->modeBox()->currentText(), QString("Output/Input mode"));
    QCOMPARE(comboTexts(row->pullBox()), (QStringList{"No pull-up and pull-down", "Pull-up"}));
    QCOMPARE(row->pullBox()->currentText(), QString("Pull-up"));
    QVERIFY(row->freqEdit()->isHidden());
}

void TstPinoutDlg::gpioRowKeepsValues() {
    FaceEnv f(FaceEnv::Fixture);
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    f.chooseGroup("P0");
    f.clickCheck(f.row("P0.01", 2));
    GpioWidget* row = paramRow(*f.page, 0);
    QVERIFY(row);
    QVERIFY(row->modeBox()->isEnabled());
    QCOMPARE(comboTexts(row->modeBox()), (QStringList{"Output mode", "Input mode"}));
    QCOMPARE(row->pullBox()->count(), 3);
    row->modeBox()->setCurrentIndex(1);
    // A snapshot after the mode change, used to show that the later pull change is stored again.
    const json after_mode = f.cfg.getList("pout_param");
    row->pullBox()->setCurrentIndex(2);
    // Each change stores the whole table at once.
    QVERIFY(f.cfg.getList("pout_param") != after_mode);
    QCOMPARE(f.cfg.getList("pout_param"), f.model().params().toJson());

    f.clickCheck(f.row("P0.01", 2)); // clear the pin
    QCOMPARE(f.page->paramList()->count(), 0);
    // With no parameter rows left, the parameter panel folds to 0.
    QCOMPARE(f.page->configSplitter()->sizes()[1], 0);
    // Choosing the pin again brings back the mode and pull set before it was cleared.
    f.clickCheck(f.row("P0.01", 2));
    row = paramRow(*f.page, 0);
    QVERIFY(row);
    QCOMPARE(row->modeBox()->currentText(), QString("Input mode"));
    QCOMPARE(row->pullBox()->currentText(), QString("Pull-down"));
}

void TstPinoutDlg::drawingPinMenu() {
    // What the chip drawing's pin menu calls: the page's list and its assignment with refreshes.
    FaceEnv f(FaceEnv::Fixture);
    f.chooseGroup("UART0");
    // A reference to the page's selection list, so later reads see updates; index 4 holds pin 5.
    const PinSels& shown = f.page->getChipPinsSelInfo();
    QVERIFY(f.page->setChipPinSelAndCancelSameFunSel(5, 1, f.model().currentPack()));
    QCOMPARE(shown[4][FUN_INDEX], 1);
    QCOMPARE(f.row("UART0_TX", 5)->checkState(0), Qt::Checked);
    QVERIFY(f.page->setChipPinSelAndCancelSameFunSel(9, 1, f.model().currentPack()));
    QCOMPARE(shown[4][FUN_INDEX], -1);
    QCOMPARE(f.row("UART0_TX", 5)->checkState(0), Qt::Unchecked);
    QCOMPARE(f.row("UART0_TX", 9)->checkState(0), Qt::Checked);
    QCOMPARE(f.page->paramList()->count(), 1);
    // Repeating the same choice on pin 9 changes nothing and returns false.
    QVERIFY(!f.page->setChipPinSelAndCancelSameFunSel(9, 1, f.model().currentPack()));
    // Function -1 clears pin 9, which removes its parameter row.
    QVERIFY(f.page->setChipPinSelAndCancelSameFunSel(9, -1, f.model().currentPack()));
    QCOMPARE(f.page->paramList()->count(), 0);
    QCOMPARE(f.storedIndex(9), -1);
}

void TstPinoutDlg::packageWithoutGroups() {
    FaceEnv f(FaceEnv::Fixture);
    f.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    f.chooseGroup("UART0");
    // Leaving a package with groups for one without them must empty the list, tree and parameter
    // rows, and title the pane without a group name.
    f.page->chipBox()->setCurrentIndex(2); // vemo5203, SOP4 without groups
    QCOMPARE(f.cfg.getText("pout_chip"), QString("vemo5203 (SOP4)"));
    QCOMPARE(f.page->groupList()->count(), 0);
    QCOMPARE(f.tree()->topLevelItemCount(), 0);
    QCOMPARE(f.page->paramList()->count(), 0);
    QCOMPARE(f.page->configTitleLabel()->text(), QString("Mode and configuration"));
    // A refresh on a package with no groups keeps the list empty.
    f.page->reflashFaceView();
    QCOMPARE(f.page->groupList()->count(), 0);
    // Pins can still be chosen through the drawing's path when there are no groups.
    QVERIFY(f.page->setChipPinSelAndCancelSameFunSel(2, 1, f.model().currentPack()));
    QCOMPARE(f.storedIndex(2), 1);
    // And back to a package with groups.
    f.page->chipBox()->setCurrentIndex(0);
    QCOMPARE(f.page->groupList()->count(), 6);
    QCOMPARE(f.page->configTitleLabel()->text(), QString("EP Mode and configuration"));
}

// QTEST_MAIN creates the application and runs every slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TstPinoutDlg)
#include "tst_pinout_dlg.moc"
