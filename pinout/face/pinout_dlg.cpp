/*
 * The pinout page is a dialog of three panes: the chip and group lists, the configuration pane
 * (mode tree over parameter list) and the chip drawing, all on a PinoutModel that the dialog owns.
 * It serves as the view that GroupListControl and ConfigControl fill and passes user input on to
 * them, while the drawing buttons leave as drawButtonClicked signals. A check-box switch in the
 * mode tree acts only once a click or a key release on the same item confirms it. Checking a pin
 * that already carries another function first asks through a message box. initFaceView must run
 * before reflashFaceView does anything.
 */
#include "pinout_dlg.h"
#include "ui_pinout_widget.h"

#include "extended_combox.h"
#include "face_config.h"
#include "fun.h"
#include "gpio_widget.h"
#include "language_ctrl.h"
#include "main_services.h"
#include "paint_widget.h"
#include "pinout_paint_ctrl.h"
#include "res_ctrl.h"
#include "splitter.h"
#include "vemo52x_list_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidgetItem>

#include <algorithm>

namespace {
// Text colours of the mode-tree children by check state. The red one is also read back in
// applyTreeChoice to recognise a pin that another function holds.
const QColor kUncheckedColor(0, 0, 0);
const QColor kCheckedColor(0, 200, 0);
const QColor kPartiallyCheckedColor(200, 0, 0);

struct ButtonInfo {
    const char* icon; ///< resource icon key; null for the style's save icon
    const char* shortcut;
    const char* tip;
};
// Indexed by button number b, which is also the DrawButton sent on click, so the order must match
// the buttons array built in the constructor.
constexpr ButtonInfo kButtonInfo[PinoutDlg::kDrawButtons] = {
    {"amp", "Shift+A", "p_amp"},          {"suitable", "Shift+S", "p_suit"},      {"narrow", "Shift+N", "p_narrow"},
    {"left_rota", "Shift+L", "p_left_r"}, {"right_rota", "Shift+R", "p_right_r"}, {nullptr, "Shift+I", "p_save_img"},
    {"pdf", "Shift+P", "p_exp_info"},     {"dfile", "Shift+D", "p_exp_only"},
};

QFont pageFont(bool bold = false) {
    QFont f(QStringLiteral("Times New Roman"), 10);
    f.setBold(bold);
    return f;
}

// UnAllow shows as PartiallyChecked, which is how a pin taken by another function appears in the
// tree. Any value outside the three becomes Unchecked.
Qt::CheckState qtState(CheckState state) {
    switch (state) {
    case check:
        return Qt::Checked;
    case UnAllow:
        return Qt::PartiallyChecked;
    case Uncheck:
        break;
    }
    return Qt::Unchecked;
}

Qt::Alignment columnAlignment(int column) {
    // Columns 0 to 2 (name, number, type) are centred; the description column is left-aligned.
    return (column < 3 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}
} // namespace

PinoutDlg::PinoutDlg(const FaceServices& services, Vemo52xPackControl& pack, Vemo52xListControl& chip, QWidget* parent)
    : QDialog(parent), m_services(services), m_ui(std::make_unique<Ui::PinoutWidget>()),
      m_model(std::make_unique<PinoutModel>(pack, chip, services.cfg, services.language)) {
    m_ui->setupUi(this);
    // With Qt::Widget as its only flag the dialog embeds as a plain child widget instead of a
    // window of its own.
    setWindowFlags(Qt::Widget);
    resize(883, 525);

    // Three panes side by side; the first handle folds the list or the configuration pane, the second
    // (arrows centred) the configuration or the drawing pane.
    m_splitter = new Splitter(Qt::Horizontal, this);
    m_splitter->setHandleWidth(8);
    m_splitter->addWidget(m_ui->list_pane);
    m_splitter->setNextAddClick(0);
    m_splitter->addWidget(m_ui->cfg_pane);
    m_splitter->setNextAddClick(1);
    m_splitter->addWidget(m_ui->paint_pane);
    m_splitter->setChildrenCollapsible(true);
    m_splitter->setStretchFactor(ListPane, 0);
    m_splitter->setStretchFactor(ConfigPane, 0);
    m_splitter->setStretchFactor(PaintPane, 1);
    m_ui->main_layout->addWidget(m_splitter);
    const QMargins m = m_ui->main_layout->contentsMargins();
    // The panes share the dialog width minus the layout margins and two handles. For example, with
    // 10-pixel margins, 883 − 20 − 16 = 847 pixels are left. The configuration pane starts folded
    // at 0 until setConfigExpand opens it.
    const int panes = width() - m.left() - m.right() - 2 * m_splitter->handleWidth();
    m_splitter->setSizes({kListWidth, 0, std::max(panes - kListWidth, 0)});

    m_cfg_splitter = new Splitter(Qt::Vertical, m_ui->cfg_pane);
    m_cfg_splitter->setHandleWidth(8);
    m_cfg_splitter->addWidget(m_ui->mode_panel);
    m_cfg_splitter->addWidget(m_ui->param_panel);
    m_cfg_splitter->setChildrenCollapsible(true);
    m_ui->cfg_layout->addWidget(m_cfg_splitter);
    // The parameter panel starts at kParamHeight and the mode panel takes the rest.
    // setConfigParamExpand adjusts this split later.
    m_cfg_splitter->setSizes({height() - kParamHeight, kParamHeight});

    QTreeWidget* tree = m_ui->mode_tree;
    tree->setColumnCount(4);
    tree->setUniformRowHeights(true);
    m_ui->param_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Without a frame a row of 50 pixels fits the panel's height even under a horizontal scroll bar.
    m_ui->param_list->setFrameShape(QFrame::NoFrame);
    m_ui->paint_widget->setObjectName(QStringLiteral("paint_widget"));

    QPushButton* buttons[kDrawButtons] = {m_ui->amp_btn,       m_ui->suit_btn,       m_ui->narrow_btn,
                                          m_ui->left_rota_btn, m_ui->right_rota_btn, m_ui->save_img_btn,
                                          m_ui->exp_pdf_btn,   m_ui->exp_pj_btn};
    std::copy(std::begin(buttons), std::end(buttons), m_buttons);
    // The filter catches key releases that confirm a check-box switch made with the keyboard; see
    // eventFilter.
    tree->installEventFilter(this);
}

PinoutDlg::~PinoutDlg() = default;

QString PinoutDlg::str(const char* key) const {
    return m_services.language.str(key);
}

// ---- life cycle ----

void PinoutDlg::initFaceConfig() {
    m_model->initFaceConfig();
}

void PinoutDlg::initFaceView(bool first) {
    // Icons, the chip box and the controls are created once, and a null m_chip_cbx marks that this
    // has not happened yet. A repeated first call therefore does not build them again.
    if (first && !m_chip_cbx) {
        for (int b = 0; b < kDrawButtons; ++b) {
            const ButtonInfo& info = kButtonInfo[b];
            m_buttons[b]->setIcon(info.icon ? m_services.res.getIcon(QLatin1String(info.icon))
                                            : m_services.fun.getStandardIcon(QStyle::SP_DialogSaveButton));
            m_buttons[b]->setShortcut(QKeySequence(QLatin1String(info.shortcut)));
        }
        m_chip_cbx = new ExtendedComboBox(this, 12, m_ui->chip_cbx, m_ui->list_layout);
        // Typed text only filters the chips; it never becomes an item of its own.
        m_chip_cbx->setInsertPolicy(QComboBox::NoInsert);
        {
            // Filling the box with signals blocked keeps the list itself from causing a chip
            // change.
            const QSignalBlocker block(m_chip_cbx);
            m_chip_cbx->addItems(m_model->chips().getChipNameList());
        }
        QTreeWidget* tree = m_ui->mode_tree;
        QTreeWidgetItem* header = tree->headerItem();
        for (int c = 0; c < 4; ++c) {
            header->setFont(c, pageFont());
            header->setForeground(c, QColor(0, 0, 255));
            header->setTextAlignment(c, columnAlignment(c));
        }
        tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        // The controls take this dialog as their view, so they must exist before setTitleView and
        // setChipDrawingView run below.
        m_group_ctrl = std::make_unique<GroupListControl>(*this, *m_model);
        m_cfg_ctrl = std::make_unique<ConfigControl>(*this, *m_model);
        group_ctrl = m_group_ctrl.get();
        cfg_ctrl = m_cfg_ctrl.get();
        // The drawing takes the place of the drawing area and answers the buttons from now on.
        m_paint_ctrl = std::make_unique<PaintControl>(*this);
        paint_ctrl = m_paint_ctrl.get();
    }
    showCurrentChip();
    m_model->initData();
    m_group_ctrl->setTitleView();
    setChipDrawingView();
    // Signals are connected only on the first call with `first` set. Later calls only bring the
    // chip box, data, title and drawing up to date.
    if (!first || m_view_ready)
        return;
    m_view_ready = true;
    connect(m_chip_cbx, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PinoutDlg::onChipChanged);
    connect(m_chip_cbx, &ExtendedComboBox::finished, this, &PinoutDlg::showCurrentChip);
    connect(m_ui->group_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_group_ctrl->itemChanged(row); });
    connect(m_ui->mode_tree, &QTreeWidget::itemChanged, this, &PinoutDlg::onTreeItemChanged);
    connect(m_ui->mode_tree, &QTreeWidget::itemClicked, this, &PinoutDlg::onTreeItemClicked);
    // The drawing and its exports take the buttons from here.
    for (int b = 0; b < kDrawButtons; ++b)
        connect(m_buttons[b], &QPushButton::clicked, this, [this, b] { emit drawButtonClicked(DrawButton(b)); });
}

