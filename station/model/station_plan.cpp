/*
 * Turns a plan's JSON text into a Plan, or into a PlanError naming the first wrong key by its
 * path, such as "rf.tests[2].limits.per_max". parsePlan reads the top-level object in a fixed
 * order (program, rf, unit_id, fixtures, record, station, database) and hands each part to a
 * reader function. Every Reader of one parse writes into the same PlanError, so a failure deep
 * inside a nested object also stops the outer readers. Each Reader records the keys it asked for,
 * and its finish() reports any others as unknown. RF test values are only type-checked here: their
 * ranges come from RfTestRequest::check and RfSweepRequest::check, whose problems planError
 * rewords at the plan's keys.
 */
#include "station_plan.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace station {

namespace {

// 86400 seconds, one day: the ceiling readTestValues puts on a test's "seconds".
constexpr double kMaxSeconds = 24 * 3600.0;

/// Walks one JSON object: each value is taken once by key, with its type checked; what was not taken at
/// the end is an unknown key. The first problem wins and stops the rest.
class Reader {
public:
    // `key` is this object's own path, empty at the top level; `error` is shared with the
    // enclosing Readers, so a failure here also makes their failed() true.
    Reader(const QJsonObject& obj, QString key, PlanError& error) : m_obj(obj), m_key(std::move(key)), m_error(error) {}

    bool failed() const { return !m_error.reason.isEmpty(); }
    // With m_key "rf.tests[0]", keyOf("mode") gives "rf.tests[0].mode"; at the top level the name
    // stands alone.
    QString keyOf(const QString& name) const { return m_key.isEmpty() ? name : m_key + QLatin1Char('.') + name; }
    // An empty name blames the object itself, as readFixtures does when the usb/port choice is
    // wrong.
    void fail(const QString& name, const QString& reason) {
        if (!failed())
            m_error = {name.isEmpty() ? m_key : keyOf(name), reason};
    }
    bool has(const QString& name) const { return m_obj.contains(name); }

    QJsonValue take(const QString& name) {
        // The key counts as taken even when it is absent or of the wrong type, so finish() names
        // only keys that no reader asked for.
        m_taken.insert(name);
        return m_obj.value(name);
    }
    std::optional<QString> text(const QString& name, bool required = false) {
        const QJsonValue v = take(name);
        if (v.isUndefined()) {
            if (required)
                fail(name, QStringLiteral("missing"));
            return std::nullopt;
        }
        // A text of spaces alone counts as empty.
        if (!v.isString() || v.toString().trimmed().isEmpty()) {
            fail(name, QStringLiteral("expected a non-empty text"));
            return std::nullopt;
        }
        return v.toString();
    }
    // An absent number is not an error, and both bounds are inclusive: with low 0.1 and high 3600,
    // both 0.1 and 3600 pass.
    std::optional<double> number(const QString& name, double low, double high) {
        const QJsonValue v = take(name);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isDouble() || !std::isfinite(v.toDouble())) {
            fail(name, QStringLiteral("expected a number"));
            return std::nullopt;
        }
        const double d = v.toDouble();
        if (d < low || d > high) {
            fail(name, QStringLiteral("%1 is out of range (%2 to %3)").arg(d).arg(low).arg(high));
            return std::nullopt;
        }
        return d;
    }
    std::optional<long long> integer(const QString& name, long long low, long long high) {
        const QJsonValue v = take(name);
        if (v.isUndefined())
            return std::nullopt;
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::floor(d) || !std::isfinite(d)) {
            fail(name, QStringLiteral("expected a whole number"));
            return std::nullopt;
        }
        if (d < double(low) || d > double(high)) {
            fail(name, QStringLiteral("%1 is out of range (%2 to %3)").arg(d).arg(low).arg(high));
            return std::nullopt;
        }
        return static_cast<long long>(d);
    }
    std::optional<bool> boolean(const QString& name) {
        const QJsonValue v = take(name);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isBool()) {
            fail(name, QStringLiteral("expected true or false"));
            return std::nullopt;
        }
        return v.toBool();
    }
    std::optional<QJsonObject> object(const QString& name, bool required = false) {
        const QJsonValue v = take(name);
        if (v.isUndefined()) {
            if (required)
                fail(name, QStringLiteral("missing"));
            return std::nullopt;
        }
        if (!v.isObject()) {
            fail(name, QStringLiteral("expected an object"));
            return std::nullopt;
        }
        return v.toObject();
    }
    std::optional<QJsonArray> array(const QString& name, bool required = false) {
        const QJsonValue v = take(name);
        if (v.isUndefined()) {
            if (required)
                fail(name, QStringLiteral("missing"));
            return std::nullopt;
        }
        if (!v.isArray()) {
            fail(name, QStringLiteral("expected a list"));
            return std::nullopt;
        }
        return v.toArray();
    }
    /// Reports the first key that nothing took.
    void finish() {
        if (failed())
            return;
        // QJsonObject iterates its keys in sorted order, so of two unknown keys the alphabetically
        // first is named.
        for (auto it = m_obj.begin(); it != m_obj.end(); ++it)
            if (!m_taken.contains(it.key())) {
                fail(it.key(), QStringLiteral("unknown key"));
                return;
            }
    }

