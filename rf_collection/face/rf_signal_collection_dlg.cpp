/*
 * A page that opens a serial port, lets the user choose a channel range, a scan time, a history
 * count and a dBm range, starts and stops RSSI collections, and saves the chart as a PNG. It owns
 * the link and an RfRssiCollectionControl and acts as that controller's owner: worker calls
 * re-emit signals, which queued connections deliver to onScans and onEnd on the dialog's thread.
 * Each choice is kept in a member, written to the configuration under its scol_ key and passed to
 * the chart. initFaceView shows the values initFaceConfig read, and m_collection tags results so
 * that late ones from an earlier collection are dropped.
 */
#include "rf_signal_collection_dlg.h"
#include "ui_rf_signal_collection.h"

#include "atomic_file.h"
#include "combo_items.h"
#include "combox.h"
#include "extended_combox.h"
#include "face_config.h"
#include "fun.h"
#include "language_ctrl.h"
#include "log_sink.h"
#include "main_services.h"
#include "messages.h"
#include "res_ctrl.h"
#include "rf_rssi_collection_ctrl.h"
#include "rf_rssi_paint_widget.h"
#include "serial_pane.h"

#include <QBuffer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>

namespace {
// One item per channel, giving its frequency from 2402 in steps of 2: index 0 shows 2402 and index
// 3 shows 2408. The list index is the channel index that is stored and sent.
QStringList channelItems() {
    QStringList items;
    for (int i = 0; i < RfSignalCollectionDlg::CHANNEL_NUM; ++i)
        items << QString::number(2402 + 2 * i);
    return items;
}

// Index 0 is the default entry and index k shows k ms, so the combo index itself is the scan time
// passed to start().
QStringList scanTimeItems() {
    QStringList items{QStringLiteral("Default")};
    for (int k = 1; k <= RfSignalCollectionDlg::MAX_SCAM_TIMES; ++k)
        items << QString::number(k) + QStringLiteral(" ms");
    return items;
}

// The item at index i stands for i + 1.
QStringList countItems() {
    QStringList items;
    for (int n = 1; n <= RfSignalCollectionDlg::MAX_LAST_NUM; ++n)
        items << QString::number(n);
    return items;
}

// One item per dBm value from MIN_RSSI upward, so an item's index is its value minus MIN_RSSI.
QStringList rssiItems() {
    QStringList items;
    for (int v = RfSignalCollectionDlg::MIN_RSSI; v <= RfSignalCollectionDlg::MAX_RSSI; ++v)
        items << QString::number(v);
    return items;
}

/// Position of a stored value in a list of `count` choices starting at `first`; -1 when none matches.
int choice(int value, int first, int count) {
    // Value 5 with first 1 and count 10 gives 4; value 0 or 11 gives -1.
    return value >= first && value < first + count ? value - first : -1;
}
} // namespace

