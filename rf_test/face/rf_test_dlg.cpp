/*
 * Hosts the RF test page and serves as the RfTestOwner for the serial and USB transports and the
 * TestControl. Each user edit is stored through the settings. showSettings copies the settings
 * back into the widgets with m_showing set, so the guarded change handlers do not write them
 * again. Worker threads reach the page by emitting signals that are queued to the user-interface
 * thread. The open state, the run state (m_started, m_sweeping, m_started_mode) and the current
 * tabs drive updateEnabling, which locks what an open link or a running test must not change.
 */
#include "rf_test_dlg.h"
#include "ui_rf_test_widget.h"

#include "atomic_file.h"
#include "combo_items.h"
#include "combox.h"
#include "extended_combox.h"
#include "face_config.h"
#include "fun.h"
#include "hci_channel_command.h"
#include "hci_le_rx_v2.h"
#include "hci_le_tx_v2.h"
#include "hci_tx_power.h"
#include "language_ctrl.h"
#include "log_pane.h"
#include "main_services.h"
#include "res_ctrl.h"
#include "rf_sweep_results.h"
#include "rf_test_ctrl.h"
#include "rf_test_log_ctrl.h"
#include "rf_test_serial_ctrl.h"
#include "rf_test_usb_ctrl.h"
#include "serial_pane.h"
#include "splitter.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabBar>

#include <chrono>

