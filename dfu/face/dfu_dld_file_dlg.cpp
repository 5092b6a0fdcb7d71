/*
 * A modal dialog for adding a program image to a program set or editing one. The user picks its
 * flash address from two fixed entries or types it in hex; the address is kept inside the set's
 * area and rounded through FlashAddress. A .hex or .bin file is loaded on a worker, and the
 * image's bytes can be shown in a table that a worker fills chunk by chunk. Each new load or table
 * job stops the one before it, and results from a stopped job are dropped. m_addr_connected also
 * serves as a guard: the handlers ignore combo-box changes while the dialog writes the combo
 * itself.
 */
#include "dfu_dld_file_dlg.h"
#include "ui_dfu_dld_file.h"

#include "extended_combox.h"
#include "flash_address.h"
#include "fun.h"
#include "language_ctrl.h"
#include "log_sink.h"
#include "main_services.h"
#include "programs.h"
#include "res_ctrl.h"

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>

#include <chrono>

namespace {
constexpr qint64 kAddrA000 = 0xA000;
constexpr qint64 k43000 = 0x43000;
/// The pause before the table is redrawn, so that quick toggles or loads do not each fill it.
constexpr std::chrono::milliseconds kTablePause{100};

/// "%.X": upper-case hexadecimal without prefix or leading zeros.
QString addrText(qint64 addr) {
    // 0x43000 gives "43000".
    return QString::number(addr, 16).toUpper();
}

QString rowLabelText(qint64 addr) {
    // Zero-padded to six digits, so 0xA000 gives "00A000"; wider addresses keep all their digits.
    return QStringLiteral("%1").arg(addr, 6, 16, QLatin1Char('0')).toUpper();
}

QFont tableFont() {
    return QFont(QString::fromUtf8("新宋体"), 10);
}

/// Row `row` of `data` as the table keeps it: two upper-case hexadecimal digits per byte.
QByteArray rowCells(const QByteArray& data, int row, int columns) {
    const int begin = row * columns;
    // The last row may be short: with 16 columns and 20 bytes, row 1 covers bytes 16 to 19 and
    // gives 8 characters.
    const int end = std::min<int>(begin + columns, data.size());
    return QByteArray::fromRawData(data.constData() + begin, end - begin).toHex().toUpper();
}
} // namespace

/// The data table's rows: each row's cell texts kept as one Latin-1 string of two-digit pairs, so a
/// 1 MiB image costs a few megabytes, not a million table items. Row labels follow the image address.
class DownloadFileDlg::DataModel : public QAbstractTableModel {
public:
    explicit DataModel(QObject* parent) : QAbstractTableModel(parent) {}

