/*
 * Tests PinoutModel and its parts (the pin selection list, the groups, the GPIO parameter table
 * and the mode-tree ConfigData) over the QFN12/SOP4 fixture of assign_fixture.h. Page builds an
 * Env and runs initFaceConfig and then initData, as the page does. Tests that need to see a single
 * load result run the same steps by hand: loadPinsSel, groups().initData, params().initGpioParam
 * and loadConfig. Each change is checked against the FaceConfig keys "pout_sel", "pout_param" and
 * "pout_chip", and a second model built over the same store must read back the same chip,
 * selection and table. The Load results tell whether stored data was taken, repaired, or replaced
 * by defaults, and whether the store was rewritten.
 */
#include "assign_fixture.h"
#include "config_data.h"
#include "gpio_param_table.h"
#include "pin_groups.h"
#include "pin_sel_list.h"
#include "pinout_model.h"

#include <QtTest>

#include <functional>
#include <limits>

using namespace assign_fixture;

using Picks = QList<QPair<int, QString>>;
using IntList = QList<int>;
using Change = std::function<void(json&)>;

// These declarations let the types be used as QTest data columns and be compared with QCOMPARE.
Q_DECLARE_METATYPE(json)
Q_DECLARE_METATYPE(PinSelList::Load)
Q_DECLARE_METATYPE(GpioParamTable::Load)
Q_DECLARE_METATYPE(GroupState)
Q_DECLARE_METATYPE(Change)

namespace {
// Reduces records to "function@pin" strings, so a whole group compares in one readable line.
QStringList names(const GpioParams& params) {
    QStringList out;
    for (const GpioParam& p : params)
        out << QStringLiteral("%1@%2").arg(p.fun_name).arg(p.pin_num);
    return out;
}

IntList toList(const std::vector<int>& v) {
    return IntList(v.begin(), v.end());
}

/// The model of the first chip after the page's view set-up.
struct Page {
    // Declared before model, so it is built first; the model keeps references to its members.
    Env env;
    PinoutModel model{env.pack, env.chip, env.cfg, env.language};

    // initFaceConfig picks the chip and its package before initData loads the selection, groups
    // and parameters; the tests keep this order throughout.
    Page() {
        model.initFaceConfig();
        model.initData();
    }
    void pick(const Picks& picks) {
        for (const auto& [num, fun] : picks)
            model.choose(num, fun);
    }
    // Reads the pin's function index, where -1 means no function. The record is dereferenced
    // unchecked, so only pins 1 to 13 are used here.
    int index(int num) const { return model.sels().getChipNumberPinSelInfo(num)->at(FUN_INDEX); }
    int groupIndex(const QString& name) const { return model.groups().names().indexOf(name); }
    GroupState state(const QString& group) const {
        return model.groups().getGroupsState()[static_cast<size_t>(groupIndex(group))];
    }
};

/// The stored parameter table of QFN12 with one record changed by `change`.
json storedTable(const Change& change) {
    // A whole Page is built so that the table is the fresh one of the first chip; `change` then
    // edits its JSON copy.
    Page p;
    json table = p.model.params().toJson();
    change(table);
    return table;
}
} // namespace

class TstPinoutAssign : public QObject {
    Q_OBJECT
private slots:
    // Selection list
    void firstRunStoresDefault();
    void assign_data();
    void assign();
    void checkFunctionByName();
    void loadStoredSelection_data();
    void loadStoredSelection();
    void chipChange();
    void fixedPinsKeepTheirFunction();
    void settingsSurviveRestart_data();
    void settingsSurviveRestart();
    void storedChipOfNoChip();

    // Groups
    void groupRows();
    void groupStates_data();
    void groupStates();
    void groupChoice();

    // Parameters
    void freshTable();
    void loadStoredTable_data();
    void loadStoredTable();
    void setParameters_data();
    void setParameters();
    void parseFrequency_data();
    void parseFrequency();
    void shownRecordsFollowSelection();
    void treeRowsAndStates();

    void packageWithoutGroups();
};

// ---- selection list ----

void TstPinoutAssign::firstRunStoresDefault() {
    // The store starts empty, so the default selection is both taken and written back.
    Page p;
    QCOMPARE(p.model.sels().getChipPinsSelInfo(), qfn12Default());
    QCOMPARE(p.env.cfg.getList("pout_sel"), toJson(qfn12Default()));
    QCOMPARE(p.model.chipName(), QString("vemo5201 (QFN12)"));
    // Empty parameter table in the store: the fresh one is stored.
    QCOMPARE(p.env.cfg.getList("pout_param"), p.model.params().toJson());
}

