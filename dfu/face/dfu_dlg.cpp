/*
 * The download page: it picks the device, the program area size and the download mode, lists the
 * program set, and starts or stops a download with one button. initConfig reads the settings that
 * initFaceView then shows; initFaceView's first call wires the controls and creates the log and
 * the controller, without which startDownload does nothing. The controller reports progress and
 * results through setProgressView and setResult, which may run off the user-interface thread;
 * queued signals carry them back, tagged with a run number so reports of an earlier run are
 * dropped. The page is also the Face of DownloadFileDlg, which saves and redraws the set through
 * it.
 */
#include "dfu_dlg.h"
#include "ui_dfu_widget.h"

#include "combo_items.h"
#include "combox.h"
#include "dfu_log_ctrl.h"
#include "face_config.h"
#include "language_ctrl.h"
#include "log_pane.h"
#include "log_sink.h"
#include "markup.h"
#include "programs.h"
#include "res_ctrl.h"
#include "splitter.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidgetItem>

#include <algorithm>

namespace {
/// "0x" and `digits` upper-case hexadecimal digits at least.
QString hexField(qint64 value, int digits) {
    // Pads with zeros to at least `digits` digits and never cuts a longer value: hexField(0x1A2B,
    // 6) gives "0x001A2B". Only the digits are upper-cased, so the prefix stays "0x".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// One entry per area index 0 to 2, in that order; initConfig keeps m_size within these three.
const char* const kAreaTexts[] = {"256K (Flash: 252K)", "512K (Flash: 508K)", "1M (Flash: 1020K)"};

// text is a language key read through str(), icon a resource name, and style a style-sheet
// fragment to which the border radius is appended.
struct ButtonLook {
    const char* text;
    const char* icon;
    const char* style;
};
/// By [busy][hover].
constexpr ButtonLook kButtonLooks[2][2] = {
    {{"start_pg", "start", "color: rgb(0, 0, 255);background-color: rgb(0, 200, 200);"},
     {"start_pg", "start", "color: rgb(0, 180, 0);background-color: rgb(0, 255, 255);"}},
    {{"dlding_pg", "run", "color: rgb(255, 100, 0);background-color: rgb(0, 200, 200);"},
     {"stop_pg", "run", "color: rgb(255, 255, 255);background-color: rgb(200, 0, 0);"}},
};
} // namespace

DfuDialog::DfuDialog(const FaceServices& services, Programs& pgs, QWidget* parent, QString lock_dir)
    : QDialog(parent), m_services(services), m_messages(services.main, services.language), m_pgs(pgs),
      m_ui(std::make_unique<Ui::DfuWidget>()), m_lock_dir(std::move(lock_dir)) {
    m_ui->setupUi(this);
    // Makes the dialog a plain child widget, so it is laid out as a page inside its parent instead
    // of opening as a window of its own.
    setWindowFlags(Qt::Widget);

    // The two panes of the form go into a splitter whose handle can fold either of them away.
    m_splitter = new Splitter(Qt::Vertical, this);
    m_splitter->setHandleWidth(8);
    m_splitter->addWidget(m_ui->top_pane);
    m_splitter->setNextAddClick(1);
    m_splitter->addWidget(m_ui->bottom_pane);
    m_splitter->setChildrenCollapsible(true);
    m_ui->main_layout->addWidget(m_splitter);
    // 120 would squeeze the program table to a row or two: the top pane starts at its preferred height.
    const int top = std::max(120, m_ui->top_pane->sizeHint().height());
    // With a 600-pixel page and a top pane that prefers 200, the sizes are {200, 400}; on a short
    // page the bottom pane still gets at least 120.
    m_splitter->setSizes({top, std::max(height() - top, 120)});

    // The device list is read again each time this box is clicked, through the connection made in
    // initFaceView.
    m_dev_cbx = new MyQComboBox(this, m_ui->dev_cbx, m_ui->dev_layout);

    QTableWidget* table = m_ui->pg_table;
    table->setColumnCount(ColCount);
    // Fixed 20-pixel rows: the user cannot resize them and every row has the same height.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMinimumSectionSize(20);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(false);
    // Row numbers say nothing the address column does not, and they cost the path column its width.
    table->verticalHeader()->setVisible(false);

    // Without WA_Hover the button gets no hover events, and the filter could not switch its look
    // between hover and rest.
    m_ui->start_btn->setAttribute(Qt::WA_Hover);
    m_ui->start_btn->installEventFilter(this);
    installEventFilter(this);
    setStartButtonView();
}

DfuDialog::~DfuDialog() {
    // The controller first: once it is gone no worker calls back into this face.
    m_ctrl.reset();
    m_log.reset();
}

QString DfuDialog::str(const char* key) const {
    return m_services.language.str(key);
}

const Texts& DfuDialog::texts() const {
    return m_services.language;
}

// Turns the set into the controller's list of images, as startDownload hands them over.
std::vector<DfuControl::Image> DfuDialog::downloadImages(const Programs& pgs) {
    return DfuControl::imagesOf(pgs);
}

qint64 DfuDialog::areaSize(int index) {
    return Programs::areaSize(index);
}

// Must run before initFaceView, which shows m_dev, m_size and m_mode.
void DfuDialog::initConfig() {
    const FaceConfig& cfg = m_services.cfg;
    m_dev = cfg.getText(QStringLiteral("dfu_dev"));
    m_size = cfg.getInt(QStringLiteral("dfu_size"));
    if (m_size < 0 || m_size > 2)
        m_size = 1; // any other index means the 512K area
    // The set itself is rebuilt from dfu_pgs by the start-up and configuration loads.
    m_mode = cfg.getInt(QStringLiteral("dfu_dld_mode")) == 0 ? 0 : 1;
}

// Each call looks for devices again and selects the stored area and mode without firing the change
// handlers, so nothing is written back to the settings. The first call also fills the area list
// and sets the column widths; m_view_ready makes the connections and the controller come into
// being only once.
void DfuDialog::initFaceView(bool first) {
    if (first) {
        setColumnsWidth(true);
        QStringList areas;
        for (const char* text : kAreaTexts)
            areas << QString::fromLatin1(text);
        setComboItemsSilently(m_ui->area_cbx, areas, m_size);
    }
    findDevices();
    setComboIndexSilently(m_ui->area_cbx, m_size);
    // The mode box is filled only by reflashView; before that it may be empty, and the index is
    // set only when the entry exists.
    if (m_ui->mode_cbx->count() > m_mode)
        setComboIndexSilently(m_ui->mode_cbx, m_mode);
    resetProgramsView();
    if (!first || m_view_ready)
        return;
    m_view_ready = true;
    connect(m_dev_cbx, &MyQComboBox::clicked, this, &DfuDialog::findDevices);
    connect(m_dev_cbx, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DfuDialog::onDeviceChosen);
    connect(m_ui->area_cbx, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DfuDialog::onAreaChosen);
    connect(m_ui->mode_cbx, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DfuDialog::onModeChosen);
    connect(m_ui->add_btn, &QPushButton::clicked, this, [this] { openProgramDialog(-1); });
    connect(m_ui->edit_btn, &QPushButton::clicked, this, &DfuDialog::onEditClicked);
    connect(m_ui->del_btn, &QPushButton::clicked, this, &DfuDialog::deleteProgram);
    // Queued, so onProgress and onResult run on the page's thread even when the controller emits
    // from a worker.
    connect(this, &DfuDialog::progressViewRequested, this, &DfuDialog::onProgress, Qt::QueuedConnection);
    connect(this, &DfuDialog::resultRequested, this, &DfuDialog::onResult, Qt::QueuedConnection);
    m_log = std::make_unique<dfu::LogControl>(*new LogPane(m_ui->log_view), m_services.language, m_clock);
    m_ctrl = std::make_unique<DfuControl>(
        *this, [clock = m_clock] { return clock.seconds(); }, m_lock_dir);
}

// From this call on, setStartButtonView writes translated texts. The mode box is refilled with the
// current mode kept selected.
void DfuDialog::reflashView() {
    m_texts_ready = true;
    m_ui->dev_group->setTitle(str("dfu_dev_set"));
    m_ui->dev_label->setText(str("dfu_dev"));
    m_ui->pg_group->setTitle(str("dfu_pg_set"));
    m_ui->area_label->setText(str("pg_area_size"));
    m_ui->note_label->setText(str("pg_note"));
    m_ui->add_btn->setText(str("add_pg"));
    m_ui->edit_btn->setText(str("edit_pg"));
    m_ui->del_btn->setText(str("del_pg"));
    m_ui->pg_table->setHorizontalHeaderLabels({str("addr"), str("size"), QStringLiteral("CRC"), str("path")});
    setComboItemsSilently(m_ui->mode_cbx, {str("dld"), str("dld_verify")}, m_mode);
    setStartButtonView();
    setStatus();
}

// ---- devices ----

void DfuDialog::findDevices() {
    // Keeps the remembered device when it is still listed. Otherwise it takes the first device
    // found, or an empty name when none is, and stores that choice in the settings.
    m_devices = m_find.findIdDeviceList(0, kProductId, -1);
    int selected = -1;
    for (int i = 0; i < static_cast<int>(m_devices.size()); ++i)
        if (m_devices[i].name == m_dev) {
            selected = i;
            break;
        }
    if (selected < 0) {
        selected = m_devices.empty() ? -1 : 0;
        m_dev = m_devices.empty() ? QString() : m_devices.front().name;
        m_services.cfg.setConfig(QStringLiteral("dfu_dev"), m_dev.toStdString());
    }
    QStringList names;
    for (const auto& d : m_devices)
        names << d.name;
    setComboItemsSilently(m_dev_cbx, names, selected);
}

// Ignores indices outside the list, such as the -1 an emptied box reports.
void DfuDialog::onDeviceChosen(int index) {
    if (index < 0 || index >= m_dev_cbx->count())
        return;
    m_dev = m_dev_cbx->itemText(index);
    m_services.cfg.setConfig(QStringLiteral("dfu_dev"), m_dev.toStdString());
}

// ---- program area, mode and the program set ----

void DfuDialog::onAreaChosen(int index) {
    // Choosing the area already in use changes nothing; a new area is stored, passed to the set as
    // its "size" parameter, and the table and the saved set are renewed.
    if (index < 0 || index == m_size)
        return;
    m_size = index;
    m_services.cfg.setConfig(QStringLiteral("dfu_size"), index);
    m_pgs.setParam(QStringLiteral("size"), QVariant::fromValue<qint64>(areaSize(index)));
    resetProgramsView();
    setSaveProgramsToConfig();
}

void DfuDialog::onModeChosen(int index) {
    if (index < 0 || index == m_mode)
        return;
    m_mode = index;
    m_services.cfg.setConfig(QStringLiteral("dfu_dld_mode"), index);
}

void DfuDialog::setSaveProgramsToConfig() {
    // Stores one [address, name] array per image, in the set's order.
    FaceConfig::json list = FaceConfig::json::array();
    for (const Program& pg : m_pgs.programs())
        list.push_back(FaceConfig::json::array({pg.addr(), pg.name().toStdString()}));
    m_services.cfg.setConfig(QStringLiteral("dfu_pgs"), list);
}

void DfuDialog::resetProgramsView() {
    QTableWidget* table = m_ui->pg_table;
    // Emptying the table first drops every old item, so no row keeps cells from an earlier set.
    table->setRowCount(0);
    const auto& pgs = m_pgs.programs();
    table->setRowCount(static_cast<int>(pgs.size()));
    const QFont tnr(QStringLiteral("Times New Roman"), 10);
    QFont tnr_bold = tnr;
    tnr_bold.setBold(true);
    QFont bold = table->font();
    bold.setBold(true);
    const auto put = [&](int row, int col, const QString& text, Qt::Alignment align, const QColor& color,
                         const QFont& font) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(int(align));
        item->setForeground(color);
        item->setFont(font);
        // Without ItemIsEditable the cells can be selected but not edited.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(row, col, item);
    };
    for (int row = 0; row < static_cast<int>(pgs.size()); ++row) {
        const Program& pg = pgs[row];
        put(row, ColAddr, hexField(pg.addr(), 6), Qt::AlignCenter, QColor(255, 100, 0), tnr_bold);
        put(row, ColSize, hexField(pg.size(), 6), Qt::AlignCenter, QColor(0, 0, 255), bold);
        put(row, ColCrc, hexField(pg.crc32(), 8), Qt::AlignCenter, QColor(0, 138, 184), bold);
        put(row, ColPath, pg.getAbsName(), Qt::AlignLeft | Qt::AlignVCenter, Qt::black, tnr);
    }
}

