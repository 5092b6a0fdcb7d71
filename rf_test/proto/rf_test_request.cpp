/*
 * Holds the rules for one RF test: a per-mode table of fields with the modes each applies to and
 * its numeric range. valueOf reads any field as a double so that check() can compare all of them
 * the same way. check() first refuses fields given for the wrong mode, then walks the table for
 * ranges, grid and dependencies. toParams maps the request onto RfTestParams, and judge turns a
 * gathered Outcome into pass/fail reasons and figures.
 */
#include "rf_test_request.h"

#include "hci_channel_command.h"
#include "hci_le_rx_v2.h"
#include "hci_le_tx_v2.h"
#include "hci_tx_power.h"

#include <QtMath>

#include <algorithm>
#include <csignal>

namespace {

// One bit per mode, so a Rule's `modes` is a mask tested with `1u << mode`.
constexpr unsigned kTx = 1u << RfTestRequest::Tx;
constexpr unsigned kRx = 1u << RfTestRequest::Rx;
constexpr unsigned kCarrier = 1u << RfTestRequest::Carrier;
// The longest accepted test: one week, in seconds.
constexpr double kMaxSeconds = 7 * 24 * 3600.0;

/// One field's rule: the modes it applies to and its values.
struct Rule {
    // The field's name as the plan writes it; valueOf and check() look it up by this text.
    const char* key;
    unsigned modes;
    // A rule with low above high marks a flag, whose value is never range-checked.
    double low;
    double high;
};

// Unknown keys and unset fields both give nullopt. A flag set to false gives 0.0, so it still
// counts as given.
std::optional<double> valueOf(const RfTestRequest& r, const QString& key) {
    const auto num = [](const auto& o) { return o ? std::optional<double>(double(*o)) : std::nullopt; };
    const auto flag = [](const std::optional<bool>& o) { return o ? std::optional<double>(*o) : std::nullopt; };
    if (key == QLatin1String("freq"))
        return num(r.freq);
    if (key == QLatin1String("length"))
        return num(r.length);
    if (key == QLatin1String("payload"))
        return num(r.payload);
    if (key == QLatin1String("phy"))
        return num(r.phy);
    if (key == QLatin1String("power"))
        return num(r.power);
    if (key == QLatin1String("packets"))
        return num(r.packets);
    if (key == QLatin1String("repeat"))
        return num(r.repeat);
    if (key == QLatin1String("no_reply"))
        return flag(r.no_reply);
    if (key == QLatin1String("modulation_index"))
        return num(r.modulation_index);
    if (key == QLatin1String("seconds"))
        return r.seconds;
    if (key == QLatin1String("rssi"))
        return flag(r.rssi);
    if (key == QLatin1String("expected"))
        return num(r.expected);
    if (key == QLatin1String("per_max"))
        return r.per_max;
    if (key == QLatin1String("rssi_min"))
        return r.rssi_min;
    return std::nullopt;
}

/// In the order the fields are checked. A flag has no values to check (low > high).
std::vector<Rule> rules(RfTestRequest::Mode mode) {
    // PHY is 1-based, so its range runs from 1 up to the number of PHY items for the mode; tx and
    // rx lists may differ in length.
    const double phy_high = mode == RfTestRequest::Tx ? HciLeTxV2::phy_items.size() : HciLeRxV2::phy_items.size();
    return {
        {"freq", kTx | kRx | kCarrier, HciChannelCommand::kMinFreq, HciChannelCommand::kMaxFreq},
        {"length", kTx, 0, 255},
        {"payload", kTx, 0, double(HciLeTxV2::payload_items.size() - 1)},
        {"packets", kTx, 1, 0xFFFF},
        {"repeat", kTx, 1, 0xFFFF},
        {"power", kTx | kCarrier, HciTxPower::kMinPower, HciTxPower::kMaxPower},
        {"no_reply", kTx | kCarrier, 1, 0},
        {"phy", kTx | kRx, 1, phy_high},
        {"modulation_index", kRx, 0, double(HciLeRxV2::modu_items.size() - 1)},
        {"seconds", kTx | kRx | kCarrier, 0, kMaxSeconds},
        {"rssi", kRx, 1, 0},
        {"expected", kRx, 1, 0x7FFFFFFF},
        {"per_max", kRx, 0, 100},
        {"rssi_min", kRx, -127, 20}, // what an RSSI byte can say
    };
}

} // namespace

