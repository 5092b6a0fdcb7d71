/*
 * Tests the two combo box classes, MyQComboBox and ExtendedComboBox. makeBox builds either one,
 * optionally in place of a designed QComboBox in a layout, and fitOf reads each class's drop-down
 * fit width, so most data-driven tests run against both classes. The replacement tests check that
 * the new box takes the designed box's exact layout slot and copies its properties, while the
 * designed box stays alive, unparented and hidden until the new box is destroyed. The remaining
 * tests exercise ExtendedComboBox's editable filtering: typed text filters a proxy model, Enter
 * picks a match or is swallowed, completer activation selects an exact item, and focus leaving the
 * box emits finished.
 */
#include "combox.h"
#include "extended_combox.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCompleter>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QtTest>
#include <memory>

namespace {

/// A form as Qt Designer builds it: a label, the designed combo box and another label in one layout.
struct Form {
    // page is the parent of the layout, so every widget added to the layout becomes its child; the
    // raw pointers let the tests find the designed widgets again after a replacement.
    QWidget page;
    QLayout* layout = nullptr;
    QComboBox* cbx = nullptr;
    QLabel* before = nullptr;
    QLabel* after = nullptr;

    // kind "grid" builds a grid, "vertical" a top-to-bottom box, and any other string a
    // left-to-right box. Each designed property set below is checked again on the replacement in
    // takesDesignedPlace.
    explicit Form(const QString& kind) {
        cbx = new QComboBox;
        before = new QLabel(QStringLiteral("before"));
        after = new QLabel(QStringLiteral("after"));
        if (kind == QLatin1String("grid")) {
            auto* g = new QGridLayout(&page);
            // The row-0 label puts the combo box at cell (1,1) rather than at the origin, so a
            // replacement that ignored the original cell would be caught.
            g->addWidget(new QLabel(QStringLiteral("r0")), 0, 0);
            g->addWidget(before, 1, 0);
            g->addWidget(cbx, 1, 1);
            g->addWidget(after, 2, 1);
            layout = g;
        } else {
            auto* b = new QBoxLayout(
                kind == QLatin1String("vertical") ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, &page);
            b->addWidget(before);
            b->addWidget(cbx);
            b->addWidget(after);
            layout = b;
        }
        cbx->setObjectName(QStringLiteral("cbx_port"));
        cbx->setMinimumContentsLength(7);
        // Fixed horizontally with stretch 2 differs from MyQComboBox's default Expanding policy,
        // so the comparison only passes if the policy was copied.
        QSizePolicy sp(QSizePolicy::Fixed, QSizePolicy::Minimum);
        sp.setHorizontalStretch(2);
        cbx->setSizePolicy(sp);
        cbx->setMinimumSize(60, 20);
        cbx->setMaximumSize(300, 40);
        cbx->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
        cbx->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The replacement's pixel size is derived from this bold 10 pt font's metrics, as
        // takesDesignedPlace computes.
        QFont f(QStringLiteral("Times New Roman"));
        f.setPointSize(10);
        f.setBold(true);
        cbx->setFont(f);
    }
};

// Any cls other than "MyQComboBox" builds an ExtendedComboBox. plainConstruction shows that its
// second argument becomes the font pixel size when no designed box is given.
std::unique_ptr<QComboBox> makeBox(const QString& cls, QWidget* parent = nullptr, QComboBox* cbx = nullptr,
                                   QLayout* layout = nullptr) {
    if (cls == QLatin1String("MyQComboBox"))
        return std::make_unique<MyQComboBox>(parent, cbx, layout);
    return std::make_unique<ExtendedComboBox>(parent, 12, cbx, layout);
}

// The two classes share no base class that declares calcDropDownFitWidth, so the box is cast to
// each in turn. Anything that is not a MyQComboBox is assumed to be an ExtendedComboBox.
int fitOf(QComboBox* box) {
    if (auto* my = qobject_cast<MyQComboBox*>(box))
        return my->calcDropDownFitWidth();
    return qobject_cast<ExtendedComboBox*>(box)->calcDropDownFitWidth();
}

// The key goes to the box itself rather than its line edit, so the box's own key handling is what
// gets tested.
void press(QWidget* w, Qt::Key key) {
    QTest::keyClick(w, key);
}

} // namespace