namespace {

// Four uppercase hex digits, zero padded: 10 gives 000A, and 0x1a2b gives 1A2B.
QString hexText(int value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

/// Strict whole number of at most `tlen` decimal digits inside [min_v, max_v].
std::optional<qint64> decimal(const QString& text, int tlen, qint64 min_v, qint64 max_v) {
    return Function::getStrData(text, tlen, min_v, max_v, false);
}

/// The trimmed typed text, cut from its end until `read` takes it (a refused keystroke is taken back, the edit
/// shows the rest); the value read, or nothing for an empty field or nothing left.
template <typename Read> std::optional<qint64> takeBack(QLineEdit* edit, const QString& typed, Read read) {
    const QString trimmed = typed.trimmed();
    QString text = trimmed;
    std::optional<qint64> value;
    // Example: with a limit of 65535, typed 70000 is refused, 7000 is taken, and the edit shows
    // 7000. A text refused at every length leaves the edit empty and returns no value, so nothing
    // is stored.
    while (!text.isEmpty() && !(value = read(text)))
        text.chop(1);
    if (text != trimmed)
        edit->setText(text);
    return value;
}

} // namespace

RfTestDlg::RfTestDlg(const FaceServices& services, SerialPortFind& ports, QWidget* parent)
    : QDialog(parent), m_services(services), m_port_find(ports), m_messages(services.main, services.language),
      m_settings(services.cfg), m_ui(std::make_unique<Ui::RfTestWidget>()) {
    m_ui->setupUi(this);
    // Shown as an embedded widget rather than a separate window.
    setWindowFlags(Qt::Widget);

    m_test_pane = new LogPane(m_ui->test_log_view);
    m_tran_pane = new LogPane(m_ui->tran_log_view);
    // The log control, both transports and TestControl take the page as their owner, so they are
    // made after setupUi and the log panes. TestControl gets both transports and the log control.
    m_log = std::make_unique<rf_test::LogControl>(*m_test_pane, *m_tran_pane, m_services.language);
    m_serial_ctrl = std::make_unique<SerialControl>(*this);
    m_usb_ctrl = std::make_unique<UsbControl>(*this);
    m_ctrl = std::make_unique<TestControl>(*this, *m_serial_ctrl, *m_usb_ctrl, *m_log);

    // Worker calls arrive here, in order, on the user-interface thread.
    connect(this, &RfTestDlg::devVersionRequested, this, &RfTestDlg::onDevInfo, Qt::QueuedConnection);
    connect(this, &RfTestDlg::usbDeviceRequested, this, &RfTestDlg::onUsbDevice, Qt::QueuedConnection);
    connect(this, &RfTestDlg::stopTestRequested, this, &RfTestDlg::leaveStarted, Qt::QueuedConnection);
    // Registered so these types can be carried through the queued connections.
    qRegisterMetaType<RfSweepRequest::Channel>();
    qRegisterMetaType<RfTestOwner::SweepEnd>();
    connect(
        this, &RfTestDlg::sweepChannelRequested, this,
        [this](const RfSweepRequest::Channel& c) { m_sweep_results->addChannel(c); }, Qt::QueuedConnection);
    connect(this, &RfTestDlg::sweepEndedRequested, this, &RfTestDlg::onSweepEnded, Qt::QueuedConnection);

    // The main window goes before its pages; workers that still talk to it must end first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_ctrl->shutdown(); });

    buildView();
}

RfTestDlg::~RfTestDlg() {
    // Workers call back into this face until they have ended; then the links may go.
    m_ctrl->shutdown();
    m_usb_dev.close();
    m_serial_dev.close();
}

void RfTestDlg::initFaceConfig() {
    m_settings.load();
    // A configuration loaded while a link is open (or a test runs) cannot move the page to another link
    // (or mode) under the running transport: the shown one stays, and the store says so again.
    if (m_open)
        store("intf", m_set_tab);
    if (m_started)
        store("tmode", m_mode_tab);
}

// ---- building the page ----

MyQComboBox* RfTestDlg::portBox() const {
    return m_serial_pane->portBox();
}

ExtendedComboBox* RfTestDlg::baudBox() const {
    return m_serial_pane->baudBox();
}

void RfTestDlg::buildView() {
    Ui::RfTestWidget& ui = *m_ui;

    // The two panes of the form go into a splitter whose handle folds either of them away.
    m_splitter = new Splitter(Qt::Horizontal, this);
    m_splitter->setHandleWidth(8);
    m_splitter->addWidget(ui.left_pane);
    m_splitter->setNextAddClick(1);
    m_splitter->addWidget(ui.right_pane);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    ui.main_layout->addWidget(m_splitter);
    // The left pane starts at 200 pixels and the right pane takes the rest, at least 1.
    m_splitter->setSizes({200, qMax(1, width() - 200)});

    // The face's own baud rule: a refused keystroke is taken back, the rest stays shown.
    m_serial_pane =
        new SerialPane(ui.serial_pane, SerialPane::choicesOf<SerialPortCtrl>(), SerialPane::portsOf(m_port_find),
                       {Qt::AlignLeft | Qt::AlignVCenter, 8}, SerialPane::BaudRule::TakeBack);
    m_intf_cbx = new MyQComboBox(this, ui.intf_cbx, ui.usb_layout);
    m_dev_cbx = new MyQComboBox(this, ui.dev_cbx, ui.usb_layout);
    m_tx_freq_cbx = new ExtendedComboBox(this, 12, ui.tx_freq_cbx, ui.tx_layout);
    m_tx_dlen_cbx = new ExtendedComboBox(this, 12, ui.tx_dlen_cbx, ui.tx_layout);
    m_tx_pow_cbx = new ExtendedComboBox(this, 12, ui.tx_pow_cbx, ui.tx_layout);
    m_rx_freq_cbx = new ExtendedComboBox(this, 12, ui.rx_freq_cbx, ui.rx_layout);
    m_c_freq_cbx = new ExtendedComboBox(this, 12, ui.c_freq_cbx, ui.carrier_layout);
    m_c_pow_cbx = new ExtendedComboBox(this, 12, ui.c_pow_cbx, ui.carrier_layout);

    const QString tab_style = m_services.fun.getMyTabWidgetContent();
    for (QTabWidget* tabs : {ui.set_tab, ui.mode_tab, ui.log_tab}) {
        tabs->setStyleSheet(tab_style);
        // A style sheet cuts the font inheritance of the widgets under it; give them the page's font again.
        for (QWidget* w : tabs->findChildren<QWidget*>())
            if (!w->testAttribute(Qt::WA_SetFont))
                w->setFont(font());
    }

    for (ExtendedComboBox* box : {m_tx_freq_cbx, m_tx_dlen_cbx, m_tx_pow_cbx, m_rx_freq_cbx, m_c_freq_cbx, m_c_pow_cbx})
        box->setInsertPolicy(QComboBox::NoInsert);
    // Index 0, "All", stands for interface -1; index i is interface i - 1. The store handler and
    // showSettings convert the same way.
    m_intf_cbx->addItems({QStringLiteral("All"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                          QStringLiteral("3"), QStringLiteral("4")});
    // Index i of each frequency box is kMinFreq + 2*i MHz; the handlers and showSettings convert
    // both ways.
    for (ExtendedComboBox* box : {m_tx_freq_cbx, m_rx_freq_cbx, m_c_freq_cbx})
        box->addItems(HciChannelCommand::channel_items);
    m_tx_dlen_cbx->addItems(HciLeTxV2::data_len_items);
    ui.tx_payload_cbx->addItems(HciLeTxV2::payload_items);
    ui.tx_phy_cbx->addItems(HciLeTxV2::phy_items);
    m_tx_pow_cbx->addItems(HciTxPower::power_items);
    m_c_pow_cbx->addItems(HciTxPower::power_items);
    ui.rx_phy_cbx->addItems(HciLeRxV2::phy_items);
    ui.rx_modi_cbx->addItems(HciLeRxV2::modu_items);

    // Five characters, the same digit limit that the tx_pack and tx_times parsers use.
    ui.tx_pack_edit->setMaxLength(5);
    ui.tx_pack_edit->setMaximumWidth(80);
    ui.tx_times_edit->setMaxLength(5);
    ui.open_btn->setMinimumWidth(140);
    ui.start_btn->setMinimumWidth(140);
    // Reading received packets is enabled by updateEnabling only while a receiver test runs.
    ui.rd_rx_btn->setEnabled(false);

    for (QPlainTextEdit* view : {ui.test_log_view, ui.tran_log_view}) {
        view->setReadOnly(true);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->setUndoRedoEnabled(false);
    }
    buildSweepView();
}

void RfTestDlg::buildSweepView() {
    Ui::RfTestWidget& ui = *m_ui;
    m_sweep_box = new QGroupBox(ui.left_pane);
    m_sweep_box->setCheckable(true);
    auto* grid = new QGridLayout(m_sweep_box);
    m_sw_from = new QComboBox(m_sweep_box);
    m_sw_to = new QComboBox(m_sweep_box);
    m_sw_step = new QComboBox(m_sweep_box);
    for (QComboBox* box : {m_sw_from, m_sw_to})
        box->addItems(HciChannelCommand::channel_items);
    // Steps of 2 MHz up to the whole band width; index i stands for 2*(i+1) MHz.
    for (int mhz = 2; mhz <= HciChannelCommand::kMaxFreq - HciChannelCommand::kMinFreq; mhz += 2)
        m_sw_step->addItem(QStringLiteral("%1 MHz").arg(mhz));
    m_sw_dwell = new QLineEdit(m_sweep_box);
    m_sw_expected = new QLineEdit(m_sweep_box);
    m_sw_per_max = new QLineEdit(m_sweep_box);
    m_sw_rssi_min = new QLineEdit(m_sweep_box);
    // Labels and fields share this row order. reflashFaceView's sweep_keys depend on it, and so
    // does updateEnabling, which treats rows 4 to 6 (expected, PER limit, RSSI limit) as
    // receiver-only.
    const std::vector<QWidget*> fields{m_sw_from,     m_sw_to,      m_sw_step,    m_sw_dwell,
                                       m_sw_expected, m_sw_per_max, m_sw_rssi_min};
    for (size_t i = 0; i < fields.size(); ++i) {
        auto* label = new QLabel(m_sweep_box);
        m_sw_labels.push_back(label);
        grid->addWidget(label, static_cast<int>(i), 0);
        grid->addWidget(fields[i], static_cast<int>(i), 1);
    }
    // Placed just below the mode tabs in the left pane.
    ui.left_layout->insertWidget(ui.left_layout->indexOf(ui.mode_tab) + 1, m_sweep_box);
    for (QWidget* w : m_sweep_box->findChildren<QWidget*>())
        w->setFont(font());
    m_sweep_box->setFont(font());

    m_sweep_results = new RfSweepResults(m_services.language, ui.log_tab);
    // The new tab's index is kept for retranslating and for switching to it when a sweep starts.
    m_sweep_tab = ui.log_tab->addTab(m_sweep_results, QString());
    for (QWidget* w : m_sweep_results->findChildren<QWidget*>())
        if (!w->testAttribute(Qt::WA_SetFont))
            w->setFont(font());
}

void RfTestDlg::connectSweepView() {
    const auto index_changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    // As in connectView, settings the page is showing itself are not stored back.
    connect(m_sweep_box, &QGroupBox::toggled, this, [this](bool on) {
        if (!m_showing)
            store("sweep", on);
    });
    connect(m_sw_from, index_changed, this, [this](int i) {
        if (!m_showing && i >= 0)
            store("sw_from", HciChannelCommand::kMinFreq + 2 * i);
    });
    connect(m_sw_to, index_changed, this, [this](int i) {
        if (!m_showing && i >= 0)
            store("sw_to", HciChannelCommand::kMinFreq + 2 * i);
    });
    connect(m_sw_step, index_changed, this, [this](int i) {
        if (!m_showing && i >= 0)
            store("sw_step", 2 * (i + 1));
    });
    // A number is kept when editing ends within its range; anything else shows the stored value again.
    const auto number = [this](QLineEdit* edit, const char* key, double low, double high, bool whole) {
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, key, low, high, whole] {
            bool ok = false;
            const double v = edit->text().trimmed().toDouble(&ok);
            // Dwell must be above zero and the expected count a whole number, so 12.5 for expected
            // is refused. Either way the fields are then redrawn from the settings, which reverts
            // a refused text.
            if (ok && v >= low && v <= high && (!whole || v == std::floor(v)) &&
                !(key == QLatin1String("sw_dwell") && v <= 0))
                store(key, whole ? QVariant(static_cast<int>(v)) : QVariant(v));
            showSweepSettings();
        });
    };
    // The dwell limit is one week in seconds.
    number(m_sw_dwell, "sw_dwell", 0, 7 * 24 * 3600.0, false);
    number(m_sw_expected, "sw_expected", 0, 0x7FFFFFFF, true);
    number(m_sw_per_max, "sw_per_max", 0, 100, false);
    number(m_sw_rssi_min, "sw_rssi_min", -127, 20, false);
    connect(m_sweep_results, &RfSweepResults::exportRequested, this, &RfTestDlg::exportSweep);
}

