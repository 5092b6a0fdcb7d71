/*
 * Validates a sweep, lists its channel frequencies, derives the single test for each channel,
 * judges each channel's outcome and folds the judged channels into a summary with JSON and CSV
 * forms. Everything is derived from the stored `test` template plus from, to and step. A caller
 * runs check() first, then requestFor() and judge() once per entry of frequencies(), then
 * summarize() over what was judged. Limits and reasons come from RfTestRequest, so a channel is
 * judged like a single test.
 */
#include "rf_sweep_request.h"

#include "hci_channel_command.h"

#include <QJsonArray>

namespace {

// The widest stride that still lands on a channel: from the lowest frequency straight to the
// highest.
constexpr qint64 kMaxStep = HciChannelCommand::kMaxFreq - HciChannelCommand::kMinFreq;

// A channel frequency lies inside the band at an even offset from kMinFreq, so kMinFreq + 3 is
// rejected.
bool onGrid(qint64 mhz) {
    return mhz >= HciChannelCommand::kMinFreq && mhz <= HciChannelCommand::kMaxFreq &&
           (mhz - HciChannelCommand::kMinFreq) % 2 == 0;
}

} // namespace

// Returns an empty string for keys that are not the sweep's own; check() then falls back to the
// test's text for the test's mode.
QString RfSweepRequest::rangeOf(const QString& key) {
    if (key == QLatin1String("from") || key == QLatin1String("to"))
        return RfTestRequest::rangeOf(QStringLiteral("freq"), RfTestRequest::Rx);
    if (key == QLatin1String("step"))
        return QStringLiteral("2, 4 ... %1 MHz").arg(kMaxStep);
    if (key == QLatin1String("mode"))
        return QStringLiteral("rx or tx");
    if (key == QLatin1String("seconds"))
        return RfTestRequest::rangeOf(key, RfTestRequest::Rx);
    return QString();
}

// Returns only the first problem. Carrier is refused first, then the fields the sweep sets itself,
// then the test's own check, then the dwell, then from and to, then step, and last their order.
std::optional<RfTestRequest::Problem> RfSweepRequest::check() const {
    const auto problem = [this](RfTestRequest::Problem::Kind kind, const QString& key) {
        RfTestRequest::Problem p;
        p.kind = kind;
        p.key = key;
        p.range = rangeOf(key);
        if (p.range.isEmpty())
            p.range = RfTestRequest::rangeOf(key, test.mode);
        return p;
    };
    using P = RfTestRequest::Problem;
    if (test.mode == RfTestRequest::Carrier)
        return problem(P::NotForSweep, QStringLiteral("mode"));
    // What the sweep decides itself is named before any value of the test's.
    if (test.freq)
        return problem(P::NotForSweep, QStringLiteral("freq"));
    // Packets and repeat are refused here only for tx; in rx, test.check() already reports them as
    // NotForMode.
    if (test.mode == RfTestRequest::Tx && test.packets)
        return problem(P::NotForSweep, QStringLiteral("packets"));
    if (test.mode == RfTestRequest::Tx && test.repeat)
        return problem(P::NotForSweep, QStringLiteral("repeat"));
    if (const auto p = test.check())
        return p;
    // With packets and repeat refused, the dwell is what ends each channel, so a sweep cannot run
    // without it.
    if (!test.seconds)
        return problem(P::Missing, QStringLiteral("seconds"));
    // From is checked before to. A value outside the band gets OutOfRange with the band's limits;
    // a value inside the band but off the grid gets NotAChannel.
    for (const auto& [key, value] :
         {std::make_pair(QStringLiteral("from"), from), std::make_pair(QStringLiteral("to"), to)}) {
        if (value < HciChannelCommand::kMinFreq || value > HciChannelCommand::kMaxFreq) {
            P p = problem(P::OutOfRange, key);
            p.low = HciChannelCommand::kMinFreq;
            p.high = HciChannelCommand::kMaxFreq;
            return p;
        }
        if (!onGrid(value))
            return problem(P::NotAChannel, key);
    }
    // An odd step from a channel would land between channels, so 3 is rejected while 4 is
    // accepted.
    if (step < 2 || step > kMaxStep || step % 2 != 0) {
        P p = problem(P::OutOfRange, QStringLiteral("step"));
        p.low = 2;
        p.high = kMaxStep;
        return p;
    }
    // Checked last, so from equal to to is a valid one-channel sweep.
    if (to < from)
        return problem(P::Reversed, QStringLiteral("to"));
    return std::nullopt;
}

// The step guard keeps the loop finite even when check() was not called. Example: from kMinFreq,
// to kMinFreq+6, step 4 gives kMinFreq and kMinFreq+4; `to` itself is reached only when it falls
// on the stride.
std::vector<int> RfSweepRequest::frequencies() const {
    std::vector<int> out;
    if (step <= 0)
        return out;
    for (qint64 mhz = from; mhz <= to; mhz += step)
        if (onGrid(mhz))
            out.push_back(static_cast<int>(mhz));
    return out;
}

