#pragma once

#include "face_services.h"
#include "fixture_tile.h"
#include "language_ctrl.h"
#include "station_run.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

/// Face 4, the production page: the station for the people on the line. It opens a station plan (the last
/// ones are remembered), checks it as the command line does, and runs it on the same station run: one tile
/// per fixture (the unit, the step with its progress, then a large PASS or FAIL with the first failing step
/// until the board is pulled), the tally above, the latest records below. Stop finishes the units in
/// progress; Stop again abandons them. With a plan that scans labels, a scanner's label (typed, then Enter)
/// goes to the chosen fixture's next unit.
///
/// User-interface thread only; the run's workers reach it through the run's owner calls.
class ProductionFace : public QWidget, public StationRunOwner {
    Q_OBJECT
public:
    static constexpr int kMaxRecentPlans = 8;
    static constexpr int kMaxRecordRows = 500;

    /// The devices' locks live in `lock_dir`, the folder every program of the user shares.
    /// `append` writes the record file (the disk's own flush unless a test or benchmark hands in another).
    explicit ProductionFace(const FaceServices& services, QWidget* parent = nullptr,
                            QString lock_dir = StationRun::defaultLockDir(), RecordJournal::Append append = {});
    ~ProductionFace() override;

    // Face life cycle.
    void initFaceConfig();
    void initFaceView(bool first = true);
    void reflashView();

    /// How long a run that has stopped waits for its last records to reach the disk (StationRun::kRecordWaitMs).
    void setRecordWaitMs(int ms) { m_record_wait_ms = ms; }

    /// A plan offered besides the remembered ones and opened at the first showing when none is remembered:
    /// the simulated demo line's. It is not remembered itself (its folder goes with the program).
    void offerDemoPlan(const QString& path);

    /// File > Open on this face: asks for a plan and opens it.
    void openPlanDialog();
    /// Reads and checks the plan; the face shows it ready, or why it is refused. False when refused.
    bool openPlan(const QString& path);
    /// Starts the plan opened last; false (with the reason shown) when it cannot.
    bool startStation();
    /// The Stop button: finishes the units in progress, a second time abandons them.
    void stopStation();
    /// Scanned label `text` for the chosen fixture; false (with the reason shown) when not taken.
    bool scanLabel(const QString& text);
    void chooseFixture(int fixture);

    bool running() const { return m_run && !m_run->ended(); }
    bool unitsInProgress() const { return m_run && m_run->unitsInProgress(); }
    /// Abandons what runs and calls `done` once the station has stopped (at once when nothing runs).
    void abandonThen(std::function<void()> done);

    // What the face shows, for tests and the window's picture.
    QString planPath() const { return m_plan_path; }
    QString message() const;
    QStringList recentPlans() const;
    int fixtureCount() const { return static_cast<int>(m_tiles.size()); }
    const TileView& tile(int i) const;
    FixtureTile* tileWidget(int i) const { return m_tiles[static_cast<size_t>(i)]; }
    QString summaryText() const;
    QTableWidget* recordsTable() const { return m_records; }
    QLineEdit* labelEdit() const { return m_label_edit; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    const StationRun* run() const { return m_run.get(); }
    const StationSetup* setup() const { return m_setup.get(); }

    // StationRunOwner
    void unitStarted(int fixture) override;
    void stepStarted(int fixture, const QString& step) override;
    void progressChanged(int fixture, int percent) override;
    void fixtureChanged(int fixture) override;
    void unitRecorded(const station::UnitRecord& record, const QString& journal_error) override;
    void runEnded() override;

signals:
    /// The station started or stopped (buttons, the window's close question).
    void runningChanged(bool running);
    /// A unit's record arrived: its tile shows the result, its row is in the table.
    void recordShown(int fixture);

protected:
    /// A scanner types wherever the focus is: its text goes to the label field from every control of the face.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString str(const char* key) const;
    void buildTiles(const station::Plan& plan);
    void showMessage(const QString& text, bool error);
    /// The plan's state: ready (with the record file's history and images), or why the record file is refused.
    void showPlanState();
    void watchJournal();
    void submitLabel();
    bool onFace(const QWidget* w) const;
    void rememberPlan(const QString& path);
    void fillRecentPlans();
    void retranslate();
    void updateButtons();
    void updateSummary();
    void refreshTile(int fixture);
    void setTile(int fixture, const TileView& view);
    void addRecordRow(const station::UnitRecord& record);
    void showRecord(int row);
    QString stepText(const QString& step) const;

    FaceServices m_services;
    const QString m_lock_dir;
    const RecordJournal::Append m_append;
    /// The station's texts (log lines, a download's failing step) stay English, as in the command line's
    /// records, whatever the window's language.
    LanguageControl m_run_texts;
    QString m_plan_path;
    std::unique_ptr<StationSetup> m_setup;
    std::unique_ptr<StationRun> m_run;
    std::vector<FixtureTile*> m_tiles;
    int m_selected = 0;
    bool m_tried_last_plan = false;
    QString m_demo_plan;
    int m_record_wait_ms = StationRun::kRecordWaitMs;
    std::function<void()> m_after_stop;
    QString m_message;
    bool m_message_error = false;

    QComboBox* m_plans = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_message_label = nullptr;
    QLabel* m_summary = nullptr;
    QWidget* m_label_row = nullptr;
    QLabel* m_label_caption = nullptr;
    QLineEdit* m_label_edit = nullptr;
    QLabel* m_label_hint = nullptr;
    QWidget* m_tile_area = nullptr;
    QGridLayout* m_tile_grid = nullptr;
    QLabel* m_records_caption = nullptr;
    QTableWidget* m_records = nullptr;
    QTimer* m_tick = nullptr;
};