private:
    const QJsonObject m_obj;
    const QString m_key;
    PlanError& m_error;
    // Every key asked for, whether it was present or not.
    QSet<QString> m_taken;
};

QString itemKey(const QString& list, int i) {
    // itemKey("images", 1) gives "images[1]".
    return QStringLiteral("%1[%2]").arg(list).arg(i);
}

// Flash addresses are 32 bits wide; whatever lies beyond is refused before it is converted.
constexpr qint64 kMaxAddress = 0xFFFFFFFFLL;

/// "0x20000" or 131072; a text so that hexadecimal can be written.
std::optional<qint64> address(Reader& r, const QString& name) {
    // Both "0x20000" and 131072 give 131072, and the text "131072" is read as decimal; 4294967296
    // is refused whichever way it is written.
    const QJsonValue v = r.take(name);
    if (v.isUndefined())
        return std::nullopt;
    std::optional<qint64> a;
    const double d = v.toDouble();
    // A negative, fractional or too large JSON number is not a string either, so it falls through
    // to the error below.
    if (v.isDouble() && d == std::floor(d) && d >= 0 && d <= double(kMaxAddress)) {
        a = static_cast<qint64>(d);
    } else if (v.isString()) {
        const QString t = v.toString().trimmed();
        bool ok = false;
        // toLongLong fails on empty text or stray characters, so "0x" alone or "12k" leaves `a`
        // empty.
        const qint64 n = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                                : t.toLongLong(&ok, 10);
        if (ok && n >= 0 && n <= kMaxAddress)
            a = n;
    }
    if (!a)
        r.fail(name, QStringLiteral("expected an address from 0 to 0xFFFFFFFF (0x hexadecimal text or a whole "
                                    "number)"));
    return a;
}

/// A file named in the plan, against the plan's folder.
QString planFile(const QDir& base, const QString& name) {
    // absoluteFilePath keeps an absolute name and joins a relative one to the plan's folder;
    // cleanPath then removes "." and ".." parts, so "../fw/app.hex" in /plans gives /fw/app.hex.
    return QDir::cleanPath(base.absoluteFilePath(plainPath(name)));
}

