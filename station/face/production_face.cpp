/*
 * Runs the production face, where the operator picks a station plan, watches one FixtureTile per
 * fixture, starts and stops the run and scans unit labels. openPlan turns a plan file into m_setup
 * through StationSetup::prepare and builds the tiles. startStation reads the plan again and makes
 * m_run, a StationRun given the face itself. unitStarted, stepStarted, progressChanged,
 * fixtureChanged, unitRecorded and runEnded each rewrite a tile's TileView, and for records also
 * the table and the summary. An application-wide event filter sends typed keys to the label field
 * while scanning is in use.
 */
#include "production_face.h"

#include "face_config.h"
#include "fun.h"
#include "log_sink.h"
#include "main_services.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// ColCount is the number of columns, so the table, the cells array in addRecordRow and the header
// labels all follow this order.
enum Column { ColTime, ColFixture, ColUnit, ColResult, ColStep, ColReason, ColSeconds, ColCount };

// Role on a row's first item that holds the record's indented JSON, read back by showRecord.
constexpr int kRecordRole = Qt::UserRole + 1;

// Scales in points when the font has a point size, otherwise in pixels (pointSizeF is then -1); 10
// pt by 1.5 gives 15 pt.
QFont scaled(const QFont& base, double factor, bool bold) {
    QFont f = base;
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else
        f.setPixelSize(static_cast<int>(std::lround(f.pixelSize() * factor)));
    f.setBold(bold);
    return f;
}

} // namespace

ProductionFace::ProductionFace(const FaceServices& services, QWidget* parent, QString lock_dir,
                               RecordJournal::Append append)
    : QWidget(parent), m_services(services), m_lock_dir(std::move(lock_dir)), m_append(std::move(append)) {
    m_run_texts.load();
    m_run_texts.setMode(1);

    auto* main = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_plans = new QComboBox(this);
    m_plans->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_plans->setMinimumContentsLength(30);
    m_open = new QPushButton(this);
    m_start = new QPushButton(this);
    m_stop = new QPushButton(this);
    m_start->setShortcut(QKeySequence(Qt::Key_F5));
    m_stop->setShortcut(QKeySequence(Qt::Key_F6));
    top->addWidget(m_plans, 1);
    top->addWidget(m_open);
    top->addWidget(m_start);
    top->addWidget(m_stop);
    main->addLayout(top);

    m_message_label = new QLabel(this);
    m_message_label->setWordWrap(true);
    m_message_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    main->addWidget(m_message_label);

    m_summary = new QLabel(this);
    m_summary->setFont(scaled(font(), 1.5, true));
    main->addWidget(m_summary);

    m_label_row = new QWidget(this);
    auto* label_layout = new QHBoxLayout(m_label_row);
    label_layout->setContentsMargins(0, 0, 0, 0);
    m_label_caption = new QLabel(m_label_row);
    m_label_edit = new QLineEdit(m_label_row);
    m_label_edit->setFont(scaled(font(), 1.5, false));
    m_label_hint = new QLabel(m_label_row);
    label_layout->addWidget(m_label_caption);
    label_layout->addWidget(m_label_edit, 1);
    label_layout->addWidget(m_label_hint, 2);
    m_label_row->hide();
    main->addWidget(m_label_row);

    m_tile_area = new QWidget(this);
    m_tile_grid = new QGridLayout(m_tile_area);
    m_tile_grid->setContentsMargins(0, 0, 0, 0);
    main->addWidget(m_tile_area, 3);

    m_records_caption = new QLabel(this);
    main->addWidget(m_records_caption);
    m_records = new QTableWidget(0, ColCount, this);
    m_records->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_records->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_records->setSelectionMode(QAbstractItemView::SingleSelection);
    m_records->verticalHeader()->hide();
    // Widths fixed from sample texts: sizing the columns to their contents would measure every row anew
    // with each record, and a long shift adds hundreds.
    m_records->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Only the reason column stretches; retranslate sets the other columns' widths.
    m_records->horizontalHeader()->setSectionResizeMode(ColReason, QHeaderView::Stretch);
    main->addWidget(m_records, 2);

    connect(m_open, &QPushButton::clicked, this, &ProductionFace::openPlanDialog);
    connect(m_start, &QPushButton::clicked, this, &ProductionFace::startStation);
    connect(m_stop, &QPushButton::clicked, this, &ProductionFace::stopStation);
    // Only a different plan is opened; an item without a path, or the plan already open, does
    // nothing.
    connect(m_plans, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        const QString path = m_plans->itemData(index).toString();
        if (!path.isEmpty() && path != m_plan_path)
            openPlan(path);
    });
    connect(m_label_edit, &QLineEdit::returnPressed, this, &ProductionFace::submitLabel);
    connect(m_records, &QTableWidget::cellActivated, this, [this](int row, int) { showRecord(row); });
    // Ctrl+0 to Ctrl+9 choose that fixture, only while focus is inside the face; numbers past the
    // last fixture are ignored by chooseFixture.
    for (int n = 0; n <= 9; ++n) {
        auto* key = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_0 + n), this);
        key->setContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, [this, n] { chooseFixture(n); });
    }
    // Fires once a second, because the summary's rate depends on the run's elapsed seconds as well
    // as on its records.
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, &ProductionFace::updateSummary);
    m_tick->start(1000);
    retranslate();
    // Sees the key presses of every widget in the application, so labels typed while another
    // control has focus still reach the label field (see eventFilter).
    qApp->installEventFilter(this);
}