// `changed` lists the chosen pin first, then any pin it freed; function indices count from 0 in
// the order the fixture lists each pin's functions.
void TstPinoutAssign::assign_data() {
    QTest::addColumn<Picks>("before");
    QTest::addColumn<int>("pin");
    QTest::addColumn<QString>("fun");
    QTest::addColumn<IntList>("changed");
    QTest::addColumn<IntList>("indices"); // function index of pins 5, 6, 7, 9

    // Pin 9 carries P0.06, UART0_TX and I2C0_SDA, so UART0_TX there is index 1, and pin 5 drops to
    // -1.
    QTest::newRow("pin 5 UART0_TX moved to pin 9 frees pin 5")
        << Picks{{5, "UART0_TX"}} << 9 << "UART0_TX" << IntList{9, 5} << IntList{-1, -1, -1, 1};
    // Pin 7 carries P0.05, UART0_RX and UART0_TX, so TX is index 2; RX on pin 6 stays at index 1.
    QTest::newRow("UART0_TX on pin 7 frees pin 5, RX on pin 6 stays")
        << Picks{{5, "UART0_TX"}, {6, "UART0_RX"}} << 7 << "UART0_TX" << IntList{7, 5} << IntList{-1, 1, 2, -1};
    QTest::newRow("choosing what the pin carries changes nothing")
        << Picks{{5, "UART0_TX"}} << 5 << "UART0_TX" << IntList{} << IntList{1, -1, -1, -1};
    // Only pin 5 changes: PWM0_CH0 is its index 2, and I2C0_SDA on pin 9 (also index 2) is a
    // different function, so it stays.
    QTest::newRow("another function on the pin replaces the first")
        << Picks{{5, "UART0_TX"}, {9, "I2C0_SDA"}} << 5 << "PWM0_CH0" << IntList{5} << IntList{2, -1, -1, 2};
    // I2C0_SCL is not on pin 5, so the pin is reset to -1 and still reported as changed.
    QTest::newRow("a function the pin lacks is the reset state")
        << Picks{{5, "UART0_TX"}} << 5 << "I2C0_SCL" << IntList{5} << IntList{-1, -1, -1, -1};
    // RX moves from pin 6 to pin 7 (index 1), while TX on pin 9 is a different function and keeps
    // index 1.
    QTest::newRow("RX on pin 7 frees RX of pin 6 only")
        << Picks{{6, "UART0_RX"}, {9, "UART0_TX"}} << 7 << "UART0_RX" << IntList{7, 6} << IntList{-1, -1, 1, 1};
    QTest::newRow("a pin outside the package is ignored")
        << Picks{} << 14 << "UART0_TX" << IntList{} << IntList{-1, -1, -1, -1};
    QTest::newRow("pin 0 is ignored") << Picks{} << 0 << "UART0_TX" << IntList{} << IntList{-1, -1, -1, -1};
}

void TstPinoutAssign::assign() {
    QFETCH(Picks, before);
    QFETCH(int, pin);
    QFETCH(QString, fun);
    QFETCH(IntList, changed);
    QFETCH(IntList, indices);

    Page p;
    p.pick(before);
    // `changed` is true exactly when pins are reported.
    const PinSelList::Change change = p.model.choose(pin, fun);
    QCOMPARE(change.changed, !changed.isEmpty());
    QCOMPARE(toList(change.pins), changed);
    QCOMPARE((IntList{p.index(5), p.index(6), p.index(7), p.index(9)}), indices);
    // Every change reaches the store at once, and nothing else moved.
    QCOMPARE(p.env.cfg.getList("pout_sel"), toJson(p.model.sels().getChipPinsSelInfo()));
    // Pin 10's default SWDIO (index 1) must survive every row.
    QCOMPARE(p.index(10), 1);
}

void TstPinoutAssign::checkFunctionByName() {
    Page p;
    PinSelList& sels = p.model.sels();
    p.pick({{5, "UART0_TX"}});
    QVERIFY(sels.checkChipPinSelFun(5, "UART0_TX"));
    QVERIFY(!sels.checkChipPinSelFun(5, "PWM0_CH0"));
    QVERIFY(!sels.checkChipPinSelFun(5, "I2C0_SCL")); // a function the pin lacks
    QVERIFY(sels.checkChipPinSelFun(5, ""));          // no name: always true
    QCOMPARE(sels.chosenFunName(5), QString("UART0_TX"));
    QCOMPARE(sels.chosenFunName(6), QString());
    QVERIFY(!sels.getChipNumberPinSelInfo(14));
    sels.setChipPinSel(14, 0); // ignored
    // The count stays 13: the 12 pins and the exposed pad.
    QCOMPARE(sels.count(), 13);
    sels.setChipPinSelFun(5, "PWM0_CH0");
    QCOMPARE(p.index(5), 2);
    // Record 4 is pin 5; its stored pair is the function index and the pin's mode.
    QCOMPARE(p.env.cfg.getList("pout_sel")[4], json::array({2, 0}));
}