void readProgram(const QJsonObject& obj, const QDir& base, Plan& plan, PlanError& error) {
    // A key that is absent leaves the Plan's default in place: area "512K", verify on.
    Reader r(obj, QStringLiteral("program"), error);
    if (const auto area = r.text(QStringLiteral("area")))
        plan.area = *area;
    if (const auto verify = r.boolean(QStringLiteral("verify")))
        plan.verify = *verify;
    const auto images = r.array(QStringLiteral("images"), true);
    // A missing list is reported as missing by array(); an empty one is refused here.
    if (images && images->isEmpty())
        r.fail(QStringLiteral("images"), QStringLiteral("no image given"));
    // The loop stops at the first image that fails, since the image Readers share `error` with
    // `r`.
    for (int i = 0; images && !r.failed() && i < images->size(); ++i) {
        const QString key = r.keyOf(itemKey(QStringLiteral("images"), i));
        if (!images->at(i).isObject()) {
            // No Reader exists for a value that is not an object, so the error is written
            // directly.
            error = {key, QStringLiteral("expected an object with \"file\" (and \"address\")")};
            return;
        }
        Reader ir(images->at(i).toObject(), key, error);
        PlanImage image;
        image.key = key;
        if (const auto file = ir.text(QStringLiteral("file"), true))
            image.file = planFile(base, *file);
        // With no "address" the image's `addr` stays empty.
        image.addr = address(ir, QStringLiteral("address"));
        ir.finish();
        plan.images.push_back(image);
    }
    r.finish();
}

/// A figure of a message: whole numbers without a fraction or an exponent.
QString figure(double v) {
    // QString::number alone prints 2480000 as "2.48e+06"; a whole value below 1e15 is instead
    // printed through qint64 as "2480000", while 0.5 stays "0.5".
    return v == std::floor(v) && std::fabs(v) < 1e15 ? QString::number(static_cast<qint64>(v)) : QString::number(v);
}

/// The request's problem in the plan's words, at its key.
PlanError planError(const RfTestRequest::Problem& problem, const QString& test_key, const QJsonObject& test) {
    // The plan groups per_max and rssi_min under "limits", while the request holds them flat, so
    // the key path gets ".limits." and the value is looked up in that group.
    const bool limit = problem.key == QLatin1String("per_max") || problem.key == QLatin1String("rssi_min");
    const QString key = test_key + (limit ? QStringLiteral(".limits.") : QStringLiteral(".")) + problem.key;
    const QJsonObject holder = limit ? test.value(QStringLiteral("limits")).toObject() : test;
    // The value is read back from the plan's own JSON for the message; a key that is absent there
    // reads as 0.
    const double value = holder.value(problem.key).toDouble();
    switch (problem.kind) {
    case RfTestRequest::Problem::NotForMode:
        return {key, QStringLiteral("does not apply to '%1'").arg(test.value(QStringLiteral("mode")).toString())};
    case RfTestRequest::Problem::NotAChannel:
        return {key, QStringLiteral("%1 MHz is not a channel (2402, 2404 ... 2480)").arg(figure(value))};
    case RfTestRequest::Problem::Needs:
        return {
            key,
            QStringLiteral("needs \"%1\"%2").arg(problem.needs, limit ? QStringLiteral(" of the test") : QString())};
    case RfTestRequest::Problem::EndsByItself:
        return {key, QStringLiteral("does not apply to a counted transmission (\"packets\")")};
    case RfTestRequest::Problem::NotForSweep:
        // When the mode itself is the problem, the fault lies in giving a sweep to this mode at
        // all, so the message names ".sweep".
        if (problem.key == QLatin1String("mode"))
            return {
                test_key + QStringLiteral(".sweep"),
                QStringLiteral("does not apply to '%1' (rx or tx)").arg(test.value(QStringLiteral("mode")).toString())};
        return {key, QStringLiteral(
                         "does not apply to a sweep (\"sweep\" gives the channels, \"seconds\" the time on each)")};
    case RfTestRequest::Problem::Missing:
        return {key, QStringLiteral("missing (the time on each channel of the sweep)")};
    case RfTestRequest::Problem::Reversed:
        return {test_key + QStringLiteral(".sweep.to"), QStringLiteral("below \"from\"")};
    // Any other kind is a range problem, e.g. "3000 is out of range (2402 to 2480)".
    default:
        return {
            key,
            QStringLiteral("%1 is out of range (%2 to %3)").arg(value).arg(figure(problem.low), figure(problem.high))};
    }
}

