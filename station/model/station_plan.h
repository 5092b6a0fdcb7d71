#pragma once

#include "database_uri.h"
#include "rf_sweep_request.h"
#include "rf_test_request.h"
#include "serial_line.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace station {

/// One program image of the plan: a file and, for a binary file, its flash address.
struct PlanImage {
    QString file; ///< absolute, resolved against the plan's folder
    std::optional<qint64> addr;
    QString key; ///< where it stands in the plan ("program.images[1]"), for messages
};

/// One RF test of the plan: the request the command line makes too, named and placed in the plan.
struct PlanTest {
    QString name;
    RfTestRequest request;
    QString key; ///< "rf.tests[0]"
    /// `"sweep": {"from", "to", "step"}`: `request` on every channel, its `seconds` on each; the step's figures
    /// hold every channel's.
    std::optional<RfSweepRequest> sweep;
};

/// Where one unit sits on the line: the boot loader it shows up as (by path), and the link its test firmware
/// answers the RF tests on: a USB HID path, or the serial line it is (`port` with its settings; `port`
/// empty when `usb` is used).
struct PlanFixture : SerialLine {
    QString boot_loader;
    QString usb; ///< empty when `port` is used
    QString key; ///< "fixtures[0]"
};

/// How a unit is recognised: the boot loader's USB serial number, the MAC its test firmware reports over USB,
/// the serial number when the boot loader has one and the MAC otherwise, or the label the operator scans
/// (a fixture takes its next unit only once a label was scanned for it).
enum class UnitIdSource { Auto, BootLoaderSerial, Mac, Scan };

/// A production station's plan, read from its JSON file.
struct Plan {
    QString area = QStringLiteral("512K");
    bool verify = true;
    std::vector<PlanImage> images;
    std::vector<PlanTest> tests;
    double rf_wait_seconds = 10; ///< how long a flashed unit has to come back in RF test mode
    std::vector<PlanFixture> fixtures;
    UnitIdSource unit_id = UnitIdSource::Auto;
    QString record;  ///< the record file, absolute
    QString station; ///< the name in the records; the host name when the plan gives none
    /// The line's database the records also go to; none: the record file alone.
    std::optional<DatabaseAddress> database;
};

/// Why a plan is refused: the key that is wrong (empty for the whole file) and what is wrong with it (for a
/// file that is not JSON, where first: "line 3, column 5: not valid JSON: ...").
struct PlanError {
    QString key;
    QString reason;
};

struct PlanResult {
    std::optional<Plan> plan;
    PlanError error;
};

/// Reads a plan strictly: every key must be known, every value of its type and range, before any device
/// is touched. Relative file names are taken against `base_dir` (the plan's folder). Checks no file.
PlanResult parsePlan(const QByteArray& json, const QString& base_dir);

/// `name` as a plain file path: a name beginning with ':' is a file of that name, never a Qt resource.
QString plainPath(const QString& name);

/// "rx-2402" for a test without a name; "rx-sweep-2402-2480" for a sweep.
QString defaultTestName(const PlanTest& test);

} // namespace station