ProductionFace::~ProductionFace() {
    // The filter is removed first, so no key reaches a face that is being torn down.
    qApp->removeEventFilter(this);
    // The run's fixtures join their workers; what they report after this goes nowhere.
    m_run.reset();
}

QString ProductionFace::str(const char* key) const {
    return m_services.language.str(key);
}

void ProductionFace::initFaceConfig() {}

void ProductionFace::initFaceView(bool) {
    retranslate();
    fillRecentPlans();
}

void ProductionFace::reflashView() {
    retranslate();
    fillRecentPlans();
    // The line's station opens where it was left, the first time the face is shown: the last plan, when it
    // is still there. Not before: who never shows this face has no use for its plan's images.
    if (!m_tried_last_plan && m_plan_path.isEmpty() && !running()) {
        m_tried_last_plan = true;
        const QStringList recent = recentPlans();
        if (!recent.isEmpty() && QFileInfo(recent.first()).isFile())
            openPlan(recent.first());
        else if (!m_demo_plan.isEmpty())
            openPlan(m_demo_plan);
    }
}

void ProductionFace::retranslate() {
    m_open->setText(str("prod_open"));
    m_start->setText(str("prod_start"));
    m_start->setToolTip(QStringLiteral("F5"));
    m_stop->setToolTip(QStringLiteral("F6"));
    m_plans->setToolTip(str("prod_plan"));
    m_label_caption->setText(str("prod_label"));
    m_label_hint->setText(str("prod_label_for").arg(m_selected));
    m_records_caption->setText(str("prod_records"));
    // The fixture header reuses prod_fixture with an empty number, trimmed of the space that
    // leaves.
    m_records->setHorizontalHeaderLabels({str("prod_time"), str("prod_fixture").arg(QString()).trimmed(),
                                          str("prod_unit"), str("prod_result"), str("prod_step"), str("prod_reason"),
                                          str("prod_seconds")});
    const QFontMetrics fm(m_records->font());
    // A column gets the wider of its sample and its header, plus one line height of padding. The
    // reason column stretches and has no sample.
    const auto widthFor = [&fm, this](int column, const QString& sample) {
        const QString header = m_records->horizontalHeaderItem(column)->text();
        m_records->setColumnWidth(column,
                                  std::max(fm.horizontalAdvance(sample), fm.horizontalAdvance(header)) + fm.height());
    };
    widthFor(ColTime, QStringLiteral("00:00:00"));
    widthFor(ColFixture, QStringLiteral("00"));
    widthFor(ColUnit, QStringLiteral("WWWWWWWWWWWW (retest)"));
    widthFor(ColResult, QStringLiteral("ABANDONED"));
    widthFor(ColStep, QStringLiteral("rx-2402-2402"));
    widthFor(ColSeconds, QStringLiteral("0000.00"));
    // Only with no plan open; otherwise the plan's own message stays.
    if (m_plan_path.isEmpty())
        showMessage(str("prod_no_plan"), false);
    for (int i = 0; i < fixtureCount(); ++i)
        refreshTile(i);
    updateButtons();
    updateSummary();
}