/// The test's values as the plan gives them, checked for their type only: their rules are the request's.
void readTestValues(Reader& r, RfTestRequest& q, PlanError& error) {
    // Any whole number of a double fits; beyond 2^53 it is out of every field's range anyway.
    constexpr long long kWide = 1LL << 53;
    // Casting a double outside qint64 is undefined, so the value is clamped first: 1e300 becomes
    // 2^53, which the request's check then reports out of range, and planError still quotes the
    // plan's 1e+300.
    const auto whole = [&r](const char* name, std::optional<qint64>& field) {
        const QString key = QLatin1String(name);
        const QJsonValue v = r.take(key);
        if (v.isUndefined())
            return;
        const double d = v.toDouble();
        if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d))
            return r.fail(key, QStringLiteral("expected a whole number"));
        field = static_cast<qint64>(std::clamp(d, double(-kWide), double(kWide)));
    };
    whole("freq", q.freq);
    whole("power", q.power);
    whole("length", q.length);
    whole("payload", q.payload);
    whole("phy", q.phy);
    whole("modulation_index", q.modulation_index);
    whole("packets", q.packets);
    whole("repeat", q.repeat);
    // A station's test ends within a day; the request's own rule allows a week.
    if (const auto v = r.number(QStringLiteral("seconds"), 0.001, kMaxSeconds))
        q.seconds = *v;
    if (const auto v = r.boolean(QStringLiteral("rssi")))
        q.rssi = *v;
    whole("expected", q.expected);
    // The limits are read only when nothing has failed yet; `lr` writes into the same error as
    // `r`.
    if (const auto limits = r.object(QStringLiteral("limits")); limits && !r.failed()) {
        Reader lr(*limits, r.keyOf(QStringLiteral("limits")), error);
        // Any finite number is accepted here, because the request's check decides the limits'
        // ranges.
        const double any = std::numeric_limits<double>::max();
        q.per_max = lr.number(QStringLiteral("per_max"), -any, any);
        q.rssi_min = lr.number(QStringLiteral("rssi_min"), -any, any);
        lr.finish();
    }
}