void TstPinoutAssign::loadStoredSelection_data() {
    QTest::addColumn<json>("stored");
    QTest::addColumn<PinSelList::Load>("load");
    QTest::addColumn<json>("taken");
    QTest::addColumn<json>("stored_after");

    const PinSels d = qfn12Default();
    // Overwrites records of the default list by 1-based pin number.
    auto with = [&](std::initializer_list<std::pair<int, json>> records) {
        json list = toJson(d);
        for (const auto& [num, rec] : records)
            list[static_cast<size_t>(num - 1)] = rec;
        return list;
    };
    const json defaults = toJson(d);

    // An empty, wrong-length or non-list value gives DefaultStored: the default is taken and
    // written over the stored value.
    QTest::newRow("empty list of the first run")
        << json::array() << PinSelList::Load::DefaultStored << defaults << defaults;
    json shorter = defaults;
    shorter.erase(shorter.end() - 1);
    QTest::newRow("wrong length") << shorter << PinSelList::Load::DefaultStored << defaults << defaults;
    QTest::newRow("not a list") << json::object() << PinSelList::Load::DefaultStored << defaults << defaults;

    const json fits = with({{5, {1, 0}}, {9, {2, 0}}, {10, {-1, 0}}});
    QTest::newRow("fits") << fits << PinSelList::Load::Stored << fits << fits;

    // A pin that is no IO pin has no reset state: it alone gets its default, the user's choices stay.
    const json power_off = with({{1, {-1, 1}}, {5, {1, 0}}});
    const json power_on = with({{5, {1, 0}}});
    QTest::newRow("power pin at -1 gets its default, the rest kept")
        << power_off << PinSelList::Load::Repaired << power_on << power_on;
    const json mode_differs = with({{5, {-1, 1}}});
    // For DefaultKept, the default is used in memory, but the store keeps the refused list, as
    // stored_after shows.
    QTest::newRow("pin mode differs") << mode_differs << PinSelList::Load::DefaultKept << defaults << mode_differs;
    const json not_pair = with({{5, "UART0_TX"}});
    QTest::newRow("record is no pair") << not_pair << PinSelList::Load::DefaultKept << defaults << not_pair;
    const json fraction = with({{5, {1.5, 0}}});
    QTest::newRow("index is no whole number") << fraction << PinSelList::Load::DefaultKept << defaults << fraction;
    // Read as a signed number this would be -1, a valid "no function".
    const json huge = with({{5, {json(std::numeric_limits<std::uint64_t>::max()), 0}}});
    QTest::newRow("index past the signed 64-bit range") << huge << PinSelList::Load::DefaultKept << defaults << huge;

    // Pin 5 has three functions (indices 0 to 2), so 3 is out of range; only pin 5 is reset, and
    // the repaired list is stored.
    const json beyond = with({{5, {3, 0}}, {9, {2, 0}}});
    const json beyond_fixed = with({{5, {-1, 0}}, {9, {2, 0}}});
    QTest::newRow("index beyond the pin's functions: that pin is reset, the rest kept")
        << beyond << PinSelList::Load::Repaired << beyond_fixed << beyond_fixed;
    const json below = with({{6, {-7, 0}}, {7, {2, 0}}});
    const json below_fixed = with({{6, {-1, 0}}, {7, {2, 0}}});
    QTest::newRow("index below -1") << below << PinSelList::Load::Repaired << below_fixed << below_fixed;
    // Pin 1 has one function, so 4 is out of range; as a power pin it gets its default record
    // rather than -1.
    const json power_beyond = with({{1, {4, 1}}, {5, {2, 0}}});
    const json power_fixed = with({{5, {2, 0}}});
    QTest::newRow("power pin beyond its functions gets its default")
        << power_beyond << PinSelList::Load::Repaired << power_fixed << power_fixed;
}

void TstPinoutAssign::loadStoredSelection() {
    QFETCH(json, stored);
    QFETCH(PinSelList::Load, load);
    QFETCH(json, taken);
    QFETCH(json, stored_after);

    Env env;
    env.cfg.setConfig("pout_sel", stored);
    // The list is built straight on the pack and store, without a model, so loadPinsSel's result
    // is seen directly.
    PinSelList sels(env.pack, env.cfg);
    QCOMPARE(sels.loadPinsSel(), load);
    QCOMPARE(toJson(sels.getChipPinsSelInfo()), taken);
    QCOMPARE(env.cfg.getList("pout_sel"), stored_after);
}