// Some keys have a fixed human text. Any other key in the table gets its rule's limits, so
// "length" gives "0 to 255". Keys not in the table give an empty string.
QString RfTestRequest::rangeOf(const QString& key, Mode mode) {
    if (key == QLatin1String("freq"))
        return QStringLiteral("2402, 2404 ... 2480 MHz");
    if (key == QLatin1String("power"))
        return QStringLiteral("%1 to %2 dBm").arg(HciTxPower::kMinPower).arg(HciTxPower::kMaxPower);
    if (key == QLatin1String("modulation_index"))
        return QStringLiteral("0 or 1");
    if (key == QLatin1String("seconds"))
        return QStringLiteral("a positive number of seconds");
    if (key == QLatin1String("expected"))
        return QStringLiteral("a positive packet count");
    if (key == QLatin1String("per_max"))
        return QStringLiteral("0 to 100 percent");
    if (key == QLatin1String("rssi_min"))
        return QStringLiteral("-127 to 20 dBm");
    for (const Rule& r : rules(mode))
        if (key == QLatin1String(r.key))
            return QStringLiteral("%1 to %2").arg(r.low).arg(r.high);
    return QString();
}

std::optional<RfTestRequest::Problem> RfTestRequest::check() const {
    const std::vector<Rule> all = rules(mode);
    const auto problem = [this](Problem::Kind kind, const QString& key) {
        Problem p;
        p.kind = kind;
        p.key = key;
        p.range = rangeOf(key, mode);
        return p;
    };
    // Fields given for another mode first: the one that does not apply says more than its value.
    for (const char* key : {"length", "payload", "packets", "repeat", "power", "no_reply", "phy", "modulation_index",
                            "rssi", "expected", "per_max", "rssi_min"}) {
        // Every key in the list above has a Rule, so the search always finds one.
        const auto rule = std::find_if(all.begin(), all.end(), [&](const Rule& r) { return qstrcmp(r.key, key) == 0; });
        // A flag given as false is still refused in a mode it does not apply to.
        if (valueOf(*this, QLatin1String(key)) && !(rule->modes & (1u << mode)))
            return problem(Problem::NotForMode, QLatin1String(key));
    }
    for (const Rule& rule : all) {
        const QString key = QLatin1String(rule.key);
        const auto v = valueOf(*this, key);
        const bool seconds = key == QLatin1String("seconds");
        // The seconds rule has an inclusive low of 0, so 0 seconds is also refused here and
        // reported with low 0.
        if (v && rule.low <= rule.high && (*v < rule.low || *v > rule.high || (seconds && *v <= 0))) {
            Problem p = problem(Problem::OutOfRange, key);
            p.low = rule.low;
            p.high = rule.high;
            return p;
        }
        // Only the channels' own frequencies, as the face's channel list offers them.
        if (v && key == QLatin1String("freq") && (qint64(*v) - HciChannelCommand::kMinFreq) % 2 != 0)
            return problem(Problem::NotAChannel, key);
        if (v && key == QLatin1String("repeat") && !packets) {
            Problem p = problem(Problem::Needs, key);
            p.needs = QStringLiteral("packets");
            return p;
        }
        // A counted transmission ends after its packets, so a time limit would contradict it.
        if (v && seconds && mode == Tx && packets)
            return problem(Problem::EndsByItself, key);
        if (v && key == QLatin1String("per_max") && !expected) {
            Problem p = problem(Problem::Needs, key);
            p.needs = QStringLiteral("expected");
            return p;
        }
    }
    return std::nullopt;
}

// Unset fields take the same defaults as RfTestParams. PHY goes from 1-based to a list position,
// so phy 2 becomes position 1, and only the active mode's PHY is written.
RfTestParams RfTestRequest::toParams() const {
    RfTestParams p;
    p.tmode = mode;
    // One frequency feeds all three modes' fields, so whichever mode runs sees it.
    p.tx_freq = p.rx_freq = p.c_freq = frequency();
    p.tx_pow = p.c_pow = static_cast<int>(power.value_or(0));
    p.tx_dlen = static_cast<int>(length.value_or(37));
    p.tx_payload = static_cast<int>(payload.value_or(0));
    if (mode == Tx)
        p.tx_phy = static_cast<int>(phy.value_or(1)) - 1;
    else
        p.rx_phy = static_cast<int>(phy.value_or(1)) - 1;
    p.rx_modi = static_cast<int>(modulation_index.value_or(0));
    p.tx_pack = static_cast<int>(packets.value_or(0));
    p.tx_times = static_cast<int>(repeat.value_or(1));
    p.tx_nrpt = p.c_nrpt = no_reply.value_or(false);
    // Also true when only rssi_min is set, because judging that limit needs a reading.
    p.rx_rssi = readsRssi();
    return p;
}