void RfTestDlg::showSweepSettings() {
    // The flag is restored rather than cleared, because showSettings calls this while it already
    // has m_showing set.
    const bool was = m_showing;
    m_showing = true;
    const RfTestParams p = m_settings.snapshot();
    // An unknown frequency gives a negative channel and is shown as channel 0.
    const auto channel = [](int mhz) { return qMax(0, HciChannelCommand::getFreqChannel(mhz)); };
    m_sweep_box->setChecked(p.sweep);
    m_sw_from->setCurrentIndex(channel(p.sw_from));
    m_sw_to->setCurrentIndex(channel(p.sw_to));
    // An sw_step of 6 MHz gives index 2; values off the list clamp to the first or last step.
    m_sw_step->setCurrentIndex(qBound(0, p.sw_step / 2 - 1, m_sw_step->count() - 1));
    m_sw_dwell->setText(QString::number(p.sw_dwell));
    m_sw_expected->setText(QString::number(p.sw_expected));
    m_sw_per_max->setText(QString::number(p.sw_per_max));
    m_sw_rssi_min->setText(QString::number(p.sw_rssi_min));
    m_showing = was;
}

RfSweepRequest RfTestDlg::sweepRequest() const {
    const RfTestParams p = m_settings.snapshot();
    RfSweepRequest s;
    // tmode 1 is receiver, 0 is transmitter, and anything else is carrier.
    s.test.mode = p.tmode == 1 ? RfTestRequest::Rx : p.tmode == 0 ? RfTestRequest::Tx : RfTestRequest::Carrier;
    s.test.seconds = p.sw_dwell;
    if (p.tmode == 1) {
        // An expected count of 0 means no PER check: neither the count nor the PER limit goes into
        // the request.
        if (p.sw_expected > 0) {
            s.test.expected = p.sw_expected;
            s.test.per_max = p.sw_per_max;
        }
        // The RSSI byte says nothing below -127 dBm: that limit is none.
        if (p.sw_rssi_min > -127)
            s.test.rssi_min = p.sw_rssi_min;
        if (p.rx_rssi)
            s.test.rssi = true;
    }
    s.from = p.sw_from;
    s.to = p.sw_to;
    s.step = p.sw_step;
    return s;
}

void RfTestDlg::setSweepChannel(const RfSweepRequest::Channel& channel) {
    // Called from worker threads; the queued connection adds the channel on the user-interface
    // thread.
    emit sweepChannelRequested(channel);
}

void RfTestDlg::setSweepEnded(const SweepEnd& end) {
    // Queued like setSweepChannel, so onSweepEnded runs after every channel emitted before it.
    emit sweepEndedRequested(end);
}

void RfTestDlg::onSweepEnded(const RfTestOwner::SweepEnd& end) {
    // Counts passes, failures and channels not run among the channels shown, judged by a request
    // built from the current settings.
    const RfSweepRequest::Summary s = sweepRequest().summarize(m_sweep_results->channels());
    m_sweeping = false;
    // A link that went away reports how many channels ran. Otherwise the summary is shown,
    // coloured by its overall pass.
    if (end.link_gone)
        m_messages.statusText(str("sw_gone").arg(end.ran), palette::kFailure);
    else
        m_messages.statusText(str("sw_done").arg(s.passed).arg(s.failed).arg(s.not_run),
                              s.pass() ? palette::kSuccess : palette::kFailure);
    leaveStarted();
}

void RfTestDlg::exportSweep() {
    QString stamp = rf_test::LogControl::timeStamp(std::chrono::system_clock::now());
    // Colons and dots in the stamp become underscores so that it can sit in a file name.
    stamp.replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
    saveToFile(str("sw_export"), QStringLiteral(".csv"), QStringLiteral("sweep_") + stamp + QStringLiteral(".csv"),
               m_sweep_results->csvText().toUtf8());
}