QStringList ProductionFace::recentPlans() const {
    QStringList plans;
    const FaceConfig::json list = m_services.cfg.getList(QStringLiteral("prod_plans"));
    // Entries that are not strings are skipped.
    for (const auto& v : list)
        if (v.is_string())
            plans << QString::fromStdString(v.get<std::string>());
    return plans;
}

void ProductionFace::rememberPlan(const QString& path) {
    // Moves `path` to the front without a duplicate and keeps at most kMaxRecentPlans: remembering
    // b in [a, b, c] gives [b, a, c].
    QStringList plans = recentPlans();
    plans.removeAll(path);
    plans.prepend(path);
    while (plans.size() > kMaxRecentPlans)
        plans.removeLast();
    FaceConfig::json list = FaceConfig::json::array();
    for (const QString& p : plans)
        list.push_back(p.toStdString());
    m_services.cfg.setConfig(QStringLiteral("prod_plans"), list);
    fillRecentPlans();
}

void ProductionFace::offerDemoPlan(const QString& path) {
    m_demo_plan = QFileInfo(path).absoluteFilePath();
    fillRecentPlans();
}

void ProductionFace::fillRecentPlans() {
    // The combo's signals are blocked while it is cleared and refilled, so no index change is
    // reported for that.
    const QSignalBlocker block(m_plans);
    m_plans->clear();
    for (const QString& path : recentPlans())
        m_plans->addItem(QFileInfo(path).fileName() + QStringLiteral("  —  ") + QFileInfo(path).absolutePath(), path);
    if (!m_demo_plan.isEmpty())
        m_plans->addItem(str("prod_demo") + QStringLiteral("  —  ") + QFileInfo(m_demo_plan).fileName(), m_demo_plan);
    // The demo comes after the remembered plans. A current plan in neither list, such as one not
    // found or not remembered, is put first so the combo still shows it. With no plan, findData
    // gives -1 and nothing is selected.
    m_plans->setCurrentIndex(m_plans->findData(m_plan_path));
    if (m_plans->currentIndex() < 0 && !m_plan_path.isEmpty()) {
        m_plans->insertItem(0, QFileInfo(m_plan_path).fileName(), m_plan_path);
        m_plans->setCurrentIndex(0);
    }
}

void ProductionFace::showMessage(const QString& text, bool error) {
    // Kept so that runEnded can leave an earlier error standing and message() can return the text.
    m_message = text;
    m_message_error = error;
    m_message_label->setText(text);
    m_message_label->setStyleSheet(error ? QStringLiteral("color: %1; font-weight: bold;").arg(palette::kFailure.name())
                                         : QString());
}

QString ProductionFace::message() const {
    return m_message;
}

void ProductionFace::openPlanDialog() {
    if (running()) {
        m_services.main.setStatusView(str("prod_running"));
        return;
    }
    // The dialog opens in the open plan's folder, else the demo's, else with no folder given.
    const QString start = m_plan_path.isEmpty() ? m_demo_plan : m_plan_path;
    const QString dir = start.isEmpty() ? QString() : QFileInfo(start).absolutePath();
    const QString path = m_services.fun.getOpenFileName(str("prod_plan"), {QStringLiteral("*.json")}, dir, this);
    if (!path.isEmpty())
        openPlan(path);
}