void PinoutDlg::reflashFaceView() {
    if (!m_group_ctrl)
        return; // the view is set up by initFaceView first
    // Every visible text is read anew from the language service, then the groups and configuration
    // are redrawn from the model.
    setConfigTitleView();
    m_ui->mode_title->setText(str("p_mode"));
    m_ui->param_title->setText(str("p_config"));
    m_ui->mode_tree->setHeaderLabels({str("p_name"), str("p_number"), str("p_type"), str("p_desc")});
    m_group_ctrl->reflashGroupView();
    m_cfg_ctrl->reflashConfigView();
    setButtonTexts();
    m_services.main.setStatusView(QString());
}

void PinoutDlg::setButtonTexts() {
    for (int b = 0; b < kDrawButtons; ++b)
        m_buttons[b]->setToolTip(str(kButtonInfo[b].tip) + QLatin1Char('(') + QLatin1String(kButtonInfo[b].shortcut) +
                                 QLatin1Char(')'));
}

// ---- chip and pin selection ----

void PinoutDlg::showCurrentChip() {
    // The box follows the model's chip, found by name. Setting the index with signals blocked does
    // not reach onChipChanged.
    const int idx = m_model->chips().getChipNameIndex(m_model->chipName());
    const QSignalBlocker block(m_chip_cbx);
    if (m_chip_cbx->currentIndex() != idx)
        m_chip_cbx->setCurrentIndex(idx);
    // When the edit text differs from the item, for example half-typed filter text, it is reset to
    // the item's name.
    if (idx >= 0 && m_chip_cbx->currentText() != m_chip_cbx->itemText(idx))
        m_chip_cbx->setEditText(m_chip_cbx->itemText(idx));
    // The narrow pane shows the start of the name, the chip's own name.
    m_chip_cbx->lineEdit()->setCursorPosition(0);
}