void readTest(const QJsonValue& value, const QString& key, Plan& plan, PlanError& error) {
    if (!value.isObject()) {
        error = {key, QStringLiteral("expected an object")};
        return;
    }
    Reader r(value.toObject(), key, error);
    PlanTest t;
    t.key = key;
    const auto mode = r.text(QStringLiteral("mode"), true);
    // A missing or non-text mode leaves `mode` empty, so reading stops here.
    if (r.failed())
        return;
    const auto m = RfTestRequest::modeOf(*mode);
    if (!m)
        return r.fail(QStringLiteral("mode"), QStringLiteral("unknown test mode '%1' (tx, rx or carrier)").arg(*mode));
    RfTestRequest& q = t.request;
    q.mode = *m;
    // The limits are the plan's group of the request's rx fields.
    if (r.has(QStringLiteral("limits")) && q.mode != RfTestRequest::Rx)
        r.fail(QStringLiteral("limits"), QStringLiteral("does not apply to '%1'").arg(*mode));
    if (const auto name = r.text(QStringLiteral("name")))
        t.name = *name;
    // The values are read before the sweep because the sweep copies the finished request into
    // `sw.test`.
    readTestValues(r, q, error);
    if (const auto sweep = r.object(QStringLiteral("sweep")); sweep && !r.failed()) {
        Reader sr(*sweep, r.keyOf(QStringLiteral("sweep")), error);
        RfSweepRequest sw;
        sw.test = q;
        for (const auto& [name, field] :
             {std::make_pair(QStringLiteral("from"), &sw.from), std::make_pair(QStringLiteral("to"), &sw.to),
              std::make_pair(QStringLiteral("step"), &sw.step)})
            if (const auto v = sr.number(name, -1e9, 1e9)) {
                if (*v != std::floor(*v))
                    sr.fail(name, QStringLiteral("expected a whole number"));
                *field = static_cast<qint64>(*v);
            }
        sr.finish();
        // r.failed() also sees failures of `sr` and of the limits through the shared error, so the
        // sweep is checked only when everything read cleanly.
        if (!r.failed()) {
            if (const auto problem = sw.check()) {
                // A bad from, to or step is reported with the channel list the check gives, e.g.
                // "2403 is not one of ..."; a Reversed problem and problems with the test's own
                // values go through planError.
                const bool own = problem->key == QLatin1String("from") || problem->key == QLatin1String("to") ||
                                 problem->key == QLatin1String("step");
                if (own && problem->kind != RfTestRequest::Problem::Reversed)
                    error = {r.keyOf(QStringLiteral("sweep")) + QLatin1Char('.') + problem->key,
                             QStringLiteral("%1 is not one of %2")
                                 .arg(figure(problem->key == QLatin1String("from") ? sw.from
                                             : problem->key == QLatin1String("to") ? sw.to
                                                                                   : sw.step),
                                      problem->range)};
                else
                    error = planError(*problem, key, value.toObject());
            }
        }
        // The sweep is kept even after a failure, because parsePlan drops the whole plan on any
        // error.
        t.sweep = sw;
    } else if (!r.failed()) {
        // A test without a sweep has its request checked on its own.
        if (const auto problem = q.check())
            error = planError(*problem, key, value.toObject());
    }
    // With neither packets nor seconds the test has no end; only tx may end on packets, hence the
    // two messages.
    if (!r.failed() && !q.packets && !q.seconds)
        r.fail(QStringLiteral("seconds"), q.mode == RfTestRequest::Tx ? QStringLiteral("missing (or give \"packets\")")
                                                                      : QStringLiteral("missing"));
    r.finish();
    // A test given no name is named after its request, e.g. "rx-2402".
    if (t.name.isEmpty())
        t.name = defaultTestName(t);
    plan.tests.push_back(t);
}

void readRf(const QJsonObject& obj, Plan& plan, PlanError& error) {
    Reader r(obj, QStringLiteral("rf"), error);
    // How long a flashed unit may take to come back in RF test mode: 0.1 to 3600 seconds.
    if (const auto wait = r.number(QStringLiteral("wait_seconds"), 0.1, 3600))
        plan.rf_wait_seconds = *wait;
    const auto tests = r.array(QStringLiteral("tests"), true);
    for (int i = 0; tests && !r.failed() && i < tests->size(); ++i)
        readTest(tests->at(i), r.keyOf(itemKey(QStringLiteral("tests"), i)), plan, error);
    // Names must differ across all tests and from flash, verify, rf_mode and rf_link; two unnamed
    // tests on one channel both default to e.g. "tx-2440" and clash.
    if (!r.failed()) {
        QSet<QString> names;
        for (const PlanTest& t : plan.tests) {
            if (names.contains(t.name) || t.name == QLatin1String("flash") || t.name == QLatin1String("verify") ||
                t.name == QLatin1String("rf_mode") || t.name == QLatin1String("rf_link")) {
                error = {t.key + QStringLiteral(".name"),
                         QStringLiteral("'%1' names another step already; give each test its own name").arg(t.name)};
                return;
            }
            names.insert(t.name);
        }
    }
    r.finish();
}

/// A serial fixture's settings beside its "port", as the command line names them; each may be left out.
constexpr const char* kSerialSettings[] = {"baud", "parity", "data_bits", "stop_bits"};