bool ProductionFace::openPlan(const QString& path) {
    if (running())
        return false;
    // A path that is not a file is kept as given, so the error names what was asked for. Only
    // existing plans other than the demo enter the recent list.
    const bool exists = QFileInfo(path).isFile();
    m_plan_path = exists ? QFileInfo(path).absoluteFilePath() : path;
    if (exists && m_plan_path != m_demo_plan)
        rememberPlan(m_plan_path);
    // The record file's history is read once: a plan read again that names the same file keeps its journal.
    std::shared_ptr<RecordJournal> journal = m_setup ? m_setup->journal : nullptr;
    // The run is dropped before the setup it was made from, and both go before prepare builds the
    // new one. A failed prepare leaves no setup, so Start stays disabled.
    m_run.reset();
    m_setup.reset();
    station::PlanError error;
    m_setup = StationSetup::prepare(m_plan_path, m_run_texts, &error, std::move(journal), m_append);
    fillRecentPlans();
    if (!m_setup) {
        // A plan that fails shows no tiles.
        buildTiles(station::Plan{});
        showMessage(StationSetup::message(path, error), true);
        m_services.main.setStatusView(str("prod_plan_err"));
        updateButtons();
        return false;
    }
    buildTiles(m_setup->plan);
    watchJournal();
    showPlanState();
    return true;
}

void ProductionFace::watchJournal() {
    RecordJournal* journal = m_setup->journal.get();
    // The journal can outlive several openPlan calls, so UniqueConnection keeps a repeated
    // watchJournal from connecting twice.
    connect(journal, &RecordJournal::openDone, this, &ProductionFace::showPlanState, Qt::UniqueConnection);
    connect(journal, &RecordJournal::historyRead, this, &ProductionFace::showPlanState, Qt::UniqueConnection);
}

void ProductionFace::showPlanState() {
    if (!m_setup)
        return;
    // A refusal by the record file outranks every other message and disables Start through
    // updateButtons.
    if (const auto refusal = m_setup->recordRefusal()) {
        showMessage(StationSetup::message(m_plan_path, *refusal), true);
        m_services.main.setStatusView(str("prod_plan_err"));
        updateButtons();
        return;
    }
    if (m_run)
        return; // the run's own messages stand
    QStringList lines{str("prod_ready")};
    if (const QString torn = m_setup->tornNote(); !torn.isEmpty())
        lines << torn;
    const auto history = m_setup->journal->history();
    // Until the history has been read a reading note stands; historyRead calls this again to show
    // the count.
    lines << (history ? str("prod_history").arg(history->previous) : str("prod_reading"));
    lines << m_setup->image_lines;
    showMessage(lines.join(QLatin1Char('\n')), false);
    updateButtons();
}

void ProductionFace::buildTiles(const station::Plan& plan) {
    for (FixtureTile* t : m_tiles)
        delete t;
    m_tiles.clear();
    const int n = static_cast<int>(plan.fixtures.size());
    // Columns grow with the fixture count: 1 fixture in 1 column, up to 4 in 2, up to 9 in 3, more
    // in 4. Six fixtures make 3 columns and 2 rows.
    const int columns = n <= 1 ? 1 : n <= 4 ? 2 : n <= 9 ? 3 : 4;
    // Every tile the same size, whichever is chosen or says more.
    for (int c = 0; c < m_tile_grid->columnCount(); ++c)
        m_tile_grid->setColumnStretch(c, 0);
    // The grid keeps the previous plan's rows and columns, so their stretch goes back to 0 before
    // the new ones get 1.
    for (int r = 0; r < m_tile_grid->rowCount(); ++r)
        m_tile_grid->setRowStretch(r, 0);
    for (int c = 0; c < columns; ++c)
        m_tile_grid->setColumnStretch(c, 1);
    for (int r = 0; r < (n + columns - 1) / columns; ++r)
        m_tile_grid->setRowStretch(r, 1);
    for (int i = 0; i < n; ++i) {
        auto* tile = new FixtureTile(m_tile_area);
        connect(tile, &FixtureTile::clicked, this, [this, i] { chooseFixture(i); });
        m_tile_grid->addWidget(tile, i / columns, i % columns);
        m_tiles.push_back(tile);
    }
    // A selection past the new fixtures falls back to fixture 0.
    if (m_selected >= n)
        m_selected = 0;
    // The label field appears only when the plan takes unit ids from scans, and never with no
    // fixtures.
    const bool scan = n > 0 && plan.unit_id == station::UnitIdSource::Scan;
    m_label_row->setVisible(scan);
    for (int i = 0; i < n; ++i)
        refreshTile(i);
    updateSummary();
}