void TstPinoutAssign::chipChange() {
    Page p;
    p.pick({{5, "UART0_TX"}, {2, "I2C0_SCL"}});
    p.model.chooseGroup(p.groupIndex("UART0"));
    p.model.params().setGpioConfigParam(p.groupIndex("P0"), "P0.01", 2, 1, 2);
    const json params_before = p.env.cfg.getList("pout_param");
    // The address is kept so the list can be checked to be the same object after the chip change.
    const PinSels* list = &p.model.sels().getChipPinsSelInfo();

    // Another chip in the same package: the selection goes back to the default and is stored.
    QVERIFY(p.model.setChip(1));
    QCOMPARE(p.env.cfg.getText("pout_chip"), QString("vemo5202 (QFN12)"));
    QCOMPARE(p.model.chipName(), QString("vemo5202 (QFN12)"));
    QCOMPARE(p.model.bareChipName(), QString("vemo5202"));
    QCOMPARE(p.model.sels().getChipPinsSelInfo(), qfn12Default());
    QCOMPARE(p.env.cfg.getList("pout_sel"), toJson(qfn12Default()));
    QCOMPARE(p.model.groups().getGroupIndex(), 0);
    // The fresh table holds the defaults, and so does the store: never the previous chip's table.
    QCOMPARE(p.model.params().getIndexParamConfig(p.groupIndex("P0"), "P0.01", 2)->mode[1], 0);
    QVERIFY(p.env.cfg.getList("pout_param") != params_before);
    QCOMPARE(p.env.cfg.getList("pout_param"), p.model.params().toJson());
    // The drawing's reference still names the page's list.
    QCOMPARE(&p.model.sels().getChipPinsSelInfo(), list);

    // setChip returns false for the current chip and for indices outside the three chips.
    QVERIFY(!p.model.setChip(1)); // the same chip: nothing
    QVERIFY(!p.model.setChip(7)); // no chip there
    QVERIFY(!p.model.setChip(-1));
    QCOMPARE(p.model.chipName(), QString("vemo5202 (QFN12)"));

    QVERIFY(p.model.setChip(2));
    QCOMPARE(p.env.pack.getName(), json("SOP4"));
    // SOP4's default selection is stored in place of QFN12's.
    QCOMPARE(p.env.cfg.getList("pout_sel"), json::parse("[[0,1],[-1,0],[-1,0],[0,1]]"));

    // A restart over the same settings takes the stored chip and selection.
    p.model.choose(2, "B1");
    // A new Env has its own temporary directory and store; only the chip and selection keys are
    // copied into it.
    Env again;
    again.cfg.setConfig("pout_chip", p.env.cfg.value("pout_chip"));
    again.cfg.setConfig("pout_sel", p.env.cfg.value("pout_sel"));
    PinoutModel restarted(again.pack, again.chip, again.cfg, again.language);
    restarted.initFaceConfig();
    restarted.initData();
    QCOMPARE(restarted.chipName(), QString("vemo5203 (SOP4)"));
    QCOMPARE(restarted.sels().chosenFunName(2), QString("B1"));
}

void TstPinoutAssign::storedChipOfNoChip() {
    Env env;
    // A stored chip name missing from the list falls back to the first chip, and the store is
    // corrected.
    env.cfg.setConfig("pout_chip", "vemo9999 (QFN12)");
    PinoutModel model(env.pack, env.chip, env.cfg, env.language);
    model.initFaceConfig();
    QCOMPARE(model.chipName(), QString("vemo5201 (QFN12)"));
    QCOMPARE(env.cfg.getText("pout_chip"), model.chipName());

    env.cfg.setConfig("pout_chip", "vemo5203 (SOP4)");
    // A valid stored name also switches the pack to that chip's package.
    model.initFaceConfig();
    QCOMPARE(model.chipName(), QString("vemo5203 (SOP4)"));
    QCOMPARE(env.pack.getName(), json("SOP4"));
}

// ---- groups ----

void TstPinoutAssign::groupRows() {
    Page p;
    // The groups come sorted by name, and index 0 (EP) is current at start.
    QCOMPARE(p.model.groups().names(), (QStringList{"EP", "I2C0", "P0", "PWM0", "SWD", "UART0"}));
    const GroupRows* uart = p.model.groups().getIndexGroupInfo(p.groupIndex("UART0"));
    QVERIFY(uart);
    QStringList rows;
    for (const GroupRow& r : *uart)
        rows << QStringLiteral("%1@%2").arg(r.fun_name).arg(r.pin_num);
    // The rows are ordered by function name and then by pin.
    QCOMPARE(rows, (QStringList{"UART0_RX@6", "UART0_RX@7", "UART0_TX@5", "UART0_TX@7", "UART0_TX@9"}));
    QCOMPARE(p.model.groups().getIndexGroup(), QString("EP"));
    // Index 6 is past the six groups, so the result is null.
    QVERIFY(p.model.groups().getIndexGroup(6).isNull());
    QVERIFY(!p.model.groups().getIndexGroupInfo(6));
    QVERIFY(p.model.groups().getIndexGroupInfo()->empty()); // EP names no function
}

