#pragma once

#include "image_set.h"
#include "record_journal.h"
#include "station_database.h"
#include "station_fixture.h"
#include "station_plan.h"
#include "station_tally.h"
#include "unit_record.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SerialPortFind;
class Texts;

/// A plan made ready to run: read and checked, its images loaded, its ports resolved, its record journal
/// opening. Every check is done here, before a device is touched; the record file's own checks (its folder,
/// a torn last line) come from the journal's worker (recordRefusal()).
struct StationSetup {
    station::Plan plan;
    image_set::Result images;
    /// Shared so that a plan read again (at Start) keeps the journal it had: its history is read once.
    std::shared_ptr<RecordJournal> journal;
    /// One line per image: file, range, size, CRC-32.
    QStringList image_lines;

    /// The plan at `path` read strictly: every command that takes a plan reads it here, and tells a refusal
    /// with message(). The error names the key and what is wrong with it (for a file that is not JSON, the
    /// line and column first).
    static station::PlanResult readPlan(const QString& path);
    /// Reads the plan at `path` and makes it ready; nothing, with the error set, when refused. The journal of
    /// `keep` goes on serving when the plan names the same record file; else a new one opens (`append`:
    /// how it writes, the disk's own by default).
    static std::unique_ptr<StationSetup> prepare(const QString& path, const Texts& texts, station::PlanError* error,
                                                 std::shared_ptr<RecordJournal> keep = {},
                                                 const RecordJournal::Append& append = {});
    /// "plan.json: fixtures[1].usb: not a path", "plan.json: line 3, column 5: not valid JSON: ...": how a
    /// refusal reads everywhere.
    static QString message(const QString& path, const station::PlanError& error);
    /// Why the record file cannot take records, once the journal knows; nothing while it is fine or not known.
    std::optional<station::PlanError> recordRefusal() const;
    /// The torn last line the journal closed off; empty when the file ended cleanly (or is not open yet).
    QString tornNote() const;
};

/// What a station run tells the one who watches it: the command line's output, the production face.
/// Every call comes on the run's thread.
class StationRunOwner {
public:
    virtual ~StationRunOwner() = default;
    virtual void unitStarted(int fixture) = 0;
    /// A step began on the fixture: "flash", "verify", "rf_mode", "rf_link" or a test's name.
    virtual void stepStarted(int fixture, const QString& step) = 0;
    /// How far the fixture's unit is, 0..100.
    virtual void progressChanged(int fixture, int percent) = 0;
    /// The fixture's state, its label or a board waiting for one changed.
    virtual void fixtureChanged(int fixture) = 0;
    /// The unit's record is on the disk; with `journal_error` it could not be written and the run stops.
    virtual void unitRecorded(const station::UnitRecord& record, const QString& journal_error) = 0;
    /// Every fixture has stopped.
    virtual void runEnded() = 0;
};

/// One run of a station: the plan's fixtures work in parallel, each unit gets its record in the journal
/// (then the database, when the plan names one) and the tally counts them, until every fixture has stopped.
///
/// User-interface thread only; the downloads and tests run on their controllers' workers.
class StationRun : public QObject {
    Q_OBJECT
public:
    /// How often the station looks for units coming and going.
    static constexpr int kScanMs = 50;
    /// How long a run that has stopped waits for its last records to reach the disk.
    static constexpr int kRecordWaitMs = 30000;

    enum class Stop { Running, Finishing, Abandoning };

    /// What a scanned label did: the fixture that took it (-1: refused, `why` says why) and the label it
    /// replaced there.
    struct LabelTaken {
        int fixture = -1;
        std::optional<QString> replaced;
        QString why;
    };

    /// `units`: end after that many units (none: until stopped). `setup` outlives the run. The devices'
    /// locks live in `lock_dir`, the folder every program of the user shares (defaultLockDir()).
    StationRun(StationSetup& setup, std::optional<long long> units, const Texts& texts, StationRunOwner& owner,
               const QString& lock_dir, QObject* parent = nullptr);
    static QString defaultLockDir();
    ~StationRun() override;

    /// Starts looking for units; returns at once. The owner hears runEnded() once every fixture stopped.
    void start();
    /// The first call finishes the units in progress and records them; a later one abandons them (recorded
    /// as abandoned). Returns what the run does now.
    Stop stop();
    Stop stopping() const { return m_stop; }
    bool ended() const { return m_ended; }
    /// A unit is being flashed or tested on some fixture.
    bool unitsInProgress() const;

    /// With a plan that scans labels: gives `id` to the next unit of `fixture` (-1: labelFixture()).
    LabelTaken takeLabel(const QString& id, int fixture = -1);
    /// The fixture a label goes to when nobody chose one: the first whose board waits for its label, else the
    /// first running one without a label; -1 when every fixture has one.
    int labelFixture() const;

    const station::Plan& plan() const { return m_setup.plan; }
    const StationSetup& setup() const { return m_setup; }
    const StationFixture& fixture(int i) const { return *m_fixtures[static_cast<size_t>(i)]; }
    int fixtureCount() const { return static_cast<int>(m_fixtures.size()); }
    const station::StationTally& tally() const { return m_tally; }
    const StationDatabase& database() const { return m_database; }
    bool journalFailed() const { return m_journal_failed; }
    /// Seconds since start().
    double seconds() const;
    /// The tally, and what waits for the database when the plan names one.
    QString summaryLine() const;
    /// The summary as JSON: passed, failed, abandoned, retests, yield, units per hour, seconds, database.
    QJsonObject summaryFields() const;
    /// Gives the database worker a little time to send the last records (StationDatabase::finish).
    void finishDatabase() { m_database.finish(); }
    /// Records handed to the journal and not yet on the disk.
    int recordsPending() const { return m_setup.journal->pending(); }
    /// Why the run ended with records the disk did not take in time; empty otherwise.
    const QString& recordsLost() const { return m_records_lost; }
    void setRecordWaitMs(int ms) { m_record_wait.setInterval(ms); }
    /// The steady clock (ms) the fixtures' waits for a unit run on; tests move their own. Before start().
    void setClock(std::function<qint64()> clock_ms) { m_clock_ms = std::move(clock_ms); }

private:
    void scan();
    void onUnitDone(const station::UnitRecord& unit);
    void onWritten(const station::UnitRecord& record, const QString& error);
    void onFixtureStopped();
    void end();
    void drainAll();

    StationSetup& m_setup;
    const std::optional<long long> m_units;
    StationRunOwner& m_owner;
    std::vector<station::UnitRecord::Firmware> m_firmware;
    std::vector<DfuControl::Image> m_data;
    std::unique_ptr<SerialPortFind> m_ports;
    std::vector<std::unique_ptr<StationFixture>> m_fixtures;
    /// Each fixture's records on their way to the disk: it takes no new unit before they are there.
    std::vector<int> m_writing;
    QTimer m_record_wait;
    std::function<qint64()> m_clock_ms;
    QString m_records_lost;
    station::StationTally m_tally;
    QElapsedTimer m_elapsed;
    QTimer m_scan;
    Stop m_stop = Stop::Running;
    bool m_ended = false;
    bool m_journal_failed = false;
    /// The record file stays the first durable write; the database gets it from there.
    StationDatabase m_database;
};