bool ProductionFace::startStation() {
    if (running())
        return false;
    if (m_plan_path.isEmpty()) {
        showMessage(str("prod_no_plan"), true);
        return false;
    }
    // Read again: the plan or its images may have changed since the plan was opened.
    if (!openPlan(m_plan_path) || m_setup->recordRefusal())
        return false;
    // A disk that did not take the last run's records in time takes no new ones.
    if (const int pending = m_setup->journal->pending(); pending > 0) {
        showMessage(str("prod_writing").arg(pending), true);
        return false;
    }
    // The table shows only this run's records.
    m_records->setRowCount(0);
    // The run gets the setup, the face itself and the lock folder; the record wait set on the face
    // is carried into it next.
    m_run = std::make_unique<StationRun>(*m_setup, std::nullopt, m_run_texts, *this, m_lock_dir);
    m_run->setRecordWaitMs(m_record_wait_ms);
    m_run->start();
    showMessage(str("prod_running"), false);
    m_services.main.setStatusView(str("prod_running"));
    for (int i = 0; i < fixtureCount(); ++i)
        refreshTile(i);
    updateButtons();
    updateSummary();
    if (m_label_row->isVisible())
        m_label_edit->setFocus();
    emit runningChanged(running());
    return true;
}

void ProductionFace::stopStation() {
    if (!running())
        return;
    const StationRun::Stop stage = m_run->stop();
    if (!running())
        return; // ended meanwhile (runEnded said so)
    showMessage(str(stage == StationRun::Stop::Finishing ? "prod_finishing" : "prod_abandoning"), false);
    m_services.main.setStatusView(m_message);
    updateButtons();
}

void ProductionFace::abandonThen(std::function<void()> done) {
    if (!running()) {
        if (done)
            done();
        return;
    }
    // Stored before stopping, because a stop can end the run within the call, and runEnded takes
    // the callback from here.
    m_after_stop = std::move(done);
    // Each stop moves the run on by a stage until it abandons. The loop also ends when a stop ends
    // the run, and runEnded has then already scheduled the callback.
    while (running() && m_run->stopping() != StationRun::Stop::Abandoning)
        m_run->stop();
    updateButtons();
}

void ProductionFace::updateButtons() {
    const bool run = running();
    m_open->setEnabled(!run);
    m_plans->setEnabled(!run);
    m_start->setEnabled(!run && m_setup != nullptr && !m_setup->recordRefusal());
    // Stop stays pressable through Finishing, labelled as abandon, and is disabled once the run
    // abandons.
    m_stop->setEnabled(run && m_run->stopping() != StationRun::Stop::Abandoning);
    m_stop->setText(run && m_run->stopping() == StationRun::Stop::Finishing ? str("prod_abandon") : str("prod_stop"));
}

void ProductionFace::chooseFixture(int fixture) {
    // Out-of-range numbers, such as Ctrl+9 with four fixtures, are ignored.
    if (fixture < 0 || fixture >= fixtureCount())
        return;
    m_selected = fixture;
    m_label_hint->setText(str("prod_label_for").arg(fixture));
    for (int i = 0; i < fixtureCount(); ++i)
        refreshTile(i);
    if (m_label_row->isVisible())
        m_label_edit->setFocus();
}