    void reset(int rows, qint64 addr) {
        beginResetModel();
        // Every row starts empty until setRows fills it; empty rows show no cells.
        m_rows = QVector<QByteArray>(rows);
        m_addr = addr;
        endResetModel();
    }
    /// Rows `first`... take `cells` (two characters a cell).
    void setRows(int first, const QVector<QByteArray>& cells) {
        // A chunk that runs past the model is cut short: with 10 rows, first 8 and 4 cells, only
        // rows 8 and 9 are set. A negative or out-of-range first row changes nothing.
        const int last = std::min(first + cells.size(), m_rows.size()) - 1;
        if (first < 0 || last < first)
            return;
        for (int row = first; row <= last; ++row)
            m_rows[row] = cells[row - first];
        emit dataChanged(index(first, 0), index(last, kColumns - 1));
    }
    void setBaseAddress(qint64 addr) {
        if (addr == m_addr)
            return;
        m_addr = addr;
        // Skipped when there are no rows, since the section range 0..-1 would be empty.
        if (!m_rows.isEmpty())
            emit headerDataChanged(Qt::Vertical, 0, m_rows.size() - 1);
    }
    QString cell(int row, int column) const {
        // A column beyond a short row's string is empty: a row of 8 characters has no column 4,
        // which needs 10. data() shows such a cell as no value.
        if (row < 0 || row >= m_rows.size() || column < 0 || 2 * column + 2 > m_rows[row].size())
            return QString();
        return QString::fromLatin1(m_rows[row].mid(2 * column, 2));
    }
    // Row r is labelled base + kColumns·r, so it moves with setBaseAddress.
    QString label(int row) const { return rowLabelText(m_addr + qint64(kColumns) * row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_rows.size();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex& idx, int role) const override {
        if (!idx.isValid())
            return QVariant();
        if (role == Qt::DisplayRole) {
            const QString text = cell(idx.row(), idx.column());
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        switch (role) {
        case Qt::DisplayRole:
            // Column headers are the two-digit hex column index; column 10 shows "0A".
            return orientation == Qt::Horizontal ? QStringLiteral("%1").arg(section, 2, 16, QLatin1Char('0')).toUpper()
                                                 : label(section);
        case Qt::ForegroundRole:
            return orientation == Qt::Horizontal ? QColor(0, 0, 255) : QColor(255, 100, 0);
        case Qt::FontRole:
            return tableFont();
        default:
            return QVariant();
        }
    }

private:
    QVector<QByteArray> m_rows;
    qint64 m_addr = 0;
};

DownloadFileDlg::DownloadFileDlg(const FaceServices& services, Face& face, QWidget* parent)
    : QDialog(parent), m_services(services), m_face(face), m_ui(std::make_unique<Ui::DownloadFileDlg>()) {
    m_ui->setupUi(this);

    m_addr_cbx = new ExtendedComboBox(this, 12, m_ui->addr_cbx, m_ui->addr_layout);
    m_addr_cbx->setInsertPolicy(QComboBox::NoInsert);
    // Items 0 and 1 match kAddrA000 and k43000 in setAddrView and onEntryChosen; the third is the
    // custom entry.
    m_addr_cbx->addItems({QStringLiteral("A000"), QStringLiteral("43000"), QString::fromUtf8("自定义")});

    m_model = new DataModel(this);
    QTableView* table = m_ui->data_table;
    table->setModel(m_model);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setMinimumSectionSize(30);
    table->horizontalHeader()->setDefaultSectionSize(30);
    table->horizontalHeader()->setFont(tableFont());
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMinimumSectionSize(20);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->verticalHeader()->setFont(tableFont());
    table->setFont(tableFont());
}

DownloadFileDlg::~DownloadFileDlg() {
    // Stops the workers so no load or table step reaches a destroyed dialog.
    m_workers.shutdown();
}

void DownloadFileDlg::done(int result) {
    // Closing also stops the jobs and clears the busy flags, so a dialog shown again starts idle.
    m_workers.shutdown();
    m_loading = false;
    m_view_refreshing = false;
    QDialog::done(result);
}

QString DownloadFileDlg::str(const char* key) const {
    return m_services.language.str(key);
}

void DownloadFileDlg::requestBox(const QString& title, const QString& text, int mode, int icon, const QString& meg,
                                 std::function<void(bool, const QVariantList&)> callback, const QVariantList& extra) {
    m_services.main.setMessageBoxView(title, text, mode, icon, meg, MessageCall{std::move(callback), extra}, this);
}

void DownloadFileDlg::show(Programs* pgs, int index) {
    if (!pgs)
        return;
    m_pgs = pgs;
    setWindowModality(Qt::ApplicationModal);

    m_pg = Program();
    const Program* edited = index >= 0 ? pgs->getIndexProgram(index) : nullptr;
    // An index the set does not know switches to adding mode (-1).
    m_index = edited ? index : -1;
    // A new image goes to kAddrA000 in an empty set, otherwise to the set's next free address;
    // either is rounded up.
    qint64 addr = kAddrA000;
    if (edited) {
        m_pg.copy(edited);
        addr = edited->addr();
    } else if (pgs->getProgramNum() > 0) {
        addr = pgs->getNextProgramAddr();
    }
    m_addr = FlashAddress::roundUp(addr);
    m_pg.setParam(QStringLiteral("align"), QVariant::fromValue<qint64>(pgs->align()));

    reflashTexts();
    setAddrView(m_addr);
    onSizePathRefresh();
    // The connections are made on the first show only, so repeated shows do not call the handlers
    // twice.
    if (!m_addr_connected) {
        m_addr_connected = true;
        connect(m_addr_cbx, QOverload<int>::of(&QComboBox::activated), this, &DownloadFileDlg::onEntryChosen);
        // Both signals reach onEntryChosen; a second call is harmless because setAddress runs only
        // when the rounded address differs.
        connect(m_addr_cbx, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DownloadFileDlg::onEntryChosen);
        connect(m_addr_cbx, &QComboBox::editTextChanged, this, &DownloadFileDlg::onAddrTextChanged);
        connect(m_addr_cbx, &ExtendedComboBox::finished, this, &DownloadFileDlg::onAddrFinished);
        connect(m_ui->load_btn, &QPushButton::clicked, this, &DownloadFileDlg::onLoadClicked);
        connect(m_ui->view_ckb, &QCheckBox::toggled, this, &DownloadFileDlg::setDataView);
        connect(m_ui->ok_btn, &QPushButton::clicked, this, &DownloadFileDlg::onOk);
        connect(m_ui->cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    }
    QDialog::show();
}

void DownloadFileDlg::reflashTexts() {
    const bool editing = m_index >= 0;
    setWindowTitle(str(editing ? "edit_pg" : "add_pg"));
    setWindowIcon(m_services.res.getIcon(QString::fromLatin1(editing ? "efile" : "file")));
    m_ui->addr_label->setText(str("addr") + QStringLiteral(" 0x"));
    m_ui->view_ckb->setText(str("pg_data_view"));
    m_ui->load_btn->setText(str("load_pg"));
    m_ui->ok_btn->setText(str("ok"));
    m_ui->cancel_btn->setText(str("cancel"));
}

qint64 DownloadFileDlg::areaStart() const {
    return m_pgs ? m_pgs->addr() : 0;
}
qint64 DownloadFileDlg::areaEnd() const {
    return m_pgs ? m_pgs->addr() + m_pgs->size() : 0;
}
bool DownloadFileDlg::inArea(qint64 addr) const {
    // The area is half-open, [addr, addr + size); without a set it is empty and no address is
    // inside.
    return addr >= areaStart() && addr < areaEnd();
}

Program DownloadFileDlg::emptyImage() const {
    Program pg;
    // Alignment 1 when there is no set.
    pg.setParam(QStringLiteral("align"), QVariant::fromValue<qint64>(m_pgs ? m_pgs->align() : 1));
    return pg;
}

void DownloadFileDlg::setAddrView(qint64 addr) {
    const bool was = m_addr_connected;
    m_addr_connected = false; // the handlers ignore what we write here
    // Any address other than the two fixed ones shows the custom entry with its own hex text.
    const int idx = addr == kAddrA000 ? 0 : addr == k43000 ? 1 : kCustomEntry;
    m_addr_cbx->setCurrentIndex(idx);
    m_addr_cbx->setEditText(idx == kCustomEntry ? addrText(addr) : m_addr_cbx->itemText(idx));
    // The earlier value is restored rather than true, so the call from the first show() leaves the
    // handlers disconnected until the connections exist.
    m_addr_connected = was;
}

void DownloadFileDlg::setAddress(qint64 addr) {
    m_addr = addr;
    m_pg.setParam(QStringLiteral("addr"), QVariant::fromValue<qint64>(addr));
    // Row labels follow the address only while the table is shown; a later refresh resets the base
    // anyway.
    if (m_view)
        m_model->setBaseAddress(m_pg.addr());
}

void DownloadFileDlg::onEntryChosen(int index) {
    if (!m_addr_connected)
        return;
    if (index == kCustomEntry) {
        // Choosing the custom entry empties the edit for typing, with the handlers muted while it
        // is written.
        m_addr_connected = false;
        m_addr_cbx->setEditText(QString());
        m_addr_connected = true;
        return;
    }
    if (index != 0 && index != 1)
        return;
    const qint64 addr = index == 0 ? kAddrA000 : k43000;
    if (!inArea(addr))
        return; // the entry stays shown until the edit loses the focus
    // The rounded address must still be inside the area before it is taken.
    const qint64 rounded = FlashAddress::roundNearest(addr);
    if (inArea(rounded) && rounded != m_addr)
        setAddress(rounded);
}

void DownloadFileDlg::onAddrTextChanged(const QString& text) {
    if (!m_addr_connected || text.isEmpty())
        return;
    // A typed entry text counts as choosing that entry; the custom entry's text is no address.
    for (int i = 0; i < m_addr_cbx->count(); ++i)
        if (text == m_addr_cbx->itemText(i)) {
            if (i != kCustomEntry)
                onEntryChosen(i);
            return;
        }
    // No value means the text is rejected, and the keystroke is undone below.
    const auto typed = Function::getStrData(text, 8, 0, Program::kMaxAddress, true);
    m_addr_connected = false;
    if (!typed) {
        m_addr_cbx->setEditText(addrText(m_addr)); // undoes the keystroke
    } else if (inArea(*typed)) {
        const qint64 rounded = FlashAddress::roundNearest(*typed);
        if (inArea(rounded) && rounded != m_addr)
            setAddress(rounded);
    } else {
        // Out-of-area text is clamped to the nearer end: below the start gives the start, above
        // gives the last byte. Rounding that byte may land on areaEnd(), which is outside, so one
        // FlashAddress unit is taken off.
        qint64 addr = *typed < areaStart() ? areaStart() : areaEnd() - 1;
        addr = FlashAddress::roundNearest(addr);
        if (!inArea(addr))
            addr -= FlashAddress::kUnit;
        if (addr != m_addr)
            setAddress(addr);
        // The edit shows the clamped address in place of what was typed.
        m_addr_cbx->setEditText(addrText(m_addr));
    }
    m_addr_connected = true;
}

void DownloadFileDlg::onAddrFinished() {
    if (!m_addr_connected)
        return;
    const auto typed = Function::getStrData(m_addr_cbx->currentText(), 8, 0, Program::kMaxAddress, true);
    // When the edit is finished, text that does not parse to the current address is replaced by
    // that address's entry or hex text.
    if (!typed || *typed != m_addr)
        setAddrView(m_addr);
}

void DownloadFileDlg::onLoadClicked() {
    // The loading message shows until the file is chosen; a cancelled choice clears it.
    onMessage(0);
    QString dir;
    // Starts in the current image's folder, or in the set's program folder.
    if (!m_pg.name().isEmpty())
        dir = QFileInfo(m_pg.getAbsName()).absolutePath();
    else if (m_pgs)
        dir = m_pgs->getIndexProgramDir();
    const QString path =
        m_services.fun.getOpenFileName(QString(), {QStringLiteral("*.hex"), QStringLiteral("*.bin")}, dir, this);
    if (path.isEmpty()) {
        onMessage(2);
        return;
    }
    loadFile(path);
}

void DownloadFileDlg::loadFile(const QString& path) {
    m_load_job.requestStop(); // a later load supersedes an earlier one
    m_loading = true;
    onMessage(0);
    Program pg = emptyImage(); // the loader fills its own copy
    // The address is taken at click time; onLoadDone applies the dialog's address as it is when
    // the load ends.
    const qint64 addr = m_addr;
    m_load_job = work::runThen(
        m_workers, this,
        [path, addr, pg](const work::StopToken& token) mutable {
            Loaded out;
            out.path = path;
            out.token = token;
            out.hex = Program::extensionOf(path) == QLatin1String(".hex");
            // A load stopped before it starts returns without reading the file; the completion
            // step drops it because its token is stopped.
            if (token.stopRequested())
                return out;
            const Program::LoadResult r = pg.loadProgramFile(path, addr);
            out.ok = r.ok;
            out.file_addr = r.addr;
            if (out.ok && !pg.setParam(QStringLiteral("name"), path)) {
                // The file went away between reading and naming it: treat it as not loaded.
                pg.clear();
                out.ok = false;
            }
            out.pg = std::move(pg);
            return out;
        },
        [this](Loaded out) {
            // Stopped after it finished but before this ran: a later load has begun.
            if (!out.token.stopRequested())
                onLoadDone(out);
        });
}

bool DownloadFileDlg::isLoading() const {
    return m_loading;
}

void DownloadFileDlg::onLoadDone(const Loaded& loaded) {
    m_loading = false;
    // The message-box callbacks may run after the dialog is gone, so they reach it only through
    // this guarded pointer.
    QPointer<DownloadFileDlg> self(this);
    const QString& path = loaded.path;
    if (!loaded.ok) {
        // A failed load also drops the image loaded before it.
        m_pg = emptyImage();
        const QString text = path.toHtmlEscaped() + Function::getHtmlColorStr(str("load_pg_err"), palette::kFailure);
        requestBox(windowTitle(), text, 0, 3, QString(), [self](bool, const QVariantList&) {
            if (!self)
                return;
            self->refreshView();
            emit self->loadFinished(false);
        });
        return;
    }
    // The image starts at the dialog's address as it is now, even when it changed during the load.
    m_pg = loaded.pg;
    if (m_pg.addr() != m_addr)
        m_pg.setParam(QStringLiteral("addr"), QVariant::fromValue<qint64>(m_addr));
    // A .bin file carries no address, so it counts as loaded at the dialog's address.
    const qint64 file_addr = loaded.hex ? loaded.file_addr : m_addr;
    if (file_addr == m_addr) {
        refreshView();
        emit loadFinished(true);
        return;
    }
    const QString text = path.toHtmlEscaped() + QStringLiteral("<br>") + str("pg_addr") + QStringLiteral(": ") +
                         FlashAddress::hexText(file_addr);
    const QString meg = Function::getHtmlColorStr(str("addr_ch_ask"), palette::kWarning);
    // Offers to move the image to the file's own address; extra carries that address to the
    // callback. With the dialog at 0xA000 and a .hex file at 0x43000, yes moves it to 0x43000 and
    // the combo shows that entry.
    requestBox(windowTitle(), text, 2, 4, meg,
               [self](bool yes, const QVariantList& extra) {
                   if (!self)
                       return;
                   if (yes && !extra.isEmpty()) {
                       self->setAddress(extra.first().toLongLong());
                       self->setAddrView(self->m_addr);
                   }
                   self->refreshView();
                   emit self->loadFinished(true);
               },
               {QVariant::fromValue<qint64>(file_addr)});
}

void DownloadFileDlg::refreshView() {
    onSizePathRefresh();
    // With the table hidden the message is cleared here; otherwise the table refresh clears it
    // when it ends.
    if (m_view)
        startTableRefresh();
    else
        onMessage(2);
}

void DownloadFileDlg::onSizePathRefresh() {
    const qint64 size = m_pg.size();
    // 3000 bytes show as 0xBB8 and 3000/1024 KB with three decimals.
    const QString kb = size > 0 ? Function::getFloatText(double(size) / 1024.0, 3) : QStringLiteral("0");
    m_ui->size_label->setText(str("size") + QStringLiteral(": <b>0x") + QString::number(size, 16).toUpper() +
                              QStringLiteral("</b> - <b>") + kb + QStringLiteral("</b> KB "));
    m_ui->path_edit->setText(m_pg.getAbsName());
}

void DownloadFileDlg::onMessage(int step) {
    // Step 0 shows the loading text, 1 the viewing text, and any other step clears it.
    m_ui->msg_label->setText(step == 0 ? str("loading_pg") : step == 1 ? str("pg_d_viewing") : QString());
}

void DownloadFileDlg::setDataView(bool on) {
    if (m_ui->view_ckb->isChecked() != on) {
        m_ui->view_ckb->setChecked(on); // comes back here through toggled
        return;
    }
    m_view = on;
    // Turning the view off also refreshes, which empties the table.
    startTableRefresh();
}

bool DownloadFileDlg::waitForWorkers(int timeout_ms) {
    return m_workers.waitIdle(std::chrono::milliseconds(timeout_ms));
}

void DownloadFileDlg::startTableRefresh() {
    m_view_job.requestStop(); // a later refresh supersedes an earlier one
    m_view_refreshing = true;
    onMessage(1);
    // The bytes are copied now, so the worker formats a snapshot; with the view off there are no
    // bytes and the table is emptied.
    const QByteArray data = m_view ? m_pg.data() : QByteArray();
    // Rounds up, so kColumns + 1 bytes need two rows.
    const int rows = int((data.size() + kColumns - 1) / kColumns);
    const QPointer<QObject> target(this);
    // Every step checks the job's own token on arrival: a refresh stopped meanwhile leaves the table alone.
    m_view_job = m_workers.start([this, target, data, rows](const work::StopToken& token) {
        // If the job is stopped during the pause, quick repeated requests cost no table work.
        if (!token.waitFor(kTablePause))
            return;
        work::deliverTo(target, [this, token, rows] {
            if (!token.stopRequested())
                m_model->reset(rows, m_pg.addr());
        });
        // Rows are formatted on the worker in chunks of kRowsPerChunk and each chunk is delivered
        // on its own; the stop check between chunks ends a superseded job early.
        for (int first = 0; first < rows; first += kRowsPerChunk) {
            if (token.stopRequested())
                return;
            QVector<QByteArray> cells;
            const int end = std::min(first + kRowsPerChunk, rows);
            cells.reserve(end - first);
            for (int row = first; row < end; ++row)
                cells.append(rowCells(data, row, kColumns));
            work::deliverTo(target, [this, token, first, cells = std::move(cells)] {
                if (!token.stopRequested())
                    m_model->setRows(first, cells);
            });
        }
        work::deliverTo(target, [this, token] {
            // Only a job that was never stopped clears the busy flag and the message and emits
            // viewRefreshed.
            if (token.stopRequested())
                return;
            m_view_refreshing = false;
            onMessage(2);
            emit viewRefreshed();
        });
    });
}

void DownloadFileDlg::onOk() {
    if (!m_pgs)
        return;
    // The image's CRC is reset before it goes into the set.
    m_pg.resetProgramCrc();
    // In edit mode the image replaces the one at m_index; otherwise it is added.
    const Programs::ChangeResult r = m_index >= 0 ? m_pgs->replaceIndexProgram(m_index, m_pg) : m_pgs->addProgram(m_pg);
    if (r.ok) {
        m_face.setSaveProgramsToConfig();
        m_face.resetProgramsView();
        accept();
        return;
    }
    const bool overlap = r.kind == Programs::KindOverlap;
    QString text = Function::getHtmlColorStr(str(overlap ? "pg_overlap" : "out_of_scope"), palette::kFailure);
    // With KindNone the message names no address range.
    if (r.kind != Programs::KindNone)
        text += QStringLiteral("<br>") + str(overlap ? "overlap_area" : "out_range") + QStringLiteral(": ") +
                FlashAddress::hexText(r.first) + QStringLiteral(" ~ ") + FlashAddress::hexText(r.last);
    requestBox(QString(), text, 0, 3, QString(), nullptr);
}

QAbstractButton* DownloadFileDlg::okButton() const {
    return m_ui->ok_btn;
}
QAbstractButton* DownloadFileDlg::cancelButton() const {
    return m_ui->cancel_btn;
}
QAbstractButton* DownloadFileDlg::loadButton() const {
    return m_ui->load_btn;
}
QAbstractButton* DownloadFileDlg::viewCheck() const {
    return m_ui->view_ckb;
}
QTableView* DownloadFileDlg::dataTable() const {
    return m_ui->data_table;
}
QString DownloadFileDlg::sizeText() const {
    return m_ui->size_label->text();
}
QString DownloadFileDlg::pathText() const {
    return m_ui->path_edit->text();
}
QString DownloadFileDlg::messageText() const {
    return m_ui->msg_label->text();
}
int DownloadFileDlg::rowCount() const {
    return m_model->rowCount();
}
QString DownloadFileDlg::rowLabel(int row) const {
    return m_model->label(row);
}

QStringList DownloadFileDlg::rowTexts(int row) const {
    QStringList out;
    for (int c = 0; c < kColumns; ++c) {
        const QString t = m_model->cell(row, c);
        // Stops at the first empty cell, so a short last row gives fewer texts.
        if (t.isEmpty())
            break;
        out << t;
    }
    return out;
}