class TstCombox : public QObject {
    Q_OBJECT
private slots:
    void takesDesignedPlace_data();
    void takesDesignedPlace();
    void notInLayoutReplacesNothing_data();
    void notInLayoutReplacesNothing();
    void plainConstruction();
    void fitWidth_data();
    void fitWidth();
    void popupWidens_data();
    void popupWidens();

    void filterAndEnter_data();
    void filterAndEnter();
    void enterAfterPickingFromList();
    void completerActivation();
    void ownModelAndColumn();
    void finishedOnFocusLeaving();
};

// Six rows, each class paired with each layout kind, named for example "MyQComboBox grid".
void TstCombox::takesDesignedPlace_data() {
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("kind");
    for (const char* cls : {"MyQComboBox", "ExtendedComboBox"})
        for (const char* kind : {"grid", "vertical", "horizontal"})
            QTest::newRow(QByteArray(cls).append(' ').append(kind).constData()) << cls << kind;
}

void TstCombox::takesDesignedPlace() {
    QFETCH(QString, cls);
    QFETCH(QString, kind);
    Form form(kind);
    // QPointer turns null when the designed box is deleted, which the end of the test relies on.
    QPointer<QComboBox> cbx = form.cbx;
    const QFont designed = cbx->font();
    auto box = makeBox(cls, &form.page, cbx, form.layout);

    // In a grid, the box must occupy exactly cell (1,1) with a 1x1 span, and the label below it
    // must be left untouched.
    if (auto* grid = qobject_cast<QGridLayout*>(form.layout)) {
        QCOMPARE(grid->itemAtPosition(1, 1)->widget(), box.get());
        int r, c, rs, cs;
        grid->getItemPosition(grid->indexOf(box.get()), &r, &c, &rs, &cs);
        QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({1, 1, 1, 1}));
        QCOMPARE(grid->itemAtPosition(2, 1)->widget(), form.after);
    } else {
        // In a box layout, the box must take index 1 between the labels. A count of 3 shows the
        // designed box was not left in the layout beside it.
        auto* row = qobject_cast<QBoxLayout*>(form.layout);
        QCOMPARE(row->indexOf(form.before), 0);
        QCOMPARE(row->indexOf(box.get()), 1);
        QCOMPARE(row->indexOf(form.after), 2);
        QCOMPARE(row->count(), 3);
    }
    // The designed box is taken out of the layout, left without a parent and hidden, but it is
    // still alive.
    QCOMPARE(form.layout->indexOf(cbx), -1);
    QVERIFY(cbx); // still alive for pointers the form keeps
    QCOMPARE(cbx->parent(), static_cast<QObject*>(nullptr));
    QVERIFY(cbx->isHidden());
    QCOMPARE(box->parentWidget(), &form.page);

    QCOMPARE(box->objectName(), QStringLiteral("cbx_port"));
    QCOMPARE(box->minimumContentsLength(), 7);
    QCOMPARE(box->sizePolicy(), cbx->sizePolicy());
    QCOMPARE(box->minimumSize(), QSize(60, 20));
    QCOMPARE(box->maximumSize(), QSize(300, 40));
    QCOMPARE(box->styleSheet(), QStringLiteral("color: rgb(0, 0, 255);"));
    QCOMPARE(box->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    // The expected pixel size is the mean of the designed font's 'A' advance and its line height,
    // using integer division; for example, an advance of 8 and a height of 15 give 11.
    const QFontMetrics fm(designed);
    QCOMPARE(box->font().pixelSize(), (fm.horizontalAdvance(QStringLiteral("A")) + fm.height()) / 2);
    QCOMPARE(box->font().family(), designed.family());
    QVERIFY(box->font().bold());

    // Measuring uses the same font.
    box->addItem(QStringLiteral("COM12 - USB Serial Device"));
    // The fit width is the item's advance in the box's own font plus 10. Boxes built without a
    // designed box are measured in Times New Roman at 12 px instead.
    QCOMPARE(fitOf(box.get()), QFontMetrics(box->font()).horizontalAdvance(box->itemText(0)) + 10);

    // The detached box goes with its successor.
    box.reset();
    // Destroying the replacement also destroys the designed box it took over.
    QVERIFY(!cbx);
}

void TstCombox::notInLayoutReplacesNothing_data() {
    QTest::addColumn<QString>("cls");
    QTest::newRow("MyQComboBox") << "MyQComboBox";
    QTest::newRow("ExtendedComboBox") << "ExtendedComboBox";
}