bool ProductionFace::scanLabel(const QString& text) {
    // Surrounding spaces are dropped, and an empty label is ignored without a message.
    const QString label = text.trimmed();
    if (label.isEmpty())
        return false;
    QString why;
    if (!running()) {
        why = str("prod_not_running");
    } else {
        // One fixture takes every label; with several, the one the operator chose.
        const StationRun::LabelTaken taken = m_run->takeLabel(label, fixtureCount() == 1 ? 0 : m_selected);
        // A negative fixture means the run refused the label, with its reason in taken.why. When
        // replaced is set, its label is added to the message.
        if (taken.fixture >= 0) {
            QString said = str("prod_label_taken").arg(label).arg(taken.fixture);
            if (taken.replaced)
                said += str("prod_label_replaced").arg(*taken.replaced);
            m_label_hint->setText(said);
            refreshTile(taken.fixture);
            return true;
        }
        why = taken.why;
    }
    // Every refusal, including a station that is not running, goes to the hint and to the main
    // status.
    m_label_hint->setText(str("prod_label_bad").arg(label, why));
    m_services.main.setStatusView(m_label_hint->text());
    return false;
}

void ProductionFace::submitLabel() {
    const QString text = m_label_edit->text();
    // Cleared before scanning, so the next label starts empty whatever this one's result.
    m_label_edit->clear();
    scanLabel(text);
}