void RfTestDlg::connectView() {
    Ui::RfTestWidget& ui = *m_ui;
    const auto index_changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    // Every handler returns at once while the face shows stored values itself.
    const auto guard = [this](auto f) {
        return [this, f](auto... args) {
            if (!m_showing)
                f(args...);
        };
    };

    connect(ui.set_tab, &QTabWidget::currentChanged, this, guard([this](int i) { onSetTabChanged(i); }));
    connect(ui.mode_tab, &QTabWidget::currentChanged, this, guard([this](int i) { onModeTabChanged(i); }));

    // Serial port: only what changed is stored.
    connect(m_serial_pane, &SerialPane::lineEdited, this, guard([this](const SerialLine& l) {
                store("port", l.port);
                store("baud", l.baud);
                store("parity", l.parity);
                store("dbit", l.dbit);
                store("stop", l.stop);
            }));

    // USB.
    connect(ui.vid_edit, &QLineEdit::textEdited, this,
            guard([this](const QString& t) { onIdEdited(m_ui->vid_edit, "vid", t); }));
    connect(ui.pid_edit, &QLineEdit::textEdited, this,
            guard([this](const QString& t) { onIdEdited(m_ui->pid_edit, "pid", t); }));
    // Not guarded: these only refill a field that was left empty.
    connect(ui.vid_edit, &QLineEdit::editingFinished, this, [this] { onIdFinished(m_ui->vid_edit, "vid"); });
    connect(ui.pid_edit, &QLineEdit::editingFinished, this, [this] { onIdFinished(m_ui->pid_edit, "pid"); });
    connect(m_intf_cbx, index_changed, this, guard([this](int i) {
                if (i < 0)
                    return;
                // "All" at index 0 stores -1, and the device list is searched again under the new
                // interface.
                store("interface", i - 1);
                refreshUsbList();
            }));
    // Opening the device box searches again, so newly plugged devices appear.
    connect(m_dev_cbx, &MyQComboBox::clicked, this, [this] { refreshUsbList(); });
    connect(m_dev_cbx, index_changed, this, guard([this](int i) {
                if (i >= 0)
                    store("usb", m_dev_cbx->itemText(i));
            }));
    connect(ui.auto_open_ck, &QCheckBox::toggled, this, guard([this](bool on) { onAutoOpenToggled(on); }));

    // Transmitter, receiver, carrier.
    const auto freq_box = [&](ExtendedComboBox* box, const char* key) {
        // Stores the channel's frequency, kMinFreq + 2*i MHz.
        connect(box, index_changed, this, guard([this, key](int i) {
                    if (i >= 0)
                        store(key, HciChannelCommand::kMinFreq + 2 * i);
                }));
    };
    freq_box(m_tx_freq_cbx, "tx_freq");
    freq_box(m_rx_freq_cbx, "rx_freq");
    freq_box(m_c_freq_cbx, "c_freq");
    const auto power_box = [&](ExtendedComboBox* box, const char* key) {
        // Index i stores a power of i + kMinPower dBm; showSettings maps back with getPowerIndex.
        connect(box, index_changed, this, guard([this, key](int i) {
                    if (i >= 0)
                        store(key, i + HciTxPower::kMinPower);
                }));
    };
    power_box(m_tx_pow_cbx, "tx_pow");
    power_box(m_c_pow_cbx, "c_pow");
    const auto position_box = [&](QComboBox* box, const char* key) {
        // These settings store the list position itself.
        connect(box, index_changed, this, guard([this, key](int i) {
                    if (i >= 0)
                        store(key, i);
                }));
    };
    position_box(m_tx_dlen_cbx, "tx_dlen");
    position_box(ui.tx_payload_cbx, "tx_payload");
    position_box(ui.tx_phy_cbx, "tx_phy");
    position_box(ui.rx_phy_cbx, "rx_phy");
    position_box(ui.rx_modi_cbx, "rx_modi");
    // A typed text that matches nothing is taken back when editing ends.
    for (ExtendedComboBox* box : {m_tx_freq_cbx, m_tx_dlen_cbx, m_tx_pow_cbx, m_rx_freq_cbx, m_c_freq_cbx, m_c_pow_cbx})
        connect(box, &ExtendedComboBox::finished, this, [box] {
            // An edit text that differs from the selected item reverts to that item; with no
            // selection the text is left as it is.
            if (box->currentIndex() >= 0 && box->currentText() != box->itemText(box->currentIndex()))
                box->setEditText(box->itemText(box->currentIndex()));
        });

    // Parsed on every keystroke. The unguarded editingFinished handlers below only refill an empty
    // field from the settings.
    connect(ui.tx_pack_edit, &QLineEdit::textEdited, this, guard([this](const QString& t) { onPackEdited(t); }));
    connect(ui.tx_times_edit, &QLineEdit::textEdited, this, guard([this](const QString& t) { onTimesEdited(t); }));
    connect(ui.tx_pack_edit, &QLineEdit::editingFinished, this,
            [this] { onNumberFinished(m_ui->tx_pack_edit, "tx_pack"); });
    connect(ui.tx_times_edit, &QLineEdit::editingFinished, this,
            [this] { onNumberFinished(m_ui->tx_times_edit, "tx_times"); });
    const auto check_box = [&](QCheckBox* box, const char* key) {
        connect(box, &QCheckBox::toggled, this, guard([this, key](bool on) { store(key, on); }));
    };
    check_box(ui.tx_nrpt_ck, "tx_nrpt");
    check_box(ui.c_nrpt_ck, "c_nrpt");
    check_box(ui.rx_rssi_ck, "rx_rssi");
    check_box(ui.rx_ovrd_ck, "rx_ovrd");

    connect(ui.open_btn, &QPushButton::clicked, this, &RfTestDlg::onOpenClicked);
    connect(ui.start_btn, &QPushButton::clicked, this, &RfTestDlg::onStartClicked);
    connect(ui.rd_rx_btn, &QPushButton::clicked, this, [this] { m_ctrl->startReadRxCont(); });
    for (QPlainTextEdit* view : {ui.test_log_view, ui.tran_log_view})
        connect(view, &QWidget::customContextMenuRequested, this, &RfTestDlg::onLogMenuRequested);
    connectSweepView();
}