void readSerialSettings(Reader& r, SerialLine& line) {
    // The baud, data bits and stop bits are bounded by SerialLine's limits; parity must be one of
    // its names.
    if (const auto v = r.integer(QStringLiteral("baud"), SerialLine::kMinBaud, SerialLine::kMaxBaud))
        line.baud = static_cast<int>(*v);
    if (const auto v = r.text(QStringLiteral("parity"))) {
        if (const auto p = SerialLine::parityOf(*v))
            line.parity = *p;
        else
            r.fail(QStringLiteral("parity"), QStringLiteral("unknown '%1' (%2)").arg(*v, SerialLine::parityRange()));
    }
    if (const auto v = r.integer(QStringLiteral("data_bits"), SerialLine::kMinDataBits, SerialLine::kMaxDataBits))
        line.dbit = static_cast<int>(*v);
    if (const auto v = r.number(QStringLiteral("stop_bits"), SerialLine::kMinStopBits, SerialLine::kMaxStopBits))
        line.stop = *v;
}

void readFixtures(const QJsonArray& list, Plan& plan, PlanError& error) {
    QSet<QString> boot_loaders;
    // No Reader encloses the list, so the loop checks the shared error itself and stops at the
    // first failure.
    for (int i = 0; i < list.size() && error.reason.isEmpty(); ++i) {
        const QString key = itemKey(QStringLiteral("fixtures"), i);
        if (!list.at(i).isObject()) {
            error = {key, QStringLiteral("expected an object with \"boot_loader\" and \"usb\" or \"port\"")};
            return;
        }
        Reader r(list.at(i).toObject(), key, error);
        PlanFixture f;
        f.key = key;
        if (const auto v = r.text(QStringLiteral("boot_loader"), true))
            f.boot_loader = *v;
        if (const auto v = r.text(QStringLiteral("usb")))
            f.usb = *v;
        if (const auto v = r.text(QStringLiteral("port")))
            f.port = *v;
        readSerialSettings(r, f);
        // This relies on plan.tests, so rf must be read before the fixtures; with no RF tests
        // neither "usb" nor "port" is required, and both may be given.
        if (!r.failed() && !plan.tests.empty() && f.usb.isEmpty() == f.port.isEmpty())
            r.fail(QString(), QStringLiteral("give exactly one of \"usb\" and \"port\" for the RF tests"));
        // Serial settings go with "port" only; a fixture on USB that names "baud" is refused.
        for (const char* name : kSerialSettings)
            if (!r.failed() && r.has(QLatin1String(name)) && f.port.isEmpty())
                r.fail(QLatin1String(name), QStringLiteral("applies to \"port\" only"));
        // Two fixtures may not share a boot loader path.
        if (!r.failed() && boot_loaders.contains(f.boot_loader))
            r.fail(QStringLiteral("boot_loader"), QStringLiteral("the same boot loader is in another fixture"));
        r.finish();
        boot_loaders.insert(f.boot_loader);
        plan.fixtures.push_back(f);
    }
}

} // namespace

QString plainPath(const QString& name) {
    // Qt takes a name beginning with ':' for one of the program's own resources, and QDir counts it as
    // absolute; a plan means a file.
    return name.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + name : name;
}

QString defaultTestName(const PlanTest& test) {
    // An rx sweep from 2402 to 2480 is named "rx-sweep-2402-2480".
    if (test.sweep)
        return QStringLiteral("%1-sweep-%2-%3")
            .arg(RfTestRequest::modeName(test.request.mode))
            .arg(test.sweep->from)
            .arg(test.sweep->to);
    return QStringLiteral("%1-%2").arg(RfTestRequest::modeName(test.request.mode)).arg(test.request.frequency());
}