void PinoutDlg::onChipChanged(int idx) {
    if (idx < 0) {
        // A typed name of no chip: the box shows the current chip again.
        showCurrentChip();
        return;
    }
    // A refused chip change leaves every view as it was. A successful one refreshes the title,
    // groups, configuration and drawing, in that order.
    if (!m_model->setChip(idx))
        return;
    m_chip_cbx->lineEdit()->setCursorPosition(0);
    m_group_ctrl->setTitleView();
    m_group_ctrl->reflashGroupView();
    m_cfg_ctrl->reflashConfigView();
    setChipDrawingView();
}

bool PinoutDlg::setChipPinSelAndCancelSameFunSel(int pin_num, int fun_idx, const json& pack) {
    const PinSelList::Change change = m_model->sels().setChipPinSelAndCancelSameFunSel(pin_num, fun_idx, pack);
    // No change means nothing to refresh and false to the caller. Otherwise the group states and
    // the configuration follow, for the pins that changed.
    if (!change.changed)
        return false;
    m_group_ctrl->reflashGroupStateView();
    m_cfg_ctrl->reflashPinFunChangedView(change.pins);
    return true;
}

void PinoutDlg::pinSelChangedFromPaint(int) {}

void PinoutDlg::setChipDrawingView() {
    m_paint_ctrl->setChipView();
    emit chipDrawingChanged();
}