RfSignalCollectionDlg::RfSignalCollectionDlg(const FaceServices& services, SerialPortFind& find, QWidget* parent)
    : QDialog(parent), m_services(services), m_find(find), m_ui(std::make_unique<Ui::RfSignalCollection>()) {
    // Queued signals carrying these types cross from worker threads, and Qt can queue only
    // registered argument types.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<RfRssiCollectionEnd>("RfRssiCollectionEnd");
    m_ui->setupUi(this);
    // The dialog is shown as a plain widget inside the main window rather than as a top-level
    // window.
    setWindowFlags(Qt::Widget);
    Ui::RfSignalCollection& ui = *m_ui;

    m_chart = new RfRssiPaint(services.language, this, ui.chart_placeholder, ui.main_layout);
    m_serial_pane =
        new SerialPane(ui.serial_pane, SerialPane::choicesOf<SerialPortCtrl>(), SerialPane::portsOf(m_find),
                       {Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter, 0}, SerialPane::BaudRule::PutBack);
    m_sidx_cbx = new ExtendedComboBox(this, 12, ui.sidx_cbx, ui.cn_layout);
    m_eidx_cbx = new ExtendedComboBox(this, 12, ui.eidx_cbx, ui.cn_layout);
    m_scan_t_cbx = new ExtendedComboBox(this, 12, ui.scan_t_cbx, ui.st_layout);
    m_max_n_cbx = new ExtendedComboBox(this, 12, ui.max_n_cbx, ui.n_layout);
    m_min_rssi_cbx = new ExtendedComboBox(this, 12, ui.min_rssi_cbx, ui.db_layout);
    m_max_rssi_cbx = new ExtendedComboBox(this, 12, ui.max_rssi_cbx, ui.db_layout);
    for (ExtendedComboBox* box : {m_sidx_cbx, m_eidx_cbx, m_scan_t_cbx, m_max_n_cbx, m_min_rssi_cbx, m_max_rssi_cbx})
        box->setInsertPolicy(QComboBox::NoInsert);
    for (ExtendedComboBox* box : {m_sidx_cbx, m_eidx_cbx, m_scan_t_cbx, m_max_n_cbx, m_min_rssi_cbx, m_max_rssi_cbx}) {
        QFont f = box->font();
        f.setBold(true);
        box->setFont(f);
    }
    ui.start_btn->setEnabled(false);
    // This filter swallows Escape; see eventFilter.
    installEventFilter(this);
    // The controller is created last, after everything it can call back into. This dialog is its
    // owner and m_link is its link, and both outlive it because the destructor resets it first.
    m_ctrl = std::make_unique<RfRssiCollectionControl>(*this, m_link);
}

RfSignalCollectionDlg::~RfSignalCollectionDlg() {
    // The controller first: it stops and joins its workers, which use the link and call this face.
    m_ctrl.reset();
}

MyQComboBox* RfSignalCollectionDlg::portBox() const {
    return m_serial_pane->portBox();
}
ExtendedComboBox* RfSignalCollectionDlg::baudBox() const {
    return m_serial_pane->baudBox();
}
QComboBox* RfSignalCollectionDlg::parityBox() const {
    return m_serial_pane->parityBox();
}
QComboBox* RfSignalCollectionDlg::dataBitsBox() const {
    return m_serial_pane->dataBitsBox();
}
QComboBox* RfSignalCollectionDlg::stopBitsBox() const {
    return m_serial_pane->stopBitsBox();
}
QPushButton* RfSignalCollectionDlg::openButton() const {
    return m_ui->open_btn;
}
QPushButton* RfSignalCollectionDlg::startButton() const {
    return m_ui->start_btn;
}
QGroupBox* RfSignalCollectionDlg::portGroup() const {
    return m_ui->port_group;
}
QGroupBox* RfSignalCollectionDlg::channelGroup() const {
    return m_ui->cn_group;
}
QGroupBox* RfSignalCollectionDlg::scanTimeGroup() const {
    return m_ui->st_group;
}

// Writes one setting at once, converted by FaceConfig::json. Callers assign the member in the same
// expression, so the stored value and the member agree.
template <class T> void RfSignalCollectionDlg::store(const char* key, const T& value) {
    m_services.cfg.setConfig(QString::fromLatin1(key), FaceConfig::json(value));
}

// ---- life cycle ----

void RfSignalCollectionDlg::initFaceConfig() {
    // Only fills members; the widgets show these values once initFaceView runs. Out-of-range
    // values later select nothing.
    const FaceConfig& cfg = m_services.cfg;
    m_line.port = cfg.getText(QStringLiteral("scol_port"));
    m_line.baud = cfg.getInt(QStringLiteral("scol_baud"));
    m_line.parity = cfg.getInt(QStringLiteral("scol_parity"));
    m_line.dbit = cfg.getInt(QStringLiteral("scol_dbit"));
    m_line.stop = cfg.getNumber(QStringLiteral("scol_stop"));
    m_sidx = cfg.getInt(QStringLiteral("scol_cn_sidx"));
    m_eidx = cfg.getInt(QStringLiteral("scol_cn_eidx"));
    m_scan_t = cfg.getInt(QStringLiteral("scol_scan_t"));
    m_max_n = cfg.getInt(QStringLiteral("scol_max_n"));
    m_min_rssi = cfg.getInt(QStringLiteral("scol_min_rssi"));
    m_max_rssi = cfg.getInt(QStringLiteral("scol_max_rssi"));
}