RfTestRequest RfSweepRequest::requestFor(int mhz) const {
    RfTestRequest r = test;
    r.freq = mhz;
    return r;
}

// When a signal stopped the test, RfTestRequest::judge already adds its own reason. The extra
// reason here covers a stop that came without a signal.
RfSweepRequest::Channel RfSweepRequest::judge(int mhz, const RfTestRequest::Outcome& outcome, bool stopped) const {
    Channel c;
    c.mhz = mhz;
    c.channel = HciChannelCommand::getFreqChannel(mhz);
    c.outcome = outcome;
    c.stopped = stopped;
    c.verdict = requestFor(mhz).judge(outcome);
    // A shorter window than the dwell says nothing about the channel's figures over the dwell.
    if (stopped && outcome.signal == 0)
        c.verdict.fails << QStringLiteral("stopped before the channel's %1 s ended").arg(test.seconds.value_or(0));
    return c;
}

// The verdict's figures are merged flat into the object. failed_step is included only when
// present, and reasons only on failure.
QJsonObject RfSweepRequest::Channel::toJson() const {
    QJsonObject o{{QStringLiteral("channel"), channel}, {QStringLiteral("mhz"), mhz}};
    for (auto it = verdict.figures.begin(); it != verdict.figures.end(); ++it)
        o.insert(it.key(), it.value());
    if (!outcome.failed_step.isEmpty())
        o.insert(QStringLiteral("failed_step"), outcome.failed_step);
    o.insert(QStringLiteral("pass"), pass());
    if (!pass())
        o.insert(QStringLiteral("reasons"), QJsonArray::fromStringList(verdict.fails));
    return o;
}

// The asked-for count comes from frequencies(), not from `ran`. Example: 40 asked, 30 judged, 28
// passed gives not_run 10 and a failing summary. Strict comparisons keep the earliest channel on
// ties.
RfSweepRequest::Summary RfSweepRequest::summarize(const std::vector<Channel>& ran) const {
    Summary s;
    s.channels = static_cast<int>(frequencies().size());
    for (const Channel& c : ran) {
        (c.pass() ? s.passed : s.failed) += 1;
        if (c.verdict.per && (!s.worst_per || *c.verdict.per > *s.worst_per)) {
            s.worst_per = c.verdict.per;
            s.worst_per_mhz = c.mhz;
        }
        if (c.outcome.rssi && (!s.weakest_rssi || *c.outcome.rssi < *s.weakest_rssi)) {
            s.weakest_rssi = c.outcome.rssi;
            s.weakest_rssi_mhz = c.mhz;
        }
    }
    s.not_run = std::max(0, s.channels - s.passed - s.failed);
    return s;
}

// The worst-PER and weakest-RSSI keys appear only when some channel supplied that figure.
QJsonObject RfSweepRequest::Summary::toJson() const {
    QJsonObject o{{QStringLiteral("channels"), channels},
                  {QStringLiteral("passed"), passed},
                  {QStringLiteral("failed"), failed},
                  {QStringLiteral("not_run"), not_run},
                  {QStringLiteral("pass"), pass()}};
    if (worst_per) {
        o.insert(QStringLiteral("worst_per"), *worst_per);
        o.insert(QStringLiteral("worst_per_mhz"), worst_per_mhz);
    }
    if (weakest_rssi) {
        o.insert(QStringLiteral("weakest_rssi"), *weakest_rssi);
        o.insert(QStringLiteral("weakest_rssi_mhz"), weakest_rssi_mhz);
    }
    return o;
}

QString RfSweepRequest::csvHeader() {
    return QStringLiteral("channel,mhz,received,per,rssi,window_s,pass,reasons");
}

// The received count comes from the outcome, while PER comes from the verdict. Unknown figures
// become empty cells, so the row always has the eight columns of csvHeader().
QString RfSweepRequest::Channel::csvRow() const {
    const auto figure = [](const std::optional<double>& v, int decimals) {
        return v ? QString::number(*v, 'f', decimals) : QString();
    };
    QString reasons = verdict.fails.join(QStringLiteral("; "));
    // Doubling the quotes and wrapping the cell in quotes keeps commas and quotes in reasons
    // inside one cell; a"b becomes "a""b".
    reasons.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    const QStringList cells{QString::number(channel),
                            QString::number(mhz),
                            outcome.received ? QString::number(*outcome.received) : QString(),
                            figure(verdict.per, 2),
                            figure(outcome.rssi, 2),
                            figure(outcome.window_s, 6),
                            pass() ? QStringLiteral("1") : QStringLiteral("0"),
                            pass() ? QString() : QLatin1Char('"') + reasons + QLatin1Char('"')};
    return cells.join(QLatin1Char(','));
}