void PinoutDlg::reflashDrawingView() {
    m_paint_ctrl->reflashView();
    emit pinSelDrawingChanged();
}

void PinoutDlg::showCurrentGroupConfig() {
    m_cfg_ctrl->reflashConfigView(true);
}

void PinoutDlg::showSelectionChanged() {
    m_group_ctrl->reflashGroupStateView();
    reflashDrawingView();
}

// ---- configuration title and pane sizes ----

void PinoutDlg::setConfigTitleView(const QString& title) {
    // An empty title keeps the stored one and only writes the label anew. The same non-empty title
    // returns at once.
    if (!title.isEmpty() && title == m_title)
        return;
    if (!title.isEmpty())
        m_title = title;
    // Without a group (a package without groups) the label shows only the pane's name.
    m_ui->cfg_title->setText(m_title.isEmpty() ? str("p_md_cfg") : m_title + QLatin1Char(' ') + str("p_md_cfg"));
}

void PinoutDlg::clearConfigTitleView() {
    m_title.clear();
    setConfigTitleView();
}

void PinoutDlg::setConfigExpand() {
    QList<int> s = m_splitter->sizes();
    // This acts only when the configuration pane is fully folded; an open pane keeps its width.
    if (s.size() != 3 || s[ConfigPane] != 0)
        return;
    int give = 0;
    if (s[PaintPane] > 0) {
        // Width comes from the drawing pane if it has any, otherwise from the list pane, at most
        // kConfigWidth and at most a third of the donor. For example, a drawing pane of 600 gives
        // min(kConfigWidth, 200). When both panes are 0, nothing changes.
        give = std::min(kConfigWidth, s[PaintPane] / 3);
        s[PaintPane] -= give;
    } else if (s[ListPane] > 0) {
        give = std::min(kConfigWidth, s[ListPane] / 3);
        s[ListPane] -= give;
    }
    if (give <= 0)
        return;
    s[ConfigPane] = give;
    m_splitter->setSizes(s);
}

void PinoutDlg::setConfigParamExpand(int h) {
    QList<int> s = m_cfg_splitter->sizes();
    if (s.size() != 2)
        return;
    const int total = s[0] + s[1];
    // Growth is capped at half the pane, while shrinking is exact. For example, with a total of
    // 400 and h = 300, 400/2 = 200 < 300, so each panel gets 200. With s[1] = 50 and h = 120 the
    // parameter panel gets 120 and the mode panel 280. With s[1] = 200 and h = 120 the mode panel
    // gains 80.
    if (s[1] < h) {
        if (total / 2 < h) {
            s[0] = total / 2;
            s[1] = total - s[0];
        } else {
            s[1] = h;
            s[0] = total - h;
        }
    } else if (s[1] > h) {
        s[0] += s[1] - h;
        s[1] = h;
    } else {
        return;
    }
    m_cfg_splitter->setSizes(s);
}

