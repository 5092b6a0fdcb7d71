/*
 * Passes data between the configuration pane of the pinout page and the model. It reads the
 * model's mode rows, check states and shown records and pushes them into the ConfigView. It also
 * hands tree choices and parameter edits back to the model. A full refresh runs in a fixed order:
 * the rows rebuild the tree, the states are put on it, and then the parameter panel is sized and
 * its list rebuilt.
 */
#include "pinout_config_ctrl.h"
#include "pinout_model.h"

#include <QTreeWidgetItem>

ConfigControl::ConfigControl(ConfigView& view, PinoutModel& model) : m_page(view), m_model(model) {}

void ConfigControl::initGpioParam() {
    m_model.params().initGpioParam(m_model.groups().getGroupsInfos());
}

void ConfigControl::loadConfig() {
    m_model.params().loadConfig();
}

void ConfigControl::initData() {
    m_model.reflashConfigData();
}

void ConfigControl::reflashConfigView(bool rst_data) {
    if (rst_data)
        initData();
    // The states must follow the rows, because setModeTreeItemsState walks the freshly built tree
    // in order.
    m_page.setConfigModeView(getConfigs());
    m_page.setModeTreeItemsState(getCheckStates());
    reflashParamView();
}

void ConfigControl::reflashParamView() {
    // checkGpioConfig marks which records are shown as well as returning the height, so it must
    // run before resetParamView reads shownRecords.
    m_page.setConfigParamExpand(checkGpioConfig());
    resetParamView();
}

void ConfigControl::setModeItemState(QTreeWidgetItem* item, CheckState state) {
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    // A top-level item has no parent and carries no pin, so only a child item acts.
    if (!parent)
        return;
    const QString fun_name = parent->text(0);
    // Column 1 of a child holds the pin number as text; toInt turns text that is not a number into
    // 0.
    const int pin = item->text(1).toInt();
    if (state == check) {
        const PinSelList::Change change = m_model.choose(pin, fun_name);
        // A choice that changes nothing skips the refresh, but showSelectionChanged below still
        // runs.
        if (change.changed)
            reflashPinFunChangedView(change.pins);
    } else {
        m_model.clear(pin);
        applyStates();
        reflashParamView();
    }
    m_page.showSelectionChanged();
}

void ConfigControl::reflashPinFunChangedView(const std::vector<int>& pins) {
    // A change to pins outside the current group's rows leaves this pane as it is.
    if (!m_model.config().hasAnyPin(pins))
        return;
    m_model.config().reflashStates();
    applyStates();
    reflashParamView();
}

void ConfigControl::applyStates() {
    m_page.setModeTreeItemsState(getCheckStates());
}

void ConfigControl::setGpioConfigParam(const QString& name, int pin, int mode, int pull) {
    m_model.params().setGpioConfigParam(m_model.config().groupIndex(), name, pin, mode, pull);
}

void ConfigControl::setTimerGpioConfigParam(const QString& name, int pin, int mode, int freq) {
    m_model.params().setTimerGpioConfigParam(m_model.config().groupIndex(), name, pin, mode, freq);
}

const std::vector<ModeRow>& ConfigControl::getConfigs() const {
    return m_model.config().getConfigs();
}

const std::vector<CheckState>& ConfigControl::getCheckStates() const {
    return m_model.config().getCheckStates();
}

int ConfigControl::checkGpioConfig() {
    return m_model.config().checkGpioConfig();
}

void ConfigControl::resetParamView() {
    m_page.clearGpioParamListView();
    // Each shown record becomes one row, either a GPIO row with its pull or a timer row with its
    // frequency.
    for (const GpioParam& p : m_model.config().shownRecords()) {
        if (p.cfg.gpio)
            m_page.addGpioParamToList(p.fun_name, p.pin_num, p.cfg.mode, p.cfg.pull);
        else
            m_page.addTimerGpioParamToList(p.fun_name, p.pin_num, p.cfg.mode, p.cfg.freq);
    }
}

std::optional<GpioConfig> ConfigControl::getIndexParamConfig(int group, const QString& name, int pin) const {
    return m_model.params().getIndexParamConfig(group, name, pin);
}