QString RfTestRequest::modeName(Mode mode) {
    switch (mode) {
    case Tx:
        return QStringLiteral("tx");
    case Rx:
        return QStringLiteral("rx");
    // Covers Carrier and any value outside the enum.
    default:
        return QStringLiteral("carrier");
    }
}

// The exact inverse of modeName: matching is case-sensitive, and any other text gives nullopt.
std::optional<RfTestRequest::Mode> RfTestRequest::modeOf(const QString& name) {
    for (const Mode m : {Tx, Rx, Carrier})
        if (name == modeName(m))
            return m;
    return std::nullopt;
}

// Example: expected 1600 and received 1100 lose 500, giving 31.25%. Receiving more than expected
// gives 0, and a non-positive expected also gives 0.
double RfTestRequest::packetErrorRate(qint64 expected, qint64 received) {
    if (expected <= 0)
        return 0.0;
    const qint64 lost = std::max<qint64>(0, expected - received);
    return 100.0 * static_cast<double>(lost) / static_cast<double>(expected);
}

RfTestRequest::Verdict RfTestRequest::judge(const Outcome& o) const {
    Verdict v;
    QString failure;
    if (!o.failed_step.isEmpty()) {
        // A code of 0 means the device never replied; any other code is reported as a plain
        // failure.
        failure = QStringLiteral("%1: %2").arg(o.failed_step, o.failed_code == 0 ? QStringLiteral("no reply")
                                                                                 : QStringLiteral("failed"));
        v.fails << failure;
    }
    if (o.window_s) // to the microsecond: the device's confirmation and our command are no finer
        v.figures.insert(QStringLiteral("window_s"), qRound64(*o.window_s * 1e6) / 1e6);
    if (mode == Rx) {
        if (o.received)
            v.figures.insert(QStringLiteral("received"), *o.received);
        else if (failure.isEmpty())
            v.fails << QStringLiteral("no packet count read");
        if (o.rssi)
            v.figures.insert(QStringLiteral("rssi"), *o.rssi);
        // PER needs both the expected and received counts. The limit is exceeded only strictly, so
        // 31.25% fails a 30.8% limit while a PER equal to the limit passes.
        if (expected && o.received) {
            v.per = packetErrorRate(*expected, *o.received);
            v.figures.insert(QStringLiteral("expected"), double(*expected));
            v.figures.insert(QStringLiteral("per"), *v.per);
            if (per_max && *v.per > *per_max)
                v.fails << QStringLiteral("PER %1% above %2%").arg(*v.per, 0, 'f', 2).arg(*per_max);
        }
        if (rssi_min) {
            // With no reading, the reason names the first cause that applies: the device said none
            // was available, then zero packets received, then the failed step, and otherwise none.
            if (o.rssi) {
                if (*o.rssi < *rssi_min)
                    v.fails << QStringLiteral("RSSI %1 dBm below %2 dBm").arg(*o.rssi, 0, 'f', 2).arg(*rssi_min);
            } else if (o.rssi_unavailable) {
                v.fails << QStringLiteral("no RSSI read (the device reported none available)");
            } else if (o.received && *o.received == 0) {
                v.fails << QStringLiteral("no RSSI read (no packet received)");
            } else if (!failure.isEmpty()) {
                v.fails << QStringLiteral("no RSSI read (%1)").arg(failure);
            } else {
                v.fails << QStringLiteral("no RSSI read");
            }
        }
    }
    // Whatever the figures say, a test cut short did not show that the unit meets its limits.
    if (o.signal != 0)
        v.fails << QStringLiteral("interrupted by %1 before the test ended")
                       .arg(o.signal == SIGINT    ? QStringLiteral("SIGINT")
                            : o.signal == SIGTERM ? QStringLiteral("SIGTERM")
                                                  : QStringLiteral("signal %1").arg(o.signal));
    return v;
}