// ---- group list ----

QColor PinoutDlg::groupStateColor(GroupState state) {
    // Warn shares the grey of Unselect and differs only by its icon, while SelectWarn is green
    // with the warn icon.
    switch (state) {
    case Select:
    case SelectWarn:
        return QColor(85, 170, 0);
    case NotAllow:
        return QColor(230, 6, 17);
    case Unselect:
    case Warn:
        break;
    }
    return QColor(150, 150, 150);
}

const char* PinoutDlg::groupStateIcon(GroupState state) {
    switch (state) {
    case Select:
        return "sel";
    case SelectWarn:
    case Warn:
        return "warn";
    case NotAllow:
        return "prohibit";
    case Unselect:
        break;
    }
    // "blank" is the icon key for Unselect and for any value outside the enum.
    return "blank";
}

void PinoutDlg::resetListView(const QStringList& names) {
    QListWidget* list = m_ui->group_list;
    // The list is rebuilt with signals blocked so the group control hears no row change. Row -1
    // leaves no group current.
    const QSignalBlocker block(list);
    list->clear();
    list->addItems(names);
    list->setCurrentRow(-1);
}

void PinoutDlg::setListStatesView(const std::vector<GroupState>& states) {
    QListWidget* list = m_ui->group_list;
    for (int i = 0; i < list->count(); ++i) {
        // When `states` is shorter than the list, the remaining items are drawn as Unselect; extra
        // states are ignored.
        const GroupState state = i < static_cast<int>(states.size()) ? states[static_cast<size_t>(i)] : Unselect;
        QListWidgetItem* item = list->item(i);
        item->setForeground(groupStateColor(state));
        item->setIcon(m_services.res.getIcon(QLatin1String(groupStateIcon(state))));
    }
}

// ---- mode tree ----

QColor PinoutDlg::checkStateColor(CheckState state) {
    switch (state) {
    case check:
        return kCheckedColor;
    case UnAllow:
        return kPartiallyCheckedColor;
    case Uncheck:
        break;
    }
    return kUncheckedColor;
}

void PinoutDlg::setConfigModeView(const std::vector<ModeRow>& rows) {
    QTreeWidget* tree = m_ui->mode_tree;
    // m_changed_item is cleared and m_tree_build raised, so a pending confirmation or a
    // message-box answer for an item of the old tree is dropped.
    const QSignalBlocker block(tree);
    m_changed_item = nullptr;
    m_known_states.clear();
    ++m_tree_build;
    tree->clear();
    // Rows come sorted by function name, so a function's children follow one another; the map only
    // saves the search among earlier top-level items.
    QHash<QString, QTreeWidgetItem*> tops;
    QList<QTreeWidgetItem*> new_tops;
    for (const ModeRow& r : rows) {
        // Through the reference one hash lookup both finds and records the top item. Top items get
        // no check box; only children do.
        QTreeWidgetItem*& top = tops[r.fun_name];
        if (!top) {
            top = new QTreeWidgetItem(QStringList{r.fun_name});
            top->setFont(0, pageFont(true));
            top->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            new_tops << top;
        }
        auto* child = new QTreeWidgetItem(top, QStringList{r.pin_name, r.pin_num, r.io_type, r.desc});
        child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        for (int c = 0; c < 4; ++c) {
            child->setFont(c, pageFont());
            child->setTextAlignment(c, columnAlignment(c));
            child->setForeground(c, kUncheckedColor);
        }
        child->setCheckState(0, Qt::Unchecked);
        // Every child starts recorded as Unchecked, the baseline that onTreeItemChanged compares
        // against.
        m_known_states.insert(child, Qt::Unchecked);
    }
    // setExpanded takes effect only on items already in a tree, so it follows addTopLevelItems.
    tree->addTopLevelItems(new_tops);
    for (QTreeWidgetItem* top : new_tops)
        top->setExpanded(true);
}