bool ProductionFace::onFace(const QWidget* w) const {
    // Through window borders too: the record dialog belongs to the face.
    for (; w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

bool ProductionFace::eventFilter(QObject* watched, QEvent* event) {
    // Before the focused control sees the key: a table would take a label's first letters for its keyboard
    // search and its Enter for opening a record, a button its space for a click.
    if (event->type() != QEvent::KeyPress || !m_label_row->isVisible() || watched == m_label_edit)
        return false;
    // Keys to widgets outside the face, such as other windows of the program, pass untouched.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || !onFace(target))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys with Ctrl, Alt or Meta go on as usual, so shortcuts such as Ctrl+digit still choose
    // fixtures.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on an empty field goes to the focused control as usual.
    if (enter && !m_label_edit->text().isEmpty()) {
        submitLabel();
        return true;
    }
    const QString text = key->text();
    // A label never starts with a space: until one is being typed, a space still clicks the focused button.
    if (text.isEmpty() || !text.at(0).isPrint() || (text.at(0).isSpace() && m_label_edit->text().isEmpty()))
        return false;
    // The key's text is typed into the label field wherever the key went. Focus moves there only
    // from the face's own window, so the record dialog keeps its focus.
    m_label_edit->insert(text);
    if (target->window() == window())
        m_label_edit->setFocus();
    return true;
}

// `i` must be a valid fixture index; there is no range check here.
const TileView& ProductionFace::tile(int i) const {
    return m_tiles[static_cast<size_t>(i)]->view();
}

QString ProductionFace::stepText(const QString& step) const {
    if (step == QLatin1String("flash"))
        return str("prod_s_flash");
    if (step == QLatin1String("verify"))
        return str("prod_s_verify");
    if (step == QLatin1String("rf_mode"))
        return str("prod_s_rf_mode");
    if (step == QLatin1String("rf_link"))
        return str("prod_s_rf_link");
    // Any other step name is shown as it is given.
    return step;
}

void ProductionFace::setTile(int fixture, const TileView& view) {
    m_tiles[static_cast<size_t>(fixture)]->setView(view);
}

void ProductionFace::refreshTile(int i) {
    if (i < 0 || i >= fixtureCount())
        return;
    // Starts from the tile's current view, so a result or step text already set survives states
    // that do not replace it.
    TileView v = tile(i);
    v.title = str("prod_fixture").arg(i);
    // The selection frame shows only with several fixtures and the label field in use.
    v.selected = i == m_selected && fixtureCount() > 1 && !m_label_row->isHidden();
    const bool done = v.kind == TileView::Kind::Pass || v.kind == TileView::Kind::Fail;
    // With no run, every tile shows stopped and drops its unit, detail and result.
    if (!m_run) {
        v = TileView{TileView::Kind::Stopped, v.title, QString(), str("prod_stopped"), QString(), -1, v.selected};
        setTile(i, v);
        return;
    }
    const StationFixture& f = m_run->fixture(i);
    switch (f.state()) {
    case StationFixture::State::WaitUnit:
        v.percent = -1;
        v.unit = f.label().value_or(QString());
        // Waiting for a unit: a scan is asked for when the fixture wants a label, else a board. A
        // label already taken shows as the detail.
        if (f.waitsForLabel()) {
            v.kind = TileView::Kind::WaitLabel;
            v.status = str("prod_scan");
            v.detail.clear();
        } else {
            v.kind = TileView::Kind::Idle;
            v.status = str("prod_insert");
            v.detail = f.label() ? str("prod_label_ready").arg(*f.label()) : QString();
        }
        break;
    case StationFixture::State::Flashing:
    case StationFixture::State::WaitRfMode:
    case StationFixture::State::Testing:
        // The detail is cleared only on entering Running, then replaced by the waiting label when
        // there is one. The status is left to stepStarted.
        if (v.kind != TileView::Kind::Running) {
            v.kind = TileView::Kind::Running;
            v.detail.clear();
        }
        v.unit = f.unit().unit;
        v.percent = f.progress();
        if (f.label())
            v.detail = str("prod_label_ready").arg(*f.label());
        break;
    case StationFixture::State::WaitGone:
        break; // the result stays until the board is pulled
    case StationFixture::State::Stopped:
        // A finished tile keeps its PASS or FAIL after the run stops.
        if (!done) {
            v.kind = TileView::Kind::Stopped;
            v.status = str("prod_stopped");
            v.percent = -1;
            v.detail.clear();
        }
        break;
    }
    setTile(i, v);
}

void ProductionFace::unitStarted(int fixture) {
    TileView v = tile(fixture);
    v.kind = TileView::Kind::Running;
    v.detail.clear();
    // Marked Running here, so refreshTile keeps the detail cleared and then fills in the unit and
    // the fixture's own progress.
    v.percent = 0;
    setTile(fixture, v);
    refreshTile(fixture);
    updateSummary();
}

void ProductionFace::stepStarted(int fixture, const QString& step) {
    TileView v = tile(fixture);
    v.status = stepText(step);
    setTile(fixture, v);
    refreshTile(fixture);
}

void ProductionFace::progressChanged(int fixture, int percent) {
    TileView v = tile(fixture);
    // Progress arriving after a result or a stop is dropped, so a finished tile gets no bar back.
    if (v.kind != TileView::Kind::Running)
        return;
    v.percent = percent;
    setTile(fixture, v);
}

void ProductionFace::fixtureChanged(int fixture) {
    refreshTile(fixture);
}

void ProductionFace::unitRecorded(const station::UnitRecord& r, const QString& journal_error) {
    TileView v = tile(r.fixture);
    const QString result = r.result();
    // Any result other than PASS shows as a failure.
    v.kind = result == QLatin1String("PASS") ? TileView::Kind::Pass : TileView::Kind::Fail;
    v.status = result;
    v.unit = r.unit + (r.retest ? QStringLiteral(" (%1)").arg(str("prod_retests")) : QString());
    v.percent = -1;
    const QString failing = r.firstFailingStep();
    // A pass tells the operator to pull the board; a failure names its first failing step and that
    // step's detail.
    v.detail = failing.isEmpty() ? str("prod_pull") : QStringLiteral("%1: %2").arg(failing, r.step(failing)->detail);
    setTile(r.fixture, v);
    addRecordRow(r);
    updateSummary();
    // The journal error is shown after the tile and the row are updated, so the result still
    // appears.
    if (!journal_error.isEmpty()) {
        showMessage(str("prod_journal_err") + QStringLiteral("\n") + journal_error, true);
        m_services.main.setStatusView(str("prod_journal_err"));
    }
    emit recordShown(r.fixture);
}

void ProductionFace::runEnded() {
    // Records the disk lost take the message over. Otherwise an earlier error stays, and only a
    // plain message is replaced by prod_ended.
    const QString lost = m_run->recordsLost();
    if (!lost.isEmpty())
        showMessage(str("prod_journal_err") + QStringLiteral("\n") + lost, true);
    else if (!m_message_error)
        showMessage(str("prod_ended"), false);
    m_services.main.setStatusView(str("prod_ended"));
    for (int i = 0; i < fixtureCount(); ++i)
        refreshTile(i);
    updateButtons();
    updateSummary();
    emit runningChanged(false);
    // The moved-from std::function is set to nullptr explicitly, since a move leaves it in an
    // unspecified state.
    if (auto done = std::move(m_after_stop)) {
        m_after_stop = nullptr;
        // Not inside the run's own call: the one waiting may destroy the face. Records the disk did not take
        // are said before the window goes.
        QTimer::singleShot(0, this, [this, lost, done = std::move(done)] {
            if (!lost.isEmpty())
                m_services.main.setMessageBoxView(str("production"), lost, 0, 3);
            done();
        });
    }
}

QString ProductionFace::summaryText() const {
    return m_summary->text();
}

void ProductionFace::updateSummary() {
    if (!m_run) {
        m_summary->clear();
        return;
    }
    const station::StationTally& t = m_run->tally();
    // The yield shows, with one decimal, only once a unit has passed or failed.
    const QString yield =
        t.passed() + t.failed() > 0 ? QStringLiteral("%1%").arg(t.yieldPercent(), 0, 'f', 1) : str("prod_no_yield");
    // %9 is the rate's number and %10 its unit text, so the rate reads number first, rounded to
    // whole units.
    QString text = QStringLiteral("%1 %2    %3 %4    %5 %6    %7 %8    %9 %10")
                       .arg(str("prod_passed"))
                       .arg(t.passed())
                       .arg(str("prod_failed"))
                       .arg(t.failed())
                       .arg(str("prod_retests"))
                       .arg(t.retests())
                       .arg(str("prod_yield"))
                       .arg(yield)
                       .arg(t.unitsPerHour(m_run->seconds()), 0, 'f', 0)
                       .arg(str("prod_rate"));
    // With a database, the count of records still waiting for it is appended, and its error, when
    // there is one, becomes the tooltip.
    if (m_run->database().enabled()) {
        const QJsonObject db = m_run->database().summaryFields();
        text +=
            QStringLiteral("    %1 %2").arg(str("prod_db")).arg(db.value(QStringLiteral("database_pending")).toInt());
        if (db.contains(QStringLiteral("database_error")))
            m_summary->setToolTip(db.value(QStringLiteral("database_error")).toString());
        else
            m_summary->setToolTip(QString());
    }
    m_summary->setText(text);
}

void ProductionFace::addRecordRow(const station::UnitRecord& r) {
    // The newest record goes on top; past kMaxRecordRows, the oldest rows at the bottom are
    // dropped.
    m_records->insertRow(0);
    const QString failing = r.firstFailingStep();
    const QString cells[ColCount] = {r.time.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
                                     QString::number(r.fixture),
                                     r.unit + (r.retest ? QStringLiteral(" (%1)").arg(str("prod_retests")) : QString()),
                                     r.result(),
                                     failing,
                                     failing.isEmpty() ? QString() : r.step(failing)->detail,
                                     QString::number(r.seconds, 'f', 2)};
    const QByteArray json = QJsonDocument(r.toJson()).toJson(QJsonDocument::Indented);
    for (int c = 0; c < ColCount; ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (c == ColResult)
            item->setForeground(r.result() == QLatin1String("PASS") ? palette::kSuccess : palette::kFailure);
        // The whole record, as indented JSON, rides on the first cell, where showRecord reads it.
        if (c == 0)
            item->setData(kRecordRole, QString::fromUtf8(json));
        m_records->setItem(0, c, item);
    }
    while (m_records->rowCount() > kMaxRecordRows)
        m_records->removeRow(m_records->rowCount() - 1);
}

void ProductionFace::showRecord(int row) {
    const QTableWidgetItem* item = m_records->item(row, 0);
    if (!item)
        return;
    // Parented to the face, so onFace counts it as part of the face. It deletes itself on close,
    // and open() returns without waiting.
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("record_dialog"));
    dialog->setWindowTitle(str("prod_record"));
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QPlainTextEdit(dialog);
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setPlainText(item->data(kRecordRole).toString());
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(560, 480);
    dialog->open();
}