void RfSignalCollectionDlg::initFaceView(bool first) {
    Ui::RfSignalCollection& ui = *m_ui;
    // The lists are filled once, and silently, so no handler stores a value while they are being
    // built; later calls only reselect.
    if (first && !m_view_ready) {
        setComboItemsSilently(m_sidx_cbx, channelItems(), -1);
        setComboItemsSilently(m_eidx_cbx, channelItems(), -1);
        setComboItemsSilently(m_scan_t_cbx, scanTimeItems(), -1);
        setComboItemsSilently(m_max_n_cbx, countItems(), -1);
        setComboItemsSilently(m_min_rssi_cbx, rssiItems(), -1);
        setComboItemsSilently(m_max_rssi_cbx, rssiItems(), -1);
    }
    // A reloaded configuration may name another port: select it even when the list is unchanged.
    m_serial_pane->setLine(m_line);
    m_serial_pane->refreshPorts(true);
    selectStoredChoices();
    // The chart is handed the stored dBm range, channel range and history count together.
    m_chart->initData({m_min_rssi, m_max_rssi, m_sidx, m_eidx, m_max_n});
    m_chart->update();
    // Connections are made only on the first call, so a handler never runs twice for one change.
    if (!first || m_view_ready)
        return;
    m_view_ready = true;
    const auto index_changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(m_serial_pane, &SerialPane::lineEdited, this, &RfSignalCollectionDlg::onLineEdited);
    connect(m_sidx_cbx, index_changed, this, &RfSignalCollectionDlg::onStartChosen);
    connect(m_eidx_cbx, index_changed, this, &RfSignalCollectionDlg::onEndChosen);
    connect(m_scan_t_cbx, index_changed, this, [this](int i) {
        // Index -1 and the current value are ignored, so a silent reselection or a repeated choice
        // writes nothing.
        if (i >= 0 && i != m_scan_t)
            store("scol_scan_t", m_scan_t = i);
    });
    connect(m_max_n_cbx, index_changed, this, [this](int i) {
        // Item i stands for i + 1 scans, so index 4 keeps 5. The chart's history limit follows at
        // once.
        if (i < 0 || i + 1 == m_max_n)
            return;
        store("scol_max_n", m_max_n = i + 1);
        m_chart->setMaxTempNum(m_max_n);
    });
    connect(m_min_rssi_cbx, index_changed, this, &RfSignalCollectionDlg::onMinChosen);
    connect(m_max_rssi_cbx, index_changed, this, &RfSignalCollectionDlg::onMaxChosen);
    connect(ui.open_btn, &QPushButton::clicked, this, &RfSignalCollectionDlg::onPortButton);
    connect(ui.start_btn, &QPushButton::clicked, this, &RfSignalCollectionDlg::onStartButton);
    connect(ui.save_btn, &QPushButton::clicked, this, &RfSignalCollectionDlg::savePicture);
    // Both signals are emitted on a collection worker; the queued connections run onScans and
    // onEnd on the dialog's thread.
    connect(this, &RfSignalCollectionDlg::collectionUpdated, this, &RfSignalCollectionDlg::onScans,
            Qt::QueuedConnection);
    connect(this, &RfSignalCollectionDlg::collectionReted, this, &RfSignalCollectionDlg::onEnd, Qt::QueuedConnection);
}

void RfSignalCollectionDlg::selectStoredChoices() {
    // Selection is silent so that the handlers do not store and clamp the stored values again.
    setComboIndexSilently(m_sidx_cbx, choice(m_sidx, 0, CHANNEL_NUM));
    setComboIndexSilently(m_eidx_cbx, choice(m_eidx, 0, CHANNEL_NUM));
    setComboIndexSilently(m_scan_t_cbx, choice(m_scan_t, 0, MAX_SCAM_TIMES + 1));
    setComboIndexSilently(m_max_n_cbx, choice(m_max_n, 1, MAX_LAST_NUM));
    setComboIndexSilently(m_min_rssi_cbx, choice(m_min_rssi, MIN_RSSI, MAX_RSSI - MIN_RSSI + 1));
    setComboIndexSilently(m_max_rssi_cbx, choice(m_max_rssi, MIN_RSSI, MAX_RSSI - MIN_RSSI + 1));
}