void PinoutDlg::setModeTreeItemsState(const std::vector<CheckState>& states) {
    QTreeWidget* tree = m_ui->mode_tree;
    const QSignalBlocker block(tree);
    size_t next = 0;
    // States are applied in tree order, top by top and child by child, matching the row order
    // given to setConfigModeView. Extra states are ignored, and children past the end keep theirs.
    for (int t = 0; t < tree->topLevelItemCount() && next < states.size(); ++t) {
        QTreeWidgetItem* top = tree->topLevelItem(t);
        for (int c = 0; c < top->childCount() && next < states.size(); ++c)
            setModeTreeItemStateView(top->child(c), states[next++]);
    }
}

void PinoutDlg::setModeTreeItemStateView(QTreeWidgetItem* item, CheckState state) {
    if (!item || item->childCount() > 0)
        return;
    const QSignalBlocker block(m_ui->mode_tree);
    item->setCheckState(0, qtState(state));
    const QColor color = checkStateColor(state);
    for (int c = 0; c < 4; ++c)
        item->setForeground(c, color);
    // The known state is updated so this change by code is not taken later for a user switch. A
    // pending confirmation for this item is dropped.
    setKnownState(item, qtState(state));
    if (item == m_changed_item)
        m_changed_item = nullptr;
}

void PinoutDlg::setKnownState(QTreeWidgetItem* item, Qt::CheckState state) {
    m_known_states.insert(item, state);
}

void PinoutDlg::onTreeItemChanged(QTreeWidgetItem* item, int column) {
    // Only a switch of a child's check box to Checked or Unchecked is remembered; any other change
    // (another state, a colour) forgets it.
    const auto known = m_known_states.find(item);
    const Qt::CheckState now = item->checkState(0);
    // For example, a child recorded as PartiallyChecked that the user switches to Checked becomes
    // the pending item. A change in another column only updates the record and clears the pending
    // item.
    if (column == 0 && known != m_known_states.end() && *known != now && (now == Qt::Checked || now == Qt::Unchecked)) {
        *known = now;
        m_changed_item = item;
        return;
    }
    if (known != m_known_states.end())
        *known = now;
    m_changed_item = nullptr;
}

void PinoutDlg::onTreeItemClicked(QTreeWidgetItem* item, int column) {
    // Only a click in column 0 on the pending item confirms its switch.
    if (column != 0 || !item || item != m_changed_item)
        return;
    m_changed_item = nullptr;
    applyTreeChoice(item, item->checkState(0));
}

bool PinoutDlg::eventFilter(QObject* obj, QEvent* event) {
    // A check box switched with the keyboard has no click to follow; its key release stands for it.
    if (obj == m_ui->mode_tree && event->type() == QEvent::KeyRelease && m_changed_item &&
        m_changed_item == m_ui->mode_tree->currentItem()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Only Space or Select confirms. The pending mark is cleared before acting, so the choice
        // is applied once.
        if (key == Qt::Key_Space || key == Qt::Key_Select) {
            QTreeWidgetItem* item = m_changed_item;
            m_changed_item = nullptr;
            applyTreeChoice(item, item->checkState(0));
        }
    }
    // The event is passed on in every case, so the tree still handles the key.
    return QDialog::eventFilter(obj, event);
}