void TstPinoutAssign::groupStates_data() {
    QTest::addColumn<Picks>("picks");
    QTest::addColumn<QString>("group");
    QTest::addColumn<GroupState>("state");

    QTest::newRow("all rows free: Unselect") << Picks{} << "PWM0" << Unselect;
    QTest::newRow("a function chosen: Select") << Picks{{5, "PWM0_CH0"}} << "PWM0" << Select;
    // Pin 5 is PWM0's only pin, so UART0_TX on it leaves no free row.
    QTest::newRow("every row taken: NotAllow") << Picks{{5, "UART0_TX"}} << "PWM0" << NotAllow;
    // Pin 10 starts on SWDIO (index 1), which counts as chosen.
    QTest::newRow("download pin chosen at start: Select") << Picks{} << "SWD" << Select;
    // Pin 10's SWDIO is foreign to P0, so P0 warns before anything is picked.
    QTest::newRow("a pin taken by a foreign function: Warn") << Picks{} << "P0" << Warn;
    QTest::newRow("chosen, and a pin taken: SelectWarn") << Picks{{2, "P0.01"}} << "P0" << SelectWarn;
    QTest::newRow("UART with TX and RX offered keeps its state") << Picks{} << "UART0" << Unselect;
    QTest::newRow("UART with a pin taken: Warn") << Picks{{7, "P0.05"}} << "UART0" << Warn;
    QTest::newRow("UART chosen, a pin taken: SelectWarn")
        << Picks{{5, "UART0_TX"}, {7, "P0.05"}} << "UART0" << SelectWarn;
    // Both RX pins, 6 and 7, carry P0 functions; with no RX left, the chosen TX does not keep
    // UART0 allowed.
    QTest::newRow("UART without a free RX: NotAllow")
        << Picks{{6, "P0.04"}, {7, "P0.05"}, {5, "UART0_TX"}} << "UART0" << NotAllow;
    // I2C0_SDA exists only on pins 3 and 9, and both are taken.
    QTest::newRow("I2C with SDA only on taken pins: NotAllow")
        << Picks{{3, "P0.02"}, {9, "UART0_TX"}} << "I2C0" << NotAllow;
    QTest::newRow("I2C with one SDA pin left: Warn") << Picks{{3, "P0.02"}} << "I2C0" << Warn;
    QTest::newRow("I2C in use: Select") << Picks{{2, "I2C0_SCL"}, {3, "I2C0_SDA"}} << "I2C0" << Select;
    // EP names no function, so it has no rows.
    QTest::newRow("a group without rows: NotAllow") << Picks{} << "EP" << NotAllow;
}

void TstPinoutAssign::groupStates() {
    QFETCH(Picks, picks);
    QFETCH(QString, group);
    QFETCH(GroupState, state);
    Page p;
    p.pick(picks);
    QCOMPARE(p.state(group), state);
}

void TstPinoutAssign::groupChoice() {
    Page p;
    // Index 0 is already current, and 6 is past the last group; both return false.
    QVERIFY(!p.model.chooseGroup(0)); // already current
    QVERIFY(!p.model.chooseGroup(6)); // no such group
    QVERIFY(p.model.chooseGroup(p.groupIndex("UART0")));
    // UART0's five rows become the mode-tree entries.
    QCOMPARE(p.model.config().getConfigs().size(), size_t(5));
    QCOMPARE(p.model.config().groupIndex(), p.groupIndex("UART0"));
}

// ---- parameters ----

void TstPinoutAssign::freshTable() {
    // There is one parameter list per group, in the groups' sorted order.
    Page p;
    const auto& t = p.model.params().table();
    QCOMPARE(t.size(), size_t(6));
    QCOMPARE(names(t[0]), QStringList());
    QCOMPARE(names(t[1]), (QStringList{"I2C0_SCL@2", "I2C0_SDA@3", "I2C0_SDA@9"}));
    // P0 has one record for each of its seven pins.
    QCOMPARE(t[2].size(), size_t(7));
    QCOMPARE(names(t[3]), QStringList{"PWM0_CH0@5"});
    QCOMPARE(names(t[4]), QStringList()); // SWDIO has no GPIO configuration
    QCOMPARE(t[5].size(), size_t(5));
    QCOMPARE(t[1][1].cfg, GpioConfig::gpioParam({{1, 2}}, {{1, 1}}));
    QCOMPARE(t[3][0].cfg, GpioConfig::timerParam({{1, 0}}, 16000000));
    // A stored record is [function, pin, GPIO flag, mode pair, then the pull pair or the
    // frequency]; the timer record carries false and the frequency.
    QCOMPARE(p.model.params().toJson()[3][0], json::parse(R"(["PWM0_CH0", 5, false, [1, 0], 16000000])"));
    QCOMPARE(p.model.params().toJson()[2][0], json::parse(R"(["P0.01", 2, true, [0, 0], [0, 0]])"));
}

// Clearing a pin that is no IO pin (from the mode tree) leaves it with its function: a stored list with it
// in reset state would be refused whole at the next start.
void TstPinoutAssign::fixedPinsKeepTheirFunction() {
    Page p;
    p.pick({{5, "UART0_TX"}});
    const json before = p.env.cfg.getList("pout_sel");
    for (const int fixed : {1, 4, 8, 13}) { // power, crystal, reset, power
        p.model.clear(fixed);
        QCOMPARE(p.index(fixed), 0);
        // Calling setChipPinSelAndCancelSameFunSel directly is refused too: no change is reported
        // and the index stays 0.
        QVERIFY(!p.model.sels().setChipPinSelAndCancelSameFunSel(fixed, -1).changed);
        QCOMPARE(p.index(fixed), 0);
    }
    QCOMPARE(p.env.cfg.getList("pout_sel"), before);
    // Clearing an IO pin sets its index to -1 and is stored as well.
    p.model.clear(5); // an IO pin is cleared
    QCOMPARE(p.index(5), -1);
}

// What the page shows is what the next start shows: after choices, clearings and chip changes, a model read
// back from the same settings holds the same chip, selection and parameters.
void TstPinoutAssign::settingsSurviveRestart_data() {
    // 0 means no setChip call; any other value is passed to setChip.
    QTest::addColumn<int>("chip"); // the chip chosen before the restart; 0 keeps the first
    QTest::newRow("same chip") << 0;
    QTest::newRow("another chip, same package") << 1;
}