void RfSignalCollectionDlg::reflashView() {
    Ui::RfSignalCollection& ui = *m_ui;
    const Texts& t = texts();
    // Every caption is re-read from the current language table, and the button views and status
    // follow.
    ui.port_group->setTitle(t("sr_set"));
    m_serial_pane->setTexts(t);
    ui.collect_group->setTitle(t("collect_set"));
    ui.cn_group->setTitle(t("collect_cn") + QStringLiteral(" (MHz)"));
    ui.st_group->setTitle(t("signal_cn_st"));
    ui.n_group->setTitle(t("v_max_n"));
    ui.db_group->setTitle(t("v_db_range") + QStringLiteral(" (dbm)"));
    ui.fun_group->setTitle(t("fun"));
    ui.save_btn->setText(t("save_pic"));
    setOpenButtonView();
    setStartButtonView();
    m_chart->update();
    setStatus();
}

// ---- owner ----

const Texts& RfSignalCollectionDlg::texts() const {
    return m_services.language;
}

void RfSignalCollectionDlg::requestMessage(const MessageRequest& request) {
    // The window's service queues a box asked for from a worker.
    Messages(m_services.main, texts()).box(request);
}

// Runs on a worker thread and only emits, so the chart is touched only on the dialog's thread.
void RfSignalCollectionDlg::setCollectionUpdated(int collection, const QVector<int>& values) {
    emit collectionUpdated(collection, values);
}

void RfSignalCollectionDlg::setCollectionReted(const RfRssiCollectionEnd& end) {
    emit collectionReted(end);
}

void RfSignalCollectionDlg::onScans(int collection, const QVector<int>& values) {
    // Scans that arrive after a stop, or that belong to an earlier collection, are dropped:
    // m_collecting turns false at once on stop, and m_collection names only the latest start.
    if (m_collecting && collection == m_collection)
        m_chart->addOnceRssiDatas(values);
}

// The end of the latest collection is handled here. A failed port resets both the port and
// collection views; an unconfirmed start only returns the collection view to idle.
void RfSignalCollectionDlg::onEnd(const RfRssiCollectionEnd& end) {
    if (end.collection != m_collection)
        return; // an earlier collection, ended after the user moved on
    if (end.reason == RfRssiCollectionEnd::Reason::PortFailed) {
        // The port is gone: let go of it, so the user can plug the board in again and reopen.
        m_ctrl->closeLink();
        setCollectIdle();
        setPortClosed();
        return;
    }
    // After a confirmed start the face went idle when the user stopped.
    if (!end.started && m_collecting)
        setCollectIdle();
}

// ---- views ----

void RfSignalCollectionDlg::setOpenButtonView() {
    QPushButton* b = m_ui->open_btn;
    // The text and icon follow m_port_open, so this is called after each change of it.
    b->setText(texts().str(m_port_open ? "sr_close" : "sr_open"));
    b->setIcon(m_services.res.getIcon(QString::fromLatin1(m_port_open ? "run" : "start")));
}

void RfSignalCollectionDlg::setStartButtonView() {
    QPushButton* b = m_ui->start_btn;
    b->setText(texts().str(m_collecting ? "stop_collect" : "start_collect"));
    b->setIcon(m_services.res.getIcon(QString::fromLatin1(m_collecting ? "run" : "start")));
}

// The port state comes first: a closed port reads as not connected even while m_collecting is set.
void RfSignalCollectionDlg::setStatus() {
    const Messages messages(m_services.main, texts());
    if (!m_port_open)
        messages.status("dev_ncon", palette::kFailure);
    else if (m_collecting)
        messages.status("busy", palette::kWarning);
    else
        messages.status("ready", palette::kSuccess);
}

void RfSignalCollectionDlg::showError(const char* title_key, const char* text_key) {
    Messages(m_services.main, texts()).box(title_key, text_key, palette::kFailure, 3, 0, MessageCall(), this);
}

