#pragma once

#include "config_data.h"
#include "face_services.h"
#include "pin_groups.h"
#include "pinout_config_ctrl.h"
#include "pinout_group_ctrl.h"
#include "pinout_model.h"
#include "pinout_paint_owner.h"

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <memory>

class ExtendedComboBox;
class PaintControl;
class QBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class Splitter;
class Vemo52xListControl;
class Vemo52xPackControl;

namespace Ui {
class PinoutWidget;
}

/// Face 2, the pinout page: the chip choice, the peripheral groups, the mode tree through which functions
/// are given to pins, the GPIO and timer parameters of the chosen functions, and the drawing pane with its
/// eight buttons. The data live in a PinoutModel; GroupListControl and ConfigControl fill the list and the
/// configuration pane through the view operations below; PaintControl owns the drawing and the exports.
/// The page is the drawing's owner: its pin menu assigns through the page. User-interface thread only.
class PinoutDlg : public QDialog, public PinoutPaintOwner, public GroupListView, public ConfigView {
    Q_OBJECT
public:
    using json = nlohmann::ordered_json;

    /// The eight buttons under the drawing, in their row order.
    enum DrawButton {
        AmpButton,
        SuitButton,
        NarrowButton,
        LeftRotaButton,
        RightRotaButton,
        SaveImgButton,
        ExpPdfButton,
        ExpPjButton,
        kDrawButtons
    };
    Q_ENUM(DrawButton)
    enum PaneIndex { ListPane = 0, ConfigPane = 1, PaintPane = 2 };
    static constexpr int kListWidth = 120;
    static constexpr int kConfigWidth = 240;
    static constexpr int kParamHeight = 80;

    PinoutDlg(const FaceServices& services, Vemo52xPackControl& pack, Vemo52xListControl& chip,
              QWidget* parent = nullptr);
    ~PinoutDlg() override;

    // Face life cycle.
    void initFaceConfig();
    void initFaceView(bool first);
    void reflashFaceView();

    // Pin selection, for the companions and the drawing. The list object stays the same for the page's
    // life, so a reference to it shows every change.
    const PinSels& getChipPinsSelInfo() const { return m_model->sels().getChipPinsSelInfo(); }
    /// The drawing's pin menu: gives pin `pin_num` function `fun_idx` (-1 reset state) with exclusivity
    /// on `pack`; when that changed something, the group states and the configuration pane follow at
    /// once, for the pin and the pins it freed. True when anything changed (the caller repaints).
    bool setChipPinSelAndCancelSameFunSel(int pin_num, int fun_idx, const json& pack) override;
    /// Nothing is left to follow: the assignment above refreshed the page already.
    void pinSelChangedFromPaint(int pin_num) override;

    // GroupListView and ConfigView: what GroupListControl and ConfigControl show through the page.
    void setConfigTitleView(const QString& title = QString()) override;
    void clearConfigTitleView() override;
    void setConfigExpand() override;
    void resetListView(const QStringList& names) override;
    void setListStatesView(const std::vector<GroupState>& states) override;
    void showCurrentGroupConfig() override;
    void setConfigParamExpand(int h) override;
    void setConfigModeView(const std::vector<ModeRow>& rows) override;
    void setModeTreeItemsState(const std::vector<CheckState>& states) override;
    void clearGpioParamListView() override;
    void addGpioParamToList(const QString& name, int pin, std::array<int, 2> mode, std::array<int, 2> pull) override;
    void addTimerGpioParamToList(const QString& name, int pin, std::array<int, 2> mode, int freq) override;
    void showSelectionChanged() override;
    void setModeTreeItemStateView(QTreeWidgetItem* item, CheckState state);
    /// Shows the current chip, package and selection in the drawing (chip change, view set-up).
    void setChipDrawingView();
    /// Repaints the drawing after a selection change.
    void reflashDrawingView();

    // Parts, for the companions and tests.
    PinoutModel& model() { return *m_model; }
    const FaceServices& services() const { return m_services; }
    GroupListControl* group_ctrl = nullptr;
    ConfigControl* cfg_ctrl = nullptr;
    PaintControl* paint_ctrl = nullptr; ///< its `paint` is the drawing
    ExtendedComboBox* chipBox() const { return m_chip_cbx; }
    QListWidget* groupList() const;
    QTreeWidget* modeTree() const;
    QListWidget* paramList() const;
    QLabel* configTitleLabel() const;
    QLabel* modeTitleLabel() const;
    QLabel* paramTitleLabel() const;
    /// The drawing area: the empty placeholder until the drawing takes its place, then the drawing.
    QWidget* paintArea() const;
    QBoxLayout* paintLayout() const;
    QPushButton* drawButton(DrawButton b) const { return m_buttons[b]; }
    Splitter* splitter() const { return m_splitter; }
    Splitter* configSplitter() const { return m_cfg_splitter; }

    static QColor checkStateColor(CheckState state);
    static QColor groupStateColor(GroupState state);
    static const char* groupStateIcon(GroupState state);

signals:
    /// The drawing should show another chip: name, package or selection list changed as a whole.
    void chipDrawingChanged();
    /// The selection changed; the drawing repaints.
    void pinSelDrawingChanged();
    /// One of the eight buttons under the drawing was pressed (by click or shortcut).
    void drawButtonClicked(PinoutDlg::DrawButton button);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    QString str(const char* key) const;
    void setButtonTexts();
    void onChipChanged(int idx);
    void showCurrentChip();
    void onTreeItemChanged(QTreeWidgetItem* item, int column);
    void onTreeItemClicked(QTreeWidgetItem* item, int column);
    void applyTreeChoice(QTreeWidgetItem* item, Qt::CheckState state);
    void setKnownState(QTreeWidgetItem* item, Qt::CheckState state);

    FaceServices m_services;
    std::unique_ptr<Ui::PinoutWidget> m_ui;
    std::unique_ptr<PinoutModel> m_model;
    std::unique_ptr<GroupListControl> m_group_ctrl;
    std::unique_ptr<ConfigControl> m_cfg_ctrl;
    std::unique_ptr<PaintControl> m_paint_ctrl;
    Splitter* m_splitter = nullptr;
    Splitter* m_cfg_splitter = nullptr;
    ExtendedComboBox* m_chip_cbx = nullptr;
    QPushButton* m_buttons[kDrawButtons] = {};
    QString m_title;
    bool m_view_ready = false;

    // The tree item whose column-0 check box the user just switched, and the last check state the page
    // knows of each child, to tell a check-box change from any other change of an item.
    QTreeWidgetItem* m_changed_item = nullptr;
    int m_tree_build = 0; ///< counts tree rebuilds, so an answer that comes late finds its item gone
    QHash<QTreeWidgetItem*, Qt::CheckState> m_known_states;
};