void PinoutDlg::applyTreeChoice(QTreeWidgetItem* item, Qt::CheckState state) {
    try {
        if (state == Qt::Checked) {
            // The text is still red when the pin carried another function before this click.
            if (item->foreground(0).color() == kPartiallyCheckedColor) {
                const QString fun_name = item->parent() ? item->parent()->text(0) : QString();
                QString text = str("p_ck_ask");
                text.replace(QLatin1String("%s"), fun_name);
                QPointer<PinoutDlg> self(this);
                // `item` is a raw pointer that the tree's clear in setConfigModeView deletes.
                // Comparing build numbers keeps the callback from touching it after a rebuild.
                const int build = m_tree_build;
                MessageCall call;
                call.callback = [self, item, build](bool yes, const QVariantList&) {
                    if (!self || self->m_tree_build != build)
                        return; // the tree was rebuilt meanwhile
                    if (yes) {
                        self->setModeTreeItemStateView(item, check);
                        self->m_cfg_ctrl->setModeItemState(item, check);
                    } else {
                        const QSignalBlocker block(self->m_ui->mode_tree);
                        // A "no" puts the box back to PartiallyChecked and records that state, so
                        // the text stays red and a later check asks again.
                        item->setCheckState(0, Qt::PartiallyChecked);
                        self->setKnownState(item, Qt::PartiallyChecked);
                    }
                };
                m_services.main.setMessageBoxView(str("p_conflict"), text, 2, 2, QString(), call, this);
                // The model is left unchanged here; the callback decides once the question is
                // answered.
                return;
            }
            // The tree shows the new state before the control updates the model, whose refresh may
            // then set the states of other children.
            setModeTreeItemStateView(item, check);
            m_cfg_ctrl->setModeItemState(item, check);
        } else if (state == Qt::Unchecked) {
            setModeTreeItemStateView(item, Uncheck);
            m_cfg_ctrl->setModeItemState(item, Uncheck);
        }
    } catch (...) {
        // A failure leaves the selection as it was at that point.
    }
}

// ---- parameter list ----

void PinoutDlg::clearGpioParamListView() {
    m_ui->param_list->clear();
}

void PinoutDlg::addGpioParamToList(const QString& name, int pin, std::array<int, 2> mode, std::array<int, 2> pull) {
    auto* item = new QListWidgetItem(m_ui->param_list);
    auto* row = new GpioWidget(item, name, pin, true, mode, pull);
    m_ui->param_list->setItemWidget(item, row);
    connect(row, &GpioWidget::paramChanged, this,
            [this](const QString& n, int p, int m, int value) { m_cfg_ctrl->setGpioConfigParam(n, p, m, value); });
}

void PinoutDlg::addTimerGpioParamToList(const QString& name, int pin, std::array<int, 2> mode, int freq) {
    auto* item = new QListWidgetItem(m_ui->param_list);
    // A timer row gets pull {0,0} and its frequency and hides its pull box. Its edits reach
    // setTimerGpioConfigParam with the frequency as the fourth value.
    auto* row = new GpioWidget(item, name, pin, false, mode, {{0, 0}}, freq);
    m_ui->param_list->setItemWidget(item, row);
    connect(row, &GpioWidget::paramChanged, this,
            [this](const QString& n, int p, int m, int value) { m_cfg_ctrl->setTimerGpioConfigParam(n, p, m, value); });
}

// ---- keys and parts ----

void PinoutDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // the page is never closed by Esc
        return;
    }
    QDialog::keyPressEvent(event);
}

QListWidget* PinoutDlg::groupList() const {
    return m_ui->group_list;
}
QTreeWidget* PinoutDlg::modeTree() const {
    return m_ui->mode_tree;
}
QListWidget* PinoutDlg::paramList() const {
    return m_ui->param_list;
}
QLabel* PinoutDlg::configTitleLabel() const {
    return m_ui->cfg_title;
}
QLabel* PinoutDlg::modeTitleLabel() const {
    return m_ui->mode_title;
}
QLabel* PinoutDlg::paramTitleLabel() const {
    return m_ui->param_title;
}
QWidget* PinoutDlg::paintArea() const {
    // Once the paint control exists, its widget is the drawing area; before that, the widget from
    // the form is.
    if (m_paint_ctrl)
        return m_paint_ctrl->paint;
    return m_ui->paint_widget;
}
QBoxLayout* PinoutDlg::paintLayout() const {
    return m_ui->paint_layout;
}