// The layout passed is other's, which does not hold form.cbx, so nothing may be replaced or added.
void TstCombox::notInLayoutReplacesNothing() {
    QFETCH(QString, cls);
    Form form(QStringLiteral("grid"));
    Form other(QStringLiteral("vertical"));
    auto box = makeBox(cls, &form.page, form.cbx, other.layout);
    QCOMPARE(qobject_cast<QGridLayout*>(form.layout)->itemAtPosition(1, 1)->widget(), form.cbx);
    QCOMPARE(form.cbx->parentWidget(), &form.page);
    QCOMPARE(other.layout->indexOf(box.get()), -1);
    QCOMPARE(other.layout->count(), 3);
}

void TstCombox::plainConstruction() {
    // A plain QComboBox's font serves as the application default to compare against.
    const QFont app_font = QComboBox().font();
    MyQComboBox my;
    QCOMPARE(my.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(my.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(my.font(), app_font); // measured in Times 12 px, shown in its own font

    // A widget that is not a grid or box layout is "anything else": a plain box.
    Form form(QStringLiteral("grid"));
    // With a designed box but a null layout, nothing is replaced, and the new box keeps an empty
    // object name.
    MyQComboBox not_designed(nullptr, form.cbx, nullptr);
    QCOMPARE(form.cbx->parentWidget(), &form.page);
    QCOMPARE(not_designed.objectName(), QString());

    // The 14 becomes the pixel size of both the box and its line edit.
    ExtendedComboBox ext(nullptr, 14);
    QVERIFY(ext.isEditable());
    QCOMPARE(ext.focusPolicy(), Qt::StrongFocus);
    QCOMPARE(ext.font().pixelSize(), 14);
    QCOMPARE(ext.font().family(), QFont(QStringLiteral("Times New Roman")).family());
    QCOMPARE(ext.lineEdit()->font().pixelSize(), 14);
    QCOMPARE(ext.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(ext.completer()->completionMode(), QCompleter::UnfilteredPopupCompletion);
    QCOMPARE(ext.completer()->caseSensitivity(), Qt::CaseInsensitive);
    // The completer reads through filterModel, whose source is the box's own model.
    // ownModelAndColumn checks that this chain is kept after setModel.
    QCOMPARE(ext.completer()->model(), static_cast<QAbstractItemModel*>(ext.filterModel()));
    QCOMPARE(ext.filterModel()->sourceModel(), ext.model());
}

void TstCombox::fitWidth_data() {
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("my empty") << "MyQComboBox" << QStringList{};
    QTest::newRow("my items") << "MyQComboBox" << QStringList{"COM1", "COM10 - a long description", "x"};
    QTest::newRow("ext empty") << "ExtendedComboBox" << QStringList{};
    QTest::newRow("ext items") << "ExtendedComboBox" << QStringList{"0x00000000", "0x00010000"};
}

// The expected value is the widest item's advance in Times New Roman at 12 px plus 10. For an
// empty list the loop never runs, so it is 0.
void TstCombox::fitWidth() {
    QFETCH(QString, cls);
    QFETCH(QStringList, items);
    auto box = makeBox(cls);
    box->addItems(items);
    QFont measure(QStringLiteral("Times New Roman"));
    measure.setPixelSize(12);
    const QFontMetrics fm(measure);
    int expected = 0;
    for (const QString& i : items)
        expected = qMax(expected, fm.horizontalAdvance(i) + 10);
    QCOMPARE(fitOf(box.get()), expected);
}

void TstCombox::popupWidens_data() {
    QTest::addColumn<QString>("cls");
    QTest::addColumn<bool>("long_items");
    for (const char* cls : {"MyQComboBox", "ExtendedComboBox"}) {
        QTest::newRow(QByteArray(cls).append(" long").constData()) << cls << true;
        QTest::newRow(QByteArray(cls).append(" short").constData()) << cls << false;
    }
}

void TstCombox::popupWidens() {
    QFETCH(QString, cls);
    QFETCH(bool, long_items);
    QWidget window;
    auto box = makeBox(cls, &window);
    // These limits are recorded so the test can check they are restored after the popup widens the
    // box.
    box->setMinimumWidth(40);
    box->setMaximumWidth(500);
    box->setGeometry(0, 0, 120, 24);
    window.resize(600, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The owner refills the list when asked; the widening must measure the refilled list.
    int clicks = 0;
    // refill runs on clicked, which showPopup must emit before measuring. clicks confirms it fired
    // exactly once.
    auto refill = [&] {
        ++clicks;
        box->clear();
        box->addItems(long_items ? QStringList{"COM1", "COM7 - USB Serial Device with a long name"}
                                 : QStringList{"a", "b"});
    };
    if (auto* my = qobject_cast<MyQComboBox*>(box.get()))
        connect(my, &MyQComboBox::clicked, this, refill);
    else
        connect(qobject_cast<ExtendedComboBox*>(box.get()), &ExtendedComboBox::clicked, this, refill);

    box->showPopup();
    QCOMPARE(clicks, 1);
    const int fit = fitOf(box.get());
    QWidget* popup = box->view()->window();
    QVERIFY(popup->isVisible());
    // With long items the fit exceeds the 120 px geometry, so the box is widened to exactly the
    // fit and the popup is at least that wide. With short items the fit is below 120 and the width
    // is unchanged.
    if (long_items) {
        QVERIFY(fit > 120);
        QVERIFY(popup->width() >= fit);
        QCOMPARE(box->width(), fit);
    } else {
        QVERIFY(fit < 120);
        QCOMPARE(box->width(), 120);
    }
    // The limits are given back so a layout may narrow the box again.
    QCOMPARE(box->minimumWidth(), 40);
    QCOMPARE(box->maximumWidth(), 500);
    box->hidePopup();
}

void TstCombox::filterAndEnter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("selected"); // after Enter
    // Columns: the typed text, the matching items in list order, and the current text expected
    // after Enter.
    QTest::newRow("any case") << "com" << QStringList{"COM1", "COM3"} << "COM1";
    QTest::newRow("inside the text") << "3" << QStringList{"COM3"} << "COM3";
    QTest::newRow("case-sensitive pick among matches") << "USB" << QStringList{"USB", "usb hid"} << "USB";
    QTest::newRow("lower case item") << "hid" << QStringList{"usb hid"} << "usb hid";
    QTest::newRow("no match: Enter swallowed") << "xyz" << QStringList{} << "USB";
}

void TstCombox::filterAndEnter() {
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    QFETCH(QString, selected);
    ExtendedComboBox box;
    box.addItems({"COM1", "COM3", "USB", "usb hid"});
    // Index 2 sets the text to "USB", which case-insensitively filters the list to USB and "usb
    // hid". Clearing the text then leaves that list in place.
    box.setCurrentIndex(2);
    box.lineEdit()->clear();
    QCOMPARE(box.findListItem(), (QStringList{"USB", "usb hid"})); // an empty text keeps the last list
    QTest::keyClicks(box.lineEdit(), typed);
    QCOMPARE(box.lineEdit()->text(), typed);
    QCOMPARE(box.findListItem(), found);
    // The proxy's row count must agree with findListItem, so the shown list and the filter match.
    QCOMPARE(box.filterModel()->rowCount(), found.size());

    // QOverload picks the int overload of activated.
    QSignalSpy activated(&box, QOverload<int>::of(&QComboBox::activated));
    press(&box, Qt::Key_Return);
    if (found.isEmpty()) {
        QCOMPARE(box.currentIndex(), 2);
        QCOMPARE(box.lineEdit()->text(), typed);
        // With no match, Enter leaves the index at 2, keeps the typed text and emits no activated.
        QCOMPARE(activated.count(), 0);
    } else {
        QCOMPARE(box.currentText(), selected);
        QCOMPARE(box.lineEdit()->text(), selected);
        QCOMPARE(activated.count(), 1);
    }
    QCOMPARE(box.count(), 4); // Enter never adds the typed text as an item
}

void TstCombox::enterAfterPickingFromList() {
    ExtendedComboBox box;
    box.addItems({"COM1", "COM3", "USB"});
    box.lineEdit()->clear();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("com"));
    // The filter now holds COM1 and COM3; Enter must not fall back to its first entry.
    QCOMPARE(box.findListItem(), (QStringList{"COM1", "COM3"}));
    // Picking from the list replaces the text, so Enter keeps the picked item, not the old filter's.
    box.setCurrentIndex(2);
    press(&box, Qt::Key_Enter);
    QCOMPARE(box.currentText(), QStringLiteral("USB"));
}

void TstCombox::completerActivation() {
    ExtendedComboBox box;
    box.addItems({"COM1", "COM3", "USB"});
    QSignalSpy text(&box, &QComboBox::textActivated);
    QSignalSpy index(&box, QOverload<int>::of(&QComboBox::activated));
    // An exact match selects index 1 and emits both textActivated and activated, carrying the text
    // and the index.
    box.on_completer_activated(QStringLiteral("COM3"));
    QCOMPARE(box.currentIndex(), 1);
    QCOMPARE(text.count(), 1);
    QCOMPARE(text.at(0).at(0).toString(), QStringLiteral("COM3"));
    QCOMPARE(index.at(0).at(0).toInt(), 1);

    box.on_completer_activated(QStringLiteral("com3")); // exact, case-sensitive: no item
    QCOMPARE(box.currentIndex(), -1);
    box.setCurrentIndex(0);
    // Empty text leaves index 0 unchanged. No signal is emitted for this call or for "com3", so
    // the count stays at 1.
    box.on_completer_activated(QString());
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(text.count(), 1);

    // Through the real completer: its activation comes back as the box's own.
    box.completer()->activated(QStringLiteral("USB"));
    QCOMPARE(box.currentText(), QStringLiteral("USB"));
    QCOMPARE(text.count(), 2);
}

void TstCombox::ownModelAndColumn() {
    ExtendedComboBox box;
    // "BET" matches "Beta" case-insensitively through the newly set model.
    QStringListModel names({"alpha", "Beta", "gamma"});
    box.setModel(&names);
    QCOMPARE(box.model(), static_cast<QAbstractItemModel*>(&names));
    QCOMPARE(box.filterModel()->sourceModel(), static_cast<QAbstractItemModel*>(&names));
    QCOMPARE(box.completer()->model(), static_cast<QAbstractItemModel*>(box.filterModel()));
    box.lineEdit()->clear();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("BET"));
    QCOMPARE(box.findListItem(), QStringList{"Beta"});

    QStandardItemModel table(3, 2);
    const QStringList col1{"0x0000", "0x1000", "0x2000"};
    for (int r = 0; r < 3; ++r) {
        table.setItem(r, 0, new QStandardItem(QStringLiteral("row%1").arg(r)));
        table.setItem(r, 1, new QStandardItem(col1.at(r)));
    }
    box.setModel(&table);
    // setModelColumn carries over to the filter key column and the completion column. "x1" then
    // matches only "0x1000" in column 1, and Enter selects row 1.
    box.setModelColumn(1);
    QCOMPARE(box.filterModel()->filterKeyColumn(), 1);
    QCOMPARE(box.completer()->completionColumn(), 1);
    box.lineEdit()->clear();
    QTest::keyClicks(box.lineEdit(), QStringLiteral("x1"));
    QCOMPARE(box.findListItem(), QStringList{"0x1000"});
    press(&box, Qt::Key_Return);
    QCOMPARE(box.currentIndex(), 1);
}

void TstCombox::finishedOnFocusLeaving() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new ExtendedComboBox(&window);
    box->addItems({"0x00000000", "0x00010000"});
    auto* other = new QLineEdit(&window);
    layout->addWidget(box);
    layout->addWidget(other);
    window.show();
    // The window must be active for setFocus to take effect; QTRY_VERIFY waits because focus
    // changes arrive asynchronously.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy finished(box, &ExtendedComboBox::finished);

    box->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(box->hasFocus());
    other->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(finished.count(), 1);

    // Into its own list: not finished.
    box->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(box->hasFocus());
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    // Focus moving into the box's own popup view, and the popup closing, must not count as
    // finishing.
    box->view()->setFocus(Qt::PopupFocusReason);
    QCOMPARE(finished.count(), 1);
    box->hidePopup();
    QTRY_VERIFY(!box->view()->isVisible());
    QCOMPARE(finished.count(), 1);

    // The window is made active again after the popup is closed. A tab focus change to another
    // widget then emits finished a second time.
    QApplication::setActiveWindow(&window);
    box->setFocus(Qt::MouseFocusReason);
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(finished.count(), 2);
}

QTEST_MAIN(TstCombox)
#include "tst_combox.moc"