DownloadFileDlg* DfuDialog::openProgramDialog(int index) {
    // No dialog while a download runs; the caller gets nullptr. The dialog deletes itself when
    // closed, and index -1 makes it add a new image.
    if (m_busy)
        return nullptr;
    auto* dlg = new DownloadFileDlg(m_services, *this, this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show(&m_pgs, index);
    return dlg;
}

namespace {
/// The selected row of `table`, or its last row when none is selected.
int chosenRow(const QTableWidget* table, int count) {
    const auto rows = table->selectionModel() ? table->selectionModel()->selectedRows() : QModelIndexList();
    // With 3 images and nothing selected this gives 2, the last row; a selected row 5 is out of
    // range and also gives 2.
    return rows.isEmpty() || rows.first().row() >= count ? count - 1 : rows.first().row();
}
} // namespace

void DfuDialog::onEditClicked() {
    const int count = m_pgs.getProgramNum();
    if (count > 0)
        openProgramDialog(chosenRow(m_ui->pg_table, count));
}

// The table row and the image at the same index go together, so the two stay in step; refused
// while a download runs.
void DfuDialog::deleteProgram() {
    const int count = m_pgs.getProgramNum();
    if (count <= 0 || m_busy)
        return;
    const int row = chosenRow(m_ui->pg_table, count);
    m_ui->pg_table->removeRow(row);
    m_pgs.removeIndexProgram(row);
    setSaveProgramsToConfig();
}

void DfuDialog::setColumnsWidth(bool first) {
    QTableWidget* table = m_ui->pg_table;
    // Forty pixels are left for the frame and margins.
    int rest = width() - 40;
    // Once laid out, the table may be narrower than that (its frame and the layout margins): the columns
    // fill what it shows, so no scroll bar appears while they fit.
    if (table->isVisible())
        rest = std::min(rest, table->viewport()->width());
    // Every column before the path column gets 80 pixels on the first call and keeps its current
    // width after that. The path column takes what is left, but never less than 400: with 900
    // pixels to fill and three 80-pixel columns it gets 660.
    for (int col = 0; col < ColPath; ++col) {
        int w = first ? 80 : table->columnWidth(col);
        if (first && col == ColCrc) {
            // Eight bold digits do not fit 80 pixels in every font; an elided check value is useless.
            QFont bold = table->font();
            bold.setBold(true);
            w = std::max(w, QFontMetrics(bold).horizontalAdvance(QStringLiteral("0xDDDDDDDD")) + 12);
        }
        table->setColumnWidth(col, w);
        rest -= w;
    }
    table->setColumnWidth(ColPath, std::max(rest, 400));
    m_widths_set = true;
}

void DfuDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Before the first setColumnsWidth(true) from initFaceView no widths are set, so an early
    // resize leaves the columns alone.
    if (m_widths_set)
        setColumnsWidth(false);
}

void DfuDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A page sized while hidden did not know how wide its table would be.
    if (m_widths_set)
        setColumnsWidth(false);
}

// ---- start button, download ----

bool DfuDialog::eventFilter(QObject* obj, QEvent* event) {
    if (obj == m_ui->start_btn) {
        switch (event->type()) {
        case QEvent::HoverMove:
            if (!m_hover) {
                m_hover = true;
                setStartButtonView();
            }
            return true;
        case QEvent::HoverLeave:
            if (m_hover) {
                m_hover = false;
                setStartButtonView();
            }
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: // the second press of a double click
            if (m_busy)
                stopDownload();
            else
                startDownload();
            return true;
        default:
            break;
        }
    } else if (obj == this && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        return true; // the page never closes
    }
    return QDialog::eventFilter(obj, event);
}

void DfuDialog::setStartButtonView() {
    // The look is picked by [busy][hover], for example a busy button under the pointer shows
    // "stop_pg" on red.
    const ButtonLook& look = kButtonLooks[m_busy ? 1 : 0][m_hover ? 1 : 0];
    QPushButton* btn = m_ui->start_btn;
    if (m_texts_ready) // until the first text refresh the form's Chinese text stays
        btn->setText(str(look.text));
    btn->setIcon(m_services.res.getIcon(QString::fromLatin1(look.icon)));
    btn->setStyleSheet(QString::fromLatin1(look.style) + QStringLiteral("border-radius: 5px;"));
}