void TstPinoutAssign::settingsSurviveRestart() {
    QFETCH(int, chip);
    Page p;
    p.pick({{5, "UART0_TX"}, {2, "I2C0_SCL"}});
    p.model.params().setGpioConfigParam(p.groupIndex("P0"), "P0.01", 2, 1, 2);
    if (chip > 0) {
        QVERIFY(p.model.setChip(chip));
        p.pick({{9, "UART0_TX"}});
    }
    p.model.clear(1); // a power pin: kept
    p.model.clear(2);
    // The second model reads the same env's store, so it sees only what the first one stored.
    PinoutModel again(p.env.pack, p.env.chip, p.env.cfg, p.env.language);
    again.initFaceConfig();
    // loadPinsSel is asked again after initFaceConfig to show that the stored list is taken as it
    // is.
    QCOMPARE(again.sels().loadPinsSel(), PinSelList::Load::Stored);
    QCOMPARE(again.sels().getChipPinsSelInfo(), p.model.sels().getChipPinsSelInfo());
    again.initData();
    QCOMPARE(again.chipName(), p.model.chipName());
    QCOMPARE(again.params().table(), p.model.params().table());
    QCOMPARE(again.params().loadConfig(), GpioParamTable::Load::Stored);
}

void TstPinoutAssign::loadStoredTable_data() {
    QTest::addColumn<json>("stored");
    QTest::addColumn<GpioParamTable::Load>("load");
    QTest::addColumn<json>("taken");

    // The unchanged snapshot is what every FreshStored or FreshKept row ends up holding.
    const json fresh = storedTable([](json&) {});
    auto changed = [](const Change& c) { return storedTable(c); };
    using L = GpioParamTable::Load;

    // An empty value, or a different number of groups, gives FreshStored: the fresh table replaces
    // the store.
    QTest::newRow("empty default") << json::array() << L::FreshStored << fresh;
    QTest::newRow("another number of groups")
        << changed([](json& t) { t.erase(t.begin()); }) << L::FreshStored << fresh;

    // In-range user values for P0.01 and the PWM frequency are taken as they are.
    const json user = changed([](json& t) {
        t[2][0][3] = {0, 1};
        t[2][0][4] = {0, 2};
        t[3][0][4] = 1000;
    });
    QTest::newRow("user values are taken") << user << L::Stored << user;
    // Any mismatch in structure (name, pin, kind or record count) gives FreshKept: the fresh table
    // is used in memory, and the stored value is left alone.
    QTest::newRow("a pin number differs") << changed([](json& t) { t[2][0][1] = 3; }) << L::FreshKept << fresh;
    QTest::newRow("a function name differs") << changed([](json& t) { t[2][0][0] = "P0.09"; }) << L::FreshKept << fresh;
    QTest::newRow("the kind differs") << changed([](json& t) { t[3][0][2] = true; }) << L::FreshKept << fresh;
    QTest::newRow("a record missing") << changed([](json& t) { t[5].erase(t[5].begin()); }) << L::FreshKept << fresh;

    // Values outside their choices: that record alone gets its default, the user's other values stay.
    struct Bad {
        const char* name;
        Change change;
    };
    const Bad bad[] = {
        {"mode index beyond its choices",
         [](json& t) {
             t[2][0][3] = {0, 2};
         }},
        {"pull index beyond a two-way pull",
         [](json& t) {
             t[1][0][4] = {1, 2};
         }},
        {"negative pull index",
         [](json& t) {
             t[2][0][4] = {0, -1};
         }},
        {"fixed mode changed",
         [](json& t) {
             t[1][1][3] = {1, 0};
         }},
        {"frequency 0", [](json& t) { t[3][0][4] = 0; }},
        {"frequency above 64 MHz", [](json& t) { t[3][0][4] = 64000001; }},
        {"frequency as text", [](json& t) { t[3][0][4] = "16000000"; }},
        {"mode not a pair", [](json& t) { t[5][0][3] = 1; }},
    };
    // None of the bad edits touches record [2][1], so each repaired table keeps that user pull of
    // 2 and equals this one.
    const json expected = changed([](json& t) { t[2][1][4] = {0, 2}; });
    for (const Bad& b : bad) {
        const json with_user = changed([&](json& t) {
            t[2][1][4] = {0, 2};
            b.change(t);
        });
        QTest::newRow(b.name) << with_user << L::Repaired << expected;
    }
}

void TstPinoutAssign::loadStoredTable() {
    QFETCH(json, stored);
    QFETCH(GpioParamTable::Load, load);
    QFETCH(json, taken);

    Env env;
    env.cfg.setConfig("pout_param", stored);
    // The set-up steps are run by hand rather than through initData, so loadConfig's own result
    // can be checked.
    PinoutModel model(env.pack, env.chip, env.cfg, env.language);
    model.initFaceConfig();
    model.sels().loadPinsSel();
    model.groups().initData();
    // The table is built from the group rows, so the groups must be loaded first.
    model.params().initGpioParam(model.groups().getGroupsInfos());
    QCOMPARE(model.params().loadConfig(), load);
    QCOMPARE(model.params().toJson(), taken);
    // Only a repaired table or one of another size reaches the store.
    const bool stores = load == GpioParamTable::Load::Repaired || load == GpioParamTable::Load::FreshStored;
    QCOMPARE(env.cfg.getList("pout_param"), stores ? taken : stored);
}