void RfSignalCollectionDlg::showPortRefused(const QString& name) {
    // Said in the status line as well as the box: no other port was opened in its place.
    const Messages messages(m_services.main, texts());
    messages.statusText(texts().str("sr_badname").arg(name), palette::kFailure);
    MessageRequest box;
    box.title = texts().str("sr_open");
    // The name is HTML-escaped only for the box, whose text is markup; the status line gets it as
    // plain text.
    box.text = Markup::getHtmlStr(texts().str("sr_badname").arg(name.toHtmlEscaped()), palette::kFailure, 4);
    box.mode = 0;
    box.icon = 3;
    messages.box(box, this);
}

// Shows the device node that access was denied to, escaped for the box's HTML text.
void RfSignalCollectionDlg::showAccessDenied(const QString& node) {
    MessageRequest box;
    box.title = texts().str("sr_open");
    box.text = Markup::getHtmlStr(texts().str("acc_serial").arg(node.toHtmlEscaped()), palette::kFailure, 4);
    box.mode = 0;
    box.icon = 3;
    Messages(m_services.main, texts()).box(box, this);
}

// ---- port ----

void RfSignalCollectionDlg::onLineEdited(const SerialLine& line) {
    // Each changed field is stored under its own key, compared with the previous line, and then
    // the whole line is kept. Unchanged fields write nothing.
    if (line.port != m_line.port)
        store("scol_port", line.port.toStdString());
    if (line.baud != m_line.baud)
        store("scol_baud", line.baud);
    if (line.parity != m_line.parity)
        store("scol_parity", line.parity);
    if (line.dbit != m_line.dbit)
        store("scol_dbit", line.dbit);
    if (line.stop != m_line.stop)
        store("scol_stop", line.stop);
    m_line = line;
}

void RfSignalCollectionDlg::onPortButton() {
    // Closing first stops a running collection. closeLink never blocks: a worker that still holds
    // the link closes it after its last exchange.
    if (m_port_open) {
        if (m_collecting)
            stopCollection();
        m_ctrl->closeLink();
        setPortClosed();
        return;
    }
    if (!m_serial_pane->hasPorts()) {
        showError("sr_open", "sr_no_sel");
        return;
    }
    // openLink may wait up to LINK_WAIT_MS for an ending worker. On failure the link's state picks
    // the message: a refused name, denied access, or a plain open failure.
    if (!m_ctrl->openLink(SerialPortParams::of(m_line))) {
        if (m_link.portRefused())
            showPortRefused(m_link.refusedPort());
        else if (m_link.openDenied())
            showAccessDenied(m_link.deviceNode());
        else
            showError("sr_open", "sr_openf");
        return;
    }
    m_port_open = true;
    // The port settings are locked while the port is open, and starting becomes possible only now.
    m_ui->port_group->setEnabled(false);
    m_ui->start_btn->setEnabled(true);
    setOpenButtonView();
    setStartButtonView();
    setStatus();
}

// Start is disabled too, so no collection can begin on a closed port.
void RfSignalCollectionDlg::setPortClosed() {
    m_port_open = false;
    m_ui->port_group->setEnabled(true);
    m_ui->start_btn->setEnabled(false);
    setOpenButtonView();
    setStartButtonView();
    setStatus();
}

// ---- collection ----

void RfSignalCollectionDlg::onStartButton() {
    // The same button starts and stops.
    if (m_collecting) {
        stopCollection();
        return;
    }
    if (!m_port_open)
        return;
    // Results reach this thread queued, so they are handled only after this method returns, by
    // which time m_collection holds the new number. The channel and scan-time groups stay locked
    // until the face goes idle.
    m_chart->setStart();
    m_collecting = true;
    setStartButtonView();
    m_ui->cn_group->setEnabled(false);
    m_ui->st_group->setEnabled(false);
    setStatus();
    m_collection = m_ctrl->start(m_sidx, m_eidx, m_scan_t);
}

void RfSignalCollectionDlg::stopCollection() {
    // stop() waits up to STOP_WAIT. The face goes idle whatever it returns, and a later end then
    // changes nothing unless the port failed.
    m_ctrl->stop();
    setCollectIdle();
}