void RfTestDlg::initFaceView(bool first) {
    // Signals are connected only once, however often the page is shown; connecting again would run
    // every handler twice.
    if (first && !m_view_built) {
        m_view_built = true;
        connectView();
    }
    // The settings are shown before the lists are refreshed, so refreshUsbList may then store a
    // different device name.
    showSettings();
    m_serial_pane->refreshPorts(true);
    refreshUsbList();
    updateEnabling();
}

void RfTestDlg::showSettings() {
    Ui::RfTestWidget& ui = *m_ui;
    // Set for the whole method, so the guarded handlers ignore the widget signals raised while
    // filling.
    m_showing = true;
    const RfTestParams p = m_settings.snapshot();
    const auto channel = [](int mhz) { return qMax(0, HciChannelCommand::getFreqChannel(mhz)); };
    const auto power = [](int dbm) { return qMax(0, HciTxPower::getPowerIndex(dbm)); };

    // The tabs may only follow the settings while nothing is open or running.
    if (!m_open) {
        // An intf outside 0..1 and a tmode outside 0..2 are clamped.
        m_set_tab = qBound(0, p.intf, 1);
        ui.set_tab->setCurrentIndex(m_set_tab);
    }
    if (!m_started) {
        m_mode_tab = qBound(0, p.tmode, 2);
        ui.mode_tab->setCurrentIndex(m_mode_tab);
    }
    m_serial_pane->setLine({p.port, p.baud, p.parity, p.dbit, p.stop});
    ui.vid_edit->setText(hexText(p.vid));
    ui.pid_edit->setText(hexText(p.pid));
    // An interface of -1 selects "All" at index 0.
    m_intf_cbx->setCurrentIndex(qBound(0, p.interface + 1, m_intf_cbx->count() - 1));
    ui.auto_open_ck->setChecked(p.aopen);
    m_tx_freq_cbx->setCurrentIndex(channel(p.tx_freq));
    m_tx_dlen_cbx->setCurrentIndex(p.tx_dlen);
    ui.tx_payload_cbx->setCurrentIndex(p.tx_payload);
    ui.tx_phy_cbx->setCurrentIndex(p.tx_phy);
    m_tx_pow_cbx->setCurrentIndex(power(p.tx_pow));
    ui.tx_pack_edit->setText(QString::number(p.tx_pack));
    ui.tx_times_edit->setText(QString::number(p.tx_times));
    ui.tx_nrpt_ck->setChecked(p.tx_nrpt);
    m_rx_freq_cbx->setCurrentIndex(channel(p.rx_freq));
    ui.rx_phy_cbx->setCurrentIndex(p.rx_phy);
    ui.rx_modi_cbx->setCurrentIndex(p.rx_modi);
    ui.rx_rssi_ck->setChecked(p.rx_rssi);
    ui.rx_ovrd_ck->setChecked(p.rx_ovrd);
    m_c_freq_cbx->setCurrentIndex(channel(p.c_freq));
    m_c_pow_cbx->setCurrentIndex(power(p.c_pow));
    ui.c_nrpt_ck->setChecked(p.c_nrpt);
    // m_showing stays true here, because showSweepSettings restores the value it found.
    showSweepSettings();
    m_showing = false;
}

void RfTestDlg::reflashFaceView() {
    Ui::RfTestWidget& ui = *m_ui;
    ui.set_tab->setTabText(0, str("sr_set"));
    ui.set_tab->setTabText(1, str("usb_set"));
    m_serial_pane->setTexts(m_services.language);
    ui.intf_label->setText(str("intf_num"));
    ui.dev_label->setText(str("usb_dev"));
    ui.mode_tab->setTabText(0, str("tx"));
    ui.mode_tab->setTabText(1, str("rx"));
    ui.mode_tab->setTabText(2, str("carrier"));
    for (QLabel* label : {ui.tx_freq_label, ui.rx_freq_label, ui.c_freq_label})
        label->setText(str("freq"));
    ui.tx_dlen_label->setText(str("data_len"));
    ui.tx_payload_label->setText(str("payload"));
    ui.tx_pow_label->setText(str("power"));
    ui.c_pow_label->setText(str("power"));
    ui.tx_pack_label->setText(str("tx_pack_n"));
    ui.keep_tx_label->setText(str("keep_tx"));
    ui.tx_times_label->setText(str("test_times"));
    ui.tx_nrpt_ck->setText(str("dev_no_rpt"));
    ui.c_nrpt_ck->setText(str("dev_no_rpt"));
    ui.rx_modi_label->setText(str("mod_index"));
    ui.rd_rx_btn->setText(str("rd_rx_pack"));
    ui.rx_rssi_ck->setText(str("rd_rssi"));
    ui.rx_ovrd_ck->setText(str("only_vrdi"));
    ui.log_tab->setTabText(0, str("test_log"));
    ui.log_tab->setTabText(1, str("test_tran"));
    ui.log_tab->setTabText(m_sweep_tab, str("sw_result"));
    m_sweep_box->setTitle(str("sweep"));
    // Same order as the rows built in buildSweepView.
    const char* sweep_keys[] = {"sw_from", "sw_to", "sw_step", "sw_dwell", "sw_expect", "sw_per_max", "sw_rssi_min"};
    for (size_t i = 0; i < m_sw_labels.size(); ++i)
        m_sw_labels[i]->setText(str(sweep_keys[i]));
    m_sweep_results->retranslate();
    // The button, status and info texts depend on state as well as language, so they are rebuilt
    // from it.
    setOpenButtonView();
    setAutoOpenView();
    setStartButtonView();
    setDevInfoView();
    setStatusFromOpen();
}

void RfTestDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // the page is never closed by Esc
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- device lists ----

std::vector<HidFind::Entry> RfTestDlg::findUsbDevices() {
    const RfTestParams p = m_settings.snapshot();
    // Searched with the stored vendor, product and interface.
    return m_usb_find.findIdDeviceList(p.vid, p.pid, p.interface);
}

