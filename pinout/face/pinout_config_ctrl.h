#pragma once

#include "config_data.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

class PinoutModel;
class QTreeWidgetItem;

/// What the configuration pane needs of the page that shows it.
class ConfigView {
public:
    virtual void setConfigModeView(const std::vector<ModeRow>& rows) = 0;
    virtual void setModeTreeItemsState(const std::vector<CheckState>& states) = 0;
    /// Gives the parameter panel `h` pixels.
    virtual void setConfigParamExpand(int h) = 0;
    virtual void clearGpioParamListView() = 0;
    virtual void addGpioParamToList(const QString& name, int pin, std::array<int, 2> mode, std::array<int, 2> pull) = 0;
    virtual void addTimerGpioParamToList(const QString& name, int pin, std::array<int, 2> mode, int freq) = 0;
    /// A choice in the mode tree changed the selection: the group states and the drawing follow.
    virtual void showSelectionChanged() = 0;

protected:
    ~ConfigView() = default;
};

/// Fills the configuration pane of the pinout page: the mode tree of the current group with its check
/// states, and the parameter list of the group's chosen functions. Applies tree choices to the selection.
class ConfigControl {
public:
    ConfigControl(ConfigView& view, PinoutModel& model);

    /// A fresh parameter table for the current package; not stored.
    void initGpioParam();
    /// The stored `pout_param` where it fits.
    void loadConfig();
    /// Rows, states and record list of the current group, no record shown.
    void initData();
    /// With `rst_data` initData first; then the tree is rebuilt from the rows held, and the parameters follow.
    void reflashConfigView(bool rst_data = false);
    /// Decides which records are shown, sizes the parameter panel and rebuilds the parameter list.
    void reflashParamView();
    /// A tree child was switched to `state` (check: choose its function, otherwise clear its pin).
    void setModeItemState(QTreeWidgetItem* item, CheckState state);
    /// Tree states and parameters follow when a pin of the current rows is among `pins`.
    void reflashPinFunChangedView(const std::vector<int>& pins);
    /// A GpioWidget changed a GPIO record / a timer record; the table is stored.
    void setGpioConfigParam(const QString& name, int pin, int mode, int pull);
    void setTimerGpioConfigParam(const QString& name, int pin, int mode, int freq);

    const std::vector<ModeRow>& getConfigs() const;
    const std::vector<CheckState>& getCheckStates() const;
    /// Marks the shown records; the height the parameter panel needs.
    int checkGpioConfig();
    /// Rebuilds the parameter list from the shown records.
    void resetParamView();
    std::optional<GpioConfig> getIndexParamConfig(int group, const QString& name, int pin) const;

private:
    void applyStates();

    ConfigView& m_page;
    PinoutModel& m_model;
};