void RfSignalCollectionDlg::setCollectIdle() {
    m_collecting = false;
    setStartButtonView();
    m_ui->cn_group->setEnabled(true);
    m_ui->st_group->setEnabled(true);
    setStatus();
}

void RfSignalCollectionDlg::onStartChosen(int index) {
    if (index < 0)
        return;
    // The start may not pass the end. With end 10, choosing 15 gives 10 and the box is reset
    // silently, so start equal to end is the narrowest range.
    if (index >= m_eidx) {
        index = m_eidx;
        setComboIndexSilently(m_sidx_cbx, index);
    }
    if (index == m_sidx)
        return;
    store("scol_cn_sidx", m_sidx = index);
    m_chart->setCnSidx(m_sidx);
}

void RfSignalCollectionDlg::onEndChosen(int index) {
    if (index < 0)
        return;
    // The end may not fall before the start. An end at or before the start becomes the start.
    if (index <= m_sidx) {
        index = m_sidx;
        setComboIndexSilently(m_eidx_cbx, index);
    }
    if (index == m_eidx)
        return;
    store("scol_cn_eidx", m_eidx = index);
    m_chart->setCnEidx(m_eidx);
}

void RfSignalCollectionDlg::onMinChosen(int index) {
    if (index < 0)
        return;
    // An item's index maps to dBm as MIN_RSSI + index. A minimum at or above the maximum is pulled
    // down to equal it, and the box is reselected.
    int value = MIN_RSSI + index;
    if (value >= m_max_rssi) {
        value = m_max_rssi;
        setComboIndexSilently(m_min_rssi_cbx, choice(value, MIN_RSSI, MAX_RSSI - MIN_RSSI + 1));
    }
    if (value == m_min_rssi)
        return;
    store("scol_min_rssi", m_min_rssi = value);
    m_chart->setMinRssi(m_min_rssi);
}

void RfSignalCollectionDlg::onMaxChosen(int index) {
    if (index < 0)
        return;
    // Same rule as onMinChosen: a maximum at or below the minimum is raised to equal it.
    int value = MIN_RSSI + index;
    if (value <= m_min_rssi) {
        value = m_min_rssi;
        setComboIndexSilently(m_max_rssi_cbx, choice(value, MIN_RSSI, MAX_RSSI - MIN_RSSI + 1));
    }
    if (value == m_max_rssi)
        return;
    store("scol_max_rssi", m_max_rssi = value);
    m_chart->setMaxRssi(m_max_rssi);
}

// ---- picture ----

void RfSignalCollectionDlg::savePicture() {
    const Texts& t = texts();
    QString path = m_services.fun.getSaveFileName(t("save_pic"), {QStringLiteral("*.png")}, m_pic_dir,
                                                  QStringLiteral("rf_signal_collection_pictrue"), this);
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // The folder is kept in m_pic_dir for the next save dialog.
    m_pic_dir = info.absolutePath();
    // The suffix check ignores case, so chart.PNG is kept as it is and chart becomes chart.png.
    if (info.suffix().toLower() != QStringLiteral("png"))
        path += QStringLiteral(".png");
    // The picture is encoded into memory first, so a failed encoding writes no file at all.
    QByteArray png;
    QBuffer buffer(&png);
    const bool encoded = buffer.open(QIODevice::WriteOnly) && m_chart->getPicture().save(&buffer, "PNG");
    if (!encoded || !atomic_file::write(path, png)) {
        showError("save_pic", "save_fail");
        return;
    }
    MessageCall call;
    // The callback captures a pointer to the file service and a copy of the path, not this. If the
    // user accepts, the saved file is opened.
    call.callback = [fun = &m_services.fun, path](bool accepted, const QVariantList&) {
        if (accepted)
            fun->openAndRun(path);
    };
    m_services.main.setMessageBoxView(t("save_pic"), Markup::getHtmlStr(t("save_success"), palette::kSuccess, 4), 0, 0,
                                      Markup::getHtmlStr(t("open_run_ask"), palette::kWarning, 4), call, this);
}

bool RfSignalCollectionDlg::eventFilter(QObject* obj, QEvent* event) {
    // Escape would close the page, which lives inside the main window.
    if (obj == this && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return QDialog::eventFilter(obj, event);
}