void RfTestDlg::refreshUsbList() {
    const QStringList names = RfTestOwner::names(findUsbDevices());
    const int stored = names.indexOf(param("usb").toString());
    // The stored device keeps its place if it is in the list; otherwise the first device is chosen
    // and stored, and an empty list selects nothing. Example: stored B with the list A, C selects
    // A and stores A.
    const int selected = names.isEmpty() ? -1 : qMax(0, stored);
    setComboItemsSilently(m_dev_cbx, names, selected);
    if (selected >= 0)
        store("usb", names.at(selected));
}

// ---- queued operations ----

void RfTestDlg::setUsbDevVersionView(const QString& version, const QString& mac, const QString& pair_mac) {
    // The texts travel with the queued call: stored at once, they would be wiped by an unplug report of the
    // previous device still waiting in the queue.
    emit devVersionRequested(version, mac, pair_mac);
}

void RfTestDlg::onDevInfo(const QString& version, const QString& mac, const QString& pair_mac) {
    // A report that waited in the queue while the link was closed describes no open device.
    if (!m_usb_dev.isOpen())
        return;
    m_version = version;
    m_mac = mac;
    m_pair_mac = pair_mac;
    setDevInfoView();
}

void RfTestDlg::clearDevInfo() {
    m_version.clear();
    m_mac.clear();
    m_pair_mac.clear();
    setDevInfoView();
}

void RfTestDlg::setUsbDeviceAndOpen(const QStringList& names, int position, bool open) {
    emit usbDeviceRequested(names, position, open);
}

void RfTestDlg::setStopTest() {
    emit stopTestRequested();
}

void RfTestDlg::setDevStatus(int status) {
    // 1 is ready, -1 unplugged, and anything else not connected; only 1 is shown in the success
    // colour.
    const char* key = status == 1 ? "dev_ready" : status == -1 ? "dev_pull" : "dev_ncon";
    m_messages.status(key, status == 1 ? palette::kSuccess : palette::kFailure);
}

void RfTestDlg::setLinkProblem(const QString& text) {
    m_messages.statusText(text, palette::kFailure);
    // The text is escaped before it becomes HTML in the transfer log.
    tranLogSink().append(Function::getHtmlStr(text.toHtmlEscaped(), palette::kFailure), false);
}

void RfTestDlg::requestMessage(const MessageRequest& request) {
    m_messages.box(request);
}

LogSink& RfTestDlg::testLogSink() const {
    return *m_test_pane;
}

LogSink& RfTestDlg::tranLogSink() const {
    return *m_tran_pane;
}

void RfTestDlg::onUsbDevice(const QStringList& names, int position, bool open) {
    const bool valid = position >= 0 && position < names.size();
    // A position outside the list clears the selection and stores nothing.
    setComboItemsSilently(m_dev_cbx, names, valid ? position : -1);
    if (valid)
        store("usb", names.at(position));
    const bool was = m_open;
    // An open report that waited in the queue while the link was closed (Stop at that moment) is stale.
    m_open = open && m_usb_dev.isOpen();
    if (!m_open)
        clearDevInfo();
    // The button text is redrawn only when the open state actually changed.
    if (was != m_open)
        setOpenButtonView();
    updateEnabling();
}

// ---- views ----

void RfTestDlg::setOpenButtonView() {
    const bool usb = m_set_tab == 1;
    // The wording follows both the link kind of the current tab and the open state.
    const char* key = m_open ? (usb ? "close_usb" : "sr_close") : (usb ? "open_usb" : "sr_open");
    m_ui->open_btn->setText(str(key));
    m_ui->open_btn->setIcon(m_services.res.getIcon(m_open ? "run" : "start"));
}

void RfTestDlg::setStartButtonView() {
    // While the controller stops by itself (auto_stop), "testing" replaces the stop wording.
    m_ui->start_btn->setText(str(m_started ? (m_auto_stop ? "testing" : "stop_t") : "start_t"));
    m_ui->start_btn->setIcon(m_services.res.getIcon(m_started ? "run" : "start"));
}

void RfTestDlg::setAutoOpenView() {
    m_ui->auto_open_ck->setText(str(m_ui->auto_open_ck->isChecked() ? "auto" : "hand"));
}

void RfTestDlg::setDevInfoView() {
    const QString sep = QStringLiteral(": ");
    m_ui->info_label->setText(
        Function::getHtmlFromStrs({str("version") + sep, m_version}, {Qt::black, palette::kEmphasis}) +
        QStringLiteral("<br>") +
        Function::getHtmlFromStrs({str("mac_addr") + sep, m_mac}, {Qt::black, palette::kWarning}) +
        QStringLiteral("<br>") +
        Function::getHtmlFromStrs({str("pair_mac") + sep, m_pair_mac}, {Qt::black, QColor(100, 0, 255)}));
}

void RfTestDlg::setStatusFromOpen() {
    setDevStatus(m_open ? 1 : 0);
}