PlanResult parsePlan(const QByteArray& json, const QString& base_dir) {
    PlanResult result;
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        const QByteArray before = json.left(parse_error.offset);
        const int line = before.count('\n') + 1;
        const int column = parse_error.offset - (before.lastIndexOf('\n') + 1) + 1;
        // The whole file is wrong; where, comes first, as a key would.
        result.error = {QString(), QStringLiteral("line %1, column %2: not valid JSON: %3")
                                       .arg(line)
                                       .arg(column)
                                       .arg(parse_error.errorString())};
        return result;
    }
    if (!doc.isObject()) {
        result.error = {QString(), QStringLiteral("expected a JSON object")};
        return result;
    }
    const QDir base(base_dir);
    Plan plan;
    // All readers below write into result.error, so setting it anywhere stops the rest.
    PlanError& error = result.error;
    // The top-level Reader has an empty key, so its keys appear bare, e.g. "record".
    Reader r(doc.object(), QString(), error);
    // "program" is required; "rf" below may be left out, leaving the plan with no tests.
    if (const auto program = r.object(QStringLiteral("program"), true))
        readProgram(*program, base, plan, error);
    if (!r.failed())
        if (const auto rf = r.object(QStringLiteral("rf")))
            readRf(*rf, plan, error);
    if (!r.failed()) {
        // Without "unit_id" the plan keeps UnitIdSource::Auto.
        if (const auto id = r.text(QStringLiteral("unit_id"))) {
            if (*id == QLatin1String("auto"))
                plan.unit_id = UnitIdSource::Auto;
            else if (*id == QLatin1String("boot_loader_serial"))
                plan.unit_id = UnitIdSource::BootLoaderSerial;
            else if (*id == QLatin1String("mac"))
                plan.unit_id = UnitIdSource::Mac;
            else if (*id == QLatin1String("scan"))
                plan.unit_id = UnitIdSource::Scan;
            else
                r.fail(QStringLiteral("unit_id"),
                       QStringLiteral("unknown '%1' (auto, boot_loader_serial, mac or scan)").arg(*id));
        }
    }
    if (!r.failed()) {
        // "fixtures" is required and may not be empty; the fixtures are read after rf because
        // their check depends on the tests.
        const auto fixtures = r.array(QStringLiteral("fixtures"), true);
        if (fixtures && fixtures->isEmpty())
            r.fail(QStringLiteral("fixtures"), QStringLiteral("no fixture given"));
        else if (fixtures)
            readFixtures(*fixtures, plan, error);
    }
    // Setting `error` here also makes r.failed() true, so the USB check below is skipped.
    if (!r.failed() && plan.unit_id == UnitIdSource::Mac && plan.tests.empty())
        error = {QStringLiteral("unit_id"), QStringLiteral("\"mac\" needs RF tests: the MAC is read when their link "
                                                           "opens")};
    if (!r.failed() && plan.unit_id == UnitIdSource::Mac) {
        // The first fixture that uses a serial port is the one named.
        for (const PlanFixture& f : plan.fixtures)
            if (f.usb.isEmpty()) {
                error = {f.key, QStringLiteral("\"unit_id\": \"mac\" needs a USB link: only a USB device reports "
                                               "its MAC")};
                break;
            }
    }
    // "record" is required and resolved against the plan's folder like the images.
    if (!r.failed())
        if (const auto record = r.text(QStringLiteral("record"), true))
            plan.record = planFile(base, *record);
    if (!r.failed()) {
        // Without "station" the host name is used.
        plan.station = r.text(QStringLiteral("station")).value_or(QSysInfo::machineHostName());
    }
    if (!r.failed())
        if (const auto uri = r.text(QStringLiteral("database"))) {
            QString reason;
            // parseDatabaseUri fills `reason` when it refuses the text, and that reason becomes
            // the message.
            plan.database = parseDatabaseUri(*uri, &reason);
            if (!plan.database)
                r.fail(QStringLiteral("database"), reason);
        }
    // The top-level keys nothing asked for are reported last; after an earlier failure finish()
    // reports nothing more.
    r.finish();
    // With any error the partly built plan is dropped, so `plan` and `error` are never both set.
    if (error.reason.isEmpty())
        result.plan = std::move(plan);
    return result;
}

} // namespace station