void DfuDialog::setControlsEnabled(bool on) {
    m_ui->dev_group->setEnabled(on);
    m_ui->pg_group->setEnabled(on);
    m_ui->mode_cbx->setEnabled(on);
}

void DfuDialog::setStatus() {
    if (m_busy)
        m_messages.status("busy", palette::kWarning);
    else
        m_messages.status("ready", palette::kSuccess);
}

void DfuDialog::refuseStart(const char* key, const QColor& color) {
    m_messages.box("start_pg", key, color, 3);
}

// The old run's output is cleared before any check, so a refused start also leaves an empty log, a
// zero bar and no result.
void DfuDialog::startDownload() {
    if (!m_ctrl)
        return;
    // A download stopped a moment ago may still be ending. From here on it reports nothing; what it has
    // queued already is dropped: its lines by the clear queued behind them, its progress and result by
    // their run number.
    m_ctrl->detachAll();
    ++m_run;
    m_log->clear();
    m_last_progress = 0;
    m_ui->progress_bar->setValue(0);
    m_ui->result_label->clear();

    if (m_pgs.getProgramNum() == 0) {
        refuseStart("no_load_pg", palette::kWarning);
        return;
    }
    // Any result other than 1 counts as files lost and refuses the start.
    const int checked = m_pgs.checkProgram();
    resetProgramsView();
    setSaveProgramsToConfig(); // images whose files are gone left the set
    if (checked != 1) {
        refuseStart("pg_file_lose", palette::kWarning);
        return;
    }
    if (m_dev.isEmpty()) {
        findDevices();
        if (m_dev.isEmpty()) {
            refuseStart("no_dev", palette::kFailure);
            return;
        }
    }

    m_busy = true;
    // The press came from the pointer on the button, so the busy look starts in its hover form.
    m_hover = true;
    setStartButtonView();
    setControlsEnabled(false);
    setStatus();
    HidFind::Entry device;
    for (const auto& d : m_devices)
        if (d.name == m_dev) {
            device = d;
            break;
        }
    // Kept for stopDownload, which refuses a stop until the minimum run time has passed.
    m_started = m_clock.seconds();
    m_ctrl->start(downloadImages(m_pgs), device, m_mode);
}