// Recomputes every enabled and visible flag from the tab, auto-open, open and run state; call it
// after any of them changes.
void RfTestDlg::updateEnabling() {
    Ui::RfTestWidget& ui = *m_ui;
    const bool usb = m_set_tab == 1;
    const bool aopen = ui.auto_open_ck->isChecked();
    const bool usb_open = usb && m_open;
    const bool serial_open = !usb && m_open;

    // The link kind cannot be switched while a link is open.
    ui.set_tab->tabBar()->setEnabled(!m_open);
    m_serial_pane->setBoxesEnabled(!serial_open);
    for (QWidget* w : std::initializer_list<QWidget*>{ui.vid_edit, ui.pid_edit, m_intf_cbx, m_dev_cbx})
        w->setEnabled(!aopen && !usb_open);
    ui.auto_open_ck->setVisible(usb);
    // Auto-open cannot be toggled while a USB link is open, nor while its own loop runs.
    ui.auto_open_ck->setEnabled(!usb_open && !(aopen && m_started));
    // The auto-open loop opens devices itself, so the open button is off then.
    ui.open_btn->setEnabled(!usb || !aopen);
    // Start needs an open link, except in the USB auto-open loop.
    ui.start_btn->setEnabled((usb && aopen) || m_open);
    // The no-reply options are hidden on USB, whose transport does not honour no-reply.
    ui.tx_nrpt_ck->setVisible(!usb);
    ui.c_nrpt_ck->setVisible(!usb);

    // Only the group of the mode that is actually running is locked; m_started_mode is the tab at
    // start.
    const bool tx_lock = m_started && m_started_mode == 0;
    const bool rx_lock = m_started && m_started_mode == 1;
    const bool c_lock = m_started && m_started_mode == 2;
    for (QWidget* w : std::initializer_list<QWidget*>{m_tx_freq_cbx, m_tx_dlen_cbx, ui.tx_payload_cbx, ui.tx_phy_cbx,
                                                      m_tx_pow_cbx, ui.tx_pack_edit, ui.tx_nrpt_ck})
        w->setEnabled(!tx_lock);
    // The run count takes input only when a packet count above 0 is set.
    ui.tx_times_edit->setEnabled(!tx_lock && param("tx_pack").toInt() > 0);
    for (QWidget* w : std::initializer_list<QWidget*>{m_rx_freq_cbx, ui.rx_phy_cbx, ui.rx_modi_cbx})
        w->setEnabled(!rx_lock);
    ui.rd_rx_btn->setEnabled(rx_lock);
    for (QWidget* w : std::initializer_list<QWidget*>{m_c_freq_cbx, m_c_pow_cbx, ui.c_nrpt_ck})
        w->setEnabled(!c_lock);

    // The sweep runs the transmitter or receiver test over an open link (not the production loop).
    m_sweep_box->setVisible(m_mode_tab != 2 && !(usb && aopen));
    m_sweep_box->setEnabled(!m_started);
    // Rows 4 onward (expected, PER limit, RSSI limit) show only on the receiver tab.
    for (size_t i = 4; i < m_sw_labels.size(); ++i)
        m_sw_labels[i]->setVisible(m_mode_tab == 1);
    for (QWidget* w : std::initializer_list<QWidget*>{m_sw_expected, m_sw_per_max, m_sw_rssi_min})
        w->setVisible(m_mode_tab == 1);
    // During a sweep the read button stays off, whatever the receiver lock set above.
    if (m_sweeping)
        ui.rd_rx_btn->setEnabled(false);
}

// ---- link and test ----

bool RfTestDlg::linkIsOpen() const {
    // Asks the transport of the current tab rather than m_open, so the state seen after an open or
    // close attempt is the real one.
    return m_set_tab == 1 ? m_usb_ctrl->isOpen() : m_serial_ctrl->isOpen();
}

void RfTestDlg::onOpenClicked() {
    const bool was = m_open;
    if (was) {
        // A running test ends first, without a word to the device: the link is going away under it.
        if (m_started)
            m_ctrl->shutdown();
        if (m_set_tab == 1) {
            m_usb_ctrl->close();
            // USB drops its identity texts; the serial link only redraws the info.
            clearDevInfo();
        } else {
            m_serial_ctrl->close();
            setDevInfoView();
        }
    } else if (m_set_tab == 1) {
        // open reports its own failures; applyOpenState then finds the link still closed.
        m_usb_ctrl->open();
    } else {
        m_serial_ctrl->open();
    }
    applyOpenState(was, linkIsOpen());
}

void RfTestDlg::applyOpenState(bool was, bool open) {
    m_open = open;
    // Only a real transition changes the button and status; an unchanged state only reruns
    // updateEnabling.
    if (open && !was) {
        setOpenButtonView();
        setDevStatus(1);
    } else if (!open && was) {
        setOpenButtonView();
        setDevStatus(0);
        // A link that closed under a running test ends the test here.
        if (m_started) {
            m_ctrl->stopTest(); // the link is closed: nothing reaches the device
            leaveStarted();
        }
    }
    updateEnabling();
}

void RfTestDlg::onStartClicked() {
    if (m_started) {
        m_ctrl->stopTest();
        leaveStarted();
        return;
    }
    // Sweeps are not run in the carrier mode or in the USB auto-open loop; there the normal test
    // starts instead.
    const bool loop = m_set_tab == 1 && m_ui->auto_open_ck->isChecked();
    if (m_mode_tab != 2 && param("sweep").toBool() && !loop) {
        const RfSweepRequest sweep = sweepRequest();
        // A request out of range shows which setting failed and its allowed range, and nothing
        // starts.
        if (const auto problem = sweep.check()) {
            m_services.main.setMessageBoxView(
                str("sweep"), Function::getHtmlStr(str("sw_bad"), palette::kFailure, 4, true), 0, 3,
                Function::getHtmlStr(problem->key + QStringLiteral(": ") + problem->range, palette::kWarning, 3, false),
                MessageCall(), this);
            return;
        }
        // If the controller refuses, the page stays idle and the results are kept.
        if (!m_ctrl->startSweep(sweep))
            return;
        m_sweep_results->start(sweep);
        m_ui->log_tab->setCurrentIndex(m_sweep_tab);
        m_sweeping = true;
        // A sweep is never shown as stopping itself.
        enterStarted(false);
        return;
    }
    const TestControl::StartResult r = m_ctrl->startTest();
    if (r.ok)
        enterStarted(r.auto_stop);
}

void RfTestDlg::enterStarted(bool auto_stop) {
    m_started = true;
    m_auto_stop = auto_stop;
    // Remembered so that updateEnabling locks the group of the mode that actually runs.
    m_started_mode = m_mode_tab;
    setStartButtonView();
    updateEnabling();
}

void RfTestDlg::leaveStarted() {
    // Repeated calls, such as a queued stop arriving after a manual stop, do nothing.
    if (!m_started)
        return;
    m_started = false;
    m_auto_stop = false;
    m_sweeping = false;
    // The auto-open loop leaves its last device open; with the open button unusable in that mode the user
    // could never close it, so the link closes with the loop.
    if (m_set_tab == 1 && m_ui->auto_open_ck->isChecked() && m_usb_ctrl->isOpen()) {
        m_ctrl->shutdown();
        m_usb_ctrl->close();
        // Called directly: marks the link closed and clears the device info, keeping the current
        // list and selection.
        onUsbDevice(m_usb_find.getDeviceNames(), m_dev_cbx->currentIndex(), false);
        setDevStatus(0);
    }
    setStartButtonView();
    updateEnabling();
}