// For a GPIO record, `value` is the pull index; for a timer record, it is the frequency.
void TstPinoutAssign::setParameters_data() {
    QTest::addColumn<bool>("timer");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("fun");
    QTest::addColumn<int>("pin");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("ok");

    QTest::newRow("gpio input with pull-down") << false << "P0"
                                               << "P0.01" << 2 << 1 << 2 << true;
    QTest::newRow("gpio mode beyond choices") << false << "P0"
                                              << "P0.01" << 2 << 2 << 0 << false;
    QTest::newRow("gpio pull beyond choices") << false << "P0"
                                              << "P0.01" << 2 << 0 << 3 << false;
    // I2C0's pull has two choices, so index 2 is out of range while 0 is accepted.
    QTest::newRow("two-way pull set to pull-down") << false << "I2C0"
                                                   << "I2C0_SCL" << 2 << 0 << 2 << false;
    QTest::newRow("two-way pull set to none") << false << "I2C0"
                                              << "I2C0_SCL" << 2 << 0 << 0 << true;
    QTest::newRow("fixed mode keeps its index") << false << "I2C0"
                                                << "I2C0_SCL" << 2 << 1 << 1 << false;
    // Pin 3 does not carry P0.01, so no record matches.
    QTest::newRow("record of another pin") << false << "P0"
                                           << "P0.01" << 3 << 0 << 0 << false;
    QTest::newRow("timer setter on a gpio record") << true << "P0"
                                                   << "P0.01" << 2 << 0 << 1000 << false;
    QTest::newRow("gpio setter on a timer record") << false << "PWM0"
                                                   << "PWM0_CH0" << 5 << 0 << 1 << false;
    QTest::newRow("timer 1 Hz") << true << "PWM0"
                                << "PWM0_CH0" << 5 << 0 << 1 << true;
    // Frequencies are accepted from 1 to 64000000 inclusive; 0 and 64000001 are refused.
    QTest::newRow("timer 64 MHz") << true << "PWM0"
                                  << "PWM0_CH0" << 5 << 0 << 64000000 << true;
    QTest::newRow("timer 0 Hz") << true << "PWM0"
                                << "PWM0_CH0" << 5 << 0 << 0 << false;
    QTest::newRow("timer above 64 MHz") << true << "PWM0"
                                        << "PWM0_CH0" << 5 << 0 << 64000001 << false;
}

void TstPinoutAssign::setParameters() {
    QFETCH(bool, timer);
    QFETCH(QString, group);
    QFETCH(QString, fun);
    QFETCH(int, pin);
    QFETCH(int, mode);
    QFETCH(int, value);
    QFETCH(bool, ok);

    Page p;
    GpioParamTable& params = p.model.params();
    const int g = p.groupIndex(group);
    const json before = params.toJson();
    const bool done = timer ? params.setTimerGpioConfigParam(g, fun, pin, mode, value)
                            : params.setGpioConfigParam(g, fun, pin, mode, value);
    QCOMPARE(done, ok);
    // A refused call leaves the whole table unchanged.
    if (!ok) {
        QCOMPARE(params.toJson(), before);
        return;
    }
    const auto cfg = params.getIndexParamConfig(g, fun, pin);
    QVERIFY(cfg);
    QCOMPARE(cfg->mode[1], mode);
    QCOMPARE(timer ? cfg->freq : cfg->pull[1], value);
    // The whole table reaches the store at once.
    QCOMPARE(p.env.cfg.getList("pout_param"), params.toJson());
}

void TstPinoutAssign::parseFrequency_data() {
    QTest::addColumn<QString>("text");
    // Only ASCII decimal digits, with blanks around them allowed, in the range 1 to 64000000 are
    // accepted; a sign, hex, a fraction, full-width digits or an overflowing value are refused.
    QTest::addColumn<int>("value"); // 0: refused
    QTest::newRow("plain") << "16000000" << 16000000;
    QTest::newRow("blanks around") << " 250 " << 250;
    QTest::newRow("lowest") << "1" << 1;
    QTest::newRow("highest") << "64000000" << 64000000;
    QTest::newRow("one above") << "64000001" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("sign") << "+5" << 0;
    QTest::newRow("hex") << "0x10" << 0;
    QTest::newRow("fraction") << "1.5" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("overflowing digits") << "99999999999" << 0;
    QTest::newRow("full-width digits") << QString::fromUtf8("１２") << 0;
}

void TstPinoutAssign::parseFrequency() {
    QFETCH(QString, text);
    QFETCH(int, value);
    const auto parsed = GpioParamTable::parseFrequency(text);
    // A refused text comes back as an empty optional, which value_or(0) turns into 0.
    QCOMPARE(parsed.value_or(0), value);
}