void DfuDialog::stopDownload() {
    // The nanosecond spares a stop pressed right at the limit from rounding.
    if (m_started < 0.0 || m_clock.seconds() - m_started < kMinRunMs / 1000.0 - 1e-9)
        return;
    m_busy = false;
    m_hover = true;
    setStartButtonView();
    if (m_ctrl)
        m_ctrl->stop();
    setControlsEnabled(true);
    setStatus();
}

void DfuDialog::setProgressView(qint64 total, qint64 position) {
    // Percent of the total: a total of 2000 at position 500 gives 25. A zero total or a negative
    // position gives 0.
    const int value = total > 0 && position >= 0 ? static_cast<int>(position * 100 / total) : 0;
    // Emits only when the percent changes, so the user-interface thread is not flooded with
    // repeated values.
    if (m_last_progress.exchange(value) != value)
        emit progressViewRequested(m_run.load(), value);
}

void DfuDialog::setResult(int result) {
    // Tagged with the current run, so onResult can tell it from a result of a run that has already
    // been superseded.
    emit resultRequested(m_run.load(), result);
}

void DfuDialog::onProgress(int run, int value) {
    // Progress of an earlier run is dropped.
    if (run == m_run.load())
        m_ui->progress_bar->setValue(value);
}

void DfuDialog::onResult(int run, int result) {
    if (run != m_run.load())
        return; // from a download before the last start
    // A stop leaves the face at once; when the stopped run's result comes after a new start, it is not
    // this run's: the running download has not been stopped, so it cannot end with 2.
    if (result == dfu::ResultStopped && m_busy)
        return;
    // Success and failure show a big colored word; any other result clears the label. In every
    // case the page turns idle after that.
    if (result == dfu::ResultFail)
        m_ui->result_label->setText(Markup::getHtmlStr(str("fail"), palette::kFailure, 5, true));
    else if (result == dfu::ResultSuccess)
        m_ui->result_label->setText(Markup::getHtmlStr(str("success"), palette::kSuccess, 5, true));
    else
        m_ui->result_label->clear();
    m_busy = false;
    m_hover = false;
    setStartButtonView();
    setControlsEnabled(true);
    setStatus();
}

// Widgets handed out for tests.
QComboBox* DfuDialog::areaBox() const {
    return m_ui->area_cbx;
}
QComboBox* DfuDialog::modeBox() const {
    return m_ui->mode_cbx;
}
QPushButton* DfuDialog::startButton() const {
    return m_ui->start_btn;
}
QPushButton* DfuDialog::addButton() const {
    return m_ui->add_btn;
}
QPushButton* DfuDialog::editButton() const {
    return m_ui->edit_btn;
}
QPushButton* DfuDialog::deleteButton() const {
    return m_ui->del_btn;
}
QTableWidget* DfuDialog::programTable() const {
    return m_ui->pg_table;
}
QLabel* DfuDialog::resultLabel() const {
    return m_ui->result_label;
}
QTextBrowser* DfuDialog::logView() const {
    return m_ui->log_view;
}
QProgressBar* DfuDialog::progressBar() const {
    return m_ui->progress_bar;
}