// ---- editing ----

void RfTestDlg::onSetTabChanged(int index) {
    // While a link is open the tab is put back, and m_showing keeps the guard from re-entering
    // this handler.
    if (m_open) {
        m_showing = true;
        m_ui->set_tab->setCurrentIndex(m_set_tab);
        m_showing = false;
        return;
    }
    // The chosen link kind is stored, and the open button's wording follows it.
    m_set_tab = index;
    store("intf", index);
    setOpenButtonView();
    updateEnabling();
}

void RfTestDlg::onModeTabChanged(int index) {
    if (m_started) {
        m_showing = true;
        m_ui->mode_tab->setCurrentIndex(m_mode_tab);
        m_showing = false;
        return;
    }
    m_mode_tab = index;
    store("tmode", index);
    updateEnabling();
}

void RfTestDlg::onIdEdited(QLineEdit* edit, const char* key, const QString& typed) {
    // Up to four hex digits, 0 to FFFF. A valid ID is stored and the device list searched again.
    const auto hex = [](const QString& t) { return Function::getStrData(t, 4, 0, 0xFFFF, true); };
    if (const auto value = takeBack(edit, typed, hex)) {
        store(key, static_cast<int>(*value));
        refreshUsbList();
    }
}

void RfTestDlg::onIdFinished(QLineEdit* edit, const char* key) {
    // An emptied field shows the stored ID again; the empty text never reached the settings.
    if (edit->text().trimmed().isEmpty())
        edit->setText(hexText(param(key).toInt()));
}

void RfTestDlg::onPackEdited(const QString& typed) {
    // Counts from 0 to 65535 packets are accepted; a new count also re-enables or disables the run
    // count.
    const auto count = [](const QString& t) { return decimal(t, 5, 0, 0xFFFF); };
    if (const auto value = takeBack(m_ui->tx_pack_edit, typed, count)) {
        store("tx_pack", static_cast<int>(*value));
        updateEnabling();
    }
}

void RfTestDlg::onTimesEdited(const QString& typed) {
    // A run count of 1 to 65535 is accepted; 0 is refused.
    const auto times = [](const QString& t) { return decimal(t, 5, 1, 0xFFFF); };
    if (const auto value = takeBack(m_ui->tx_times_edit, typed, times))
        store("tx_times", static_cast<int>(*value));
}

void RfTestDlg::onNumberFinished(QLineEdit* edit, const char* key) {
    if (edit->text().trimmed().isEmpty())
        edit->setText(QString::number(param(key).toInt()));
}

void RfTestDlg::onAutoOpenToggled(bool on) {
    store("aopen", on);
    setAutoOpenView();
    updateEnabling();
}

// ---- saving the logs ----

QMenu* RfTestDlg::makeLogMenu() {
    // No menu is made when both logs are empty.
    if (m_ui->test_log_view->document()->isEmpty() && m_ui->tran_log_view->document()->isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    QAction* save = menu->addAction(m_services.fun.getStandardIcon(QStyle::SP_DialogSaveButton), str("save_file"));
    connect(save, &QAction::triggered, this, &RfTestDlg::saveLogFile);
    return menu;
}

void RfTestDlg::onLogMenuRequested() {
    QMenu* menu = makeLogMenu();
    if (!menu)
        return;
    // The menu deletes itself once closed, so each request makes a fresh one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(QCursor::pos());
}

QString RfTestDlg::logFileText() const {
    const QString eq(64, QLatin1Char('='));
    const QString dash(64, QLatin1Char('-'));
    const QChar nl(QLatin1Char('\n'));
    // Each log sits under a line of "=", a "* " title and a line of "-".
    return eq + nl + QStringLiteral("* ") + str("test_log") + nl + dash + nl + m_ui->test_log_view->toPlainText() + nl +
           eq + nl + QStringLiteral("* ") + str("test_tran") + nl + dash + nl + m_ui->tran_log_view->toPlainText();
}

void RfTestDlg::saveLogFile() {
    QString stamp = rf_test::LogControl::timeStamp(std::chrono::system_clock::now());
    stamp.replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
    saveToFile(str("save_file"), QStringLiteral(".txt"), QStringLiteral("log_") + stamp + QStringLiteral(".txt"),
               logFileText().toUtf8());
}

void RfTestDlg::saveToFile(const QString& title, const QString& ext, const QString& proposed, const QByteArray& bytes) {
    // The dialog opens in the last folder saved to.
    QString path = m_services.fun.getSaveFileName(title, {QLatin1Char('*') + ext}, m_save_dir, proposed, this);
    if (path.isEmpty())
        return;
    m_save_dir = QFileInfo(path).absolutePath();
    // The extension is added when missing, matched in any case: "run" gives "run.csv", and
    // "RUN.CSV" stays as it is.
    if (!path.endsWith(ext, Qt::CaseInsensitive))
        path += ext;
    const bool ok = atomic_file::write(path, bytes);
    // The outcome of the write picks which message box follows.
    if (ok) {
        MessageCall call;
        // On a yes, the saved file is opened; if that fails, its location is shown instead. The
        // path travels in extra.
        call.callback = [&fun = m_services.fun](bool yes, const QVariantList& extra) {
            if (!yes || extra.isEmpty())
                return;
            const QString file = extra.first().toString();
            if (!fun.openAndRun(file))
                fun.explorerViewFile(file);
        };
        call.extra = {path};
        m_services.main.setMessageBoxView(title, Function::getHtmlStr(str("save_success"), palette::kSuccess, 4, true),
                                          2, 0, Function::getHtmlStr(str("open_run_ask"), palette::kWarning, 3, true),
                                          call, this);
    } else {
        m_services.main.setMessageBoxView(title, Function::getHtmlStr(str("save_fail"), palette::kFailure, 4, true), 0,
                                          3, QString(), MessageCall(), this);
    }
}