void TstPinoutAssign::shownRecordsFollowSelection() {
    Page p;
    // P0 is made current first, so the shown records follow that group.
    p.model.chooseGroup(p.groupIndex("P0"));
    ConfigData& config = p.model.config();
    // checkGpioConfig returns 0 while none of the group's functions is chosen, and 80 and then 130
    // as one and then two are chosen.
    QCOMPARE(config.checkGpioConfig(), 0);
    QVERIFY(config.shownRecords().empty());

    p.pick({{2, "P0.01"}});
    QCOMPARE(config.checkGpioConfig(), 80);
    QCOMPARE(names(config.shownRecords()), QStringList{"P0.01@2"});
    p.pick({{5, "P0.03"}});
    QCOMPARE(config.checkGpioConfig(), 130);

    // Values survive clearing and choosing again; only a chip change brings the defaults back.
    QVERIFY(p.model.params().setGpioConfigParam(config.groupIndex(), "P0.01", 2, 1, 2));
    p.model.clear(2);
    QCOMPARE(config.checkGpioConfig(), 80);
    QCOMPARE(names(config.shownRecords()), QStringList{"P0.03@5"});
    p.pick({{2, "P0.01"}});
    config.checkGpioConfig();
    const GpioParams shown = config.shownRecords();
    QCOMPARE(shown.size(), size_t(2));
    // The values set before the clearing come back with P0.01.
    QCOMPARE(shown[0].cfg.mode[1], 1);
    QCOMPARE(shown[0].cfg.pull[1], 2);
}

void TstPinoutAssign::treeRowsAndStates() {
    Page p;
    p.pick({{5, "UART0_TX"}, {7, "P0.05"}});
    QVERIFY(p.model.chooseGroup(p.groupIndex("UART0")));
    const ConfigData& config = p.model.config();
    // The rows follow the group's row order, starting with UART0_RX on pin 6.
    QCOMPARE(config.getConfigs()[0], (ModeRow{"UART0_RX", "P0.04", "6", "I", "Function UART0_RX"}));
    // The states are given per row: pin 7 carries P0.05, so both of its UART0 rows are UnAllow,
    // and TX on pin 5 is checked.
    QCOMPARE(config.getCheckStates(), (std::vector<CheckState>{Uncheck, UnAllow, check, UnAllow, Uncheck}));

    // Moving TX to pin 9 refreshes both rows; the explanations keep the language they were made in.
    p.env.language.setMode(0);
    // Pin 9 is reported first and freed pin 5 second; the rows of both pins are refreshed.
    QCOMPARE(toList(p.model.choose(9, "UART0_TX").pins), (IntList{9, 5}));
    QCOMPARE(config.getCheckStates(), (std::vector<CheckState>{Uncheck, UnAllow, Uncheck, UnAllow, check}));
    QCOMPARE(config.getConfigs()[0].desc, QString("Function UART0_RX"));
    // reflashConfigData rebuilds the rows, so the text changes to the language now set.
    p.model.reflashConfigData();
    QCOMPARE(config.getConfigs()[0].desc, QString::fromUtf8("功能 UART0_RX"));

    // Clearing pin 7 turns its rows of other functions from taken to free.
    p.model.clear(7);
    QCOMPARE(config.getCheckStates(), (std::vector<CheckState>{Uncheck, Uncheck, Uncheck, Uncheck, check}));
    // hasAnyPin is true when any of the listed pins has a row here; pin 7 has rows and pins 1 and
    // 2 do not.
    QVERIFY(config.hasAnyPin({1, 7}));
    QVERIFY(!config.hasAnyPin({1, 2}));
}

void TstPinoutAssign::packageWithoutGroups() {
    Env env(json::array({sop4()}), json::array({fixture::chip("vemo5203", "SOP4")}));
    // A stored table with one empty group does not match zero groups, so the fresh empty table
    // replaces it.
    env.cfg.setConfig("pout_param", json::parse("[[]]"));
    PinoutModel model(env.pack, env.chip, env.cfg, env.language);
    model.initFaceConfig();
    model.initData();
    QCOMPARE(model.groups().count(), 0);
    QVERIFY(!model.groups().getIndexGroupInfo());
    QVERIFY(model.groups().getIndexGroup().isNull());
    QVERIFY(model.groups().getGroupsState().empty());
    QVERIFY(model.config().getConfigs().empty());
    QCOMPARE(model.config().checkGpioConfig(), 0);
    QVERIFY(model.params().table().empty());
    QCOMPARE(env.cfg.getList("pout_param"), json::array());
    // With no groups, there is no index 0 to choose.
    QVERIFY(!model.chooseGroup(0));
    // Pins are still assignable.
    QVERIFY(model.choose(2, "B1").changed);
    // Record 1 is pin 2, with B1 as its function index 1.
    QCOMPARE(env.cfg.getList("pout_sel")[1], json::array({1, 0}));
}

QTEST_GUILESS_MAIN(TstPinoutAssign)
#include "tst_pinout_assign.moc"
