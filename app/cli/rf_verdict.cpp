/*
 * Turns one RF test's readings into a pass or fail judgement. RfOutcome::of copies the owner's
 * readings for a mode into a plain record. judge then compares that record with the limits: each
 * broken rule adds a reason to fails, and each known value goes into the JSON figures. An empty
 * fails list means the test passed.
 */
#include "rf_verdict.h"

#include "rf_command.h"
#include "rf_owner.h"

#include <QtMath>

#include <csignal>

RfOutcome RfOutcome::of(int mode, const RfOwner& owner) {
    RfOutcome o;
    o.mode = mode;
    o.failed_step = owner.firstFailure();
    o.failed_code = owner.firstFailureCode();
    o.received = owner.rxCount();
    o.rssi = owner.rssi();
    o.rssi_unavailable = owner.rssiUnavailable();
    o.window_s = owner.window();
    return o;
}

RfVerdict RfVerdict::judge(const RfOutcome& o, const RfLimits& limits) {
    RfVerdict v;
    QString failure;
    if (!o.failed_step.isEmpty()) {
        // Code 0 reads as "no reply" and any other code as "failed"; a failed step "start" with
        // code 0 gives "start: no reply".
        failure = QStringLiteral("%1: %2").arg(o.failed_step, o.failed_code == 0 ? QStringLiteral("no reply")
                                                                                 : QStringLiteral("failed"));
        v.fails << failure;
    }
    if (o.window_s) // to the microsecond: the device's confirmation and our command are no finer
        v.figures.insert(QStringLiteral("window_s"), qRound64(*o.window_s * 1e6) / 1e6);
    // Only mode 1, the receiver test, has counts and RSSI to judge; transmitter and carrier tests
    // are judged only on step failure, window and signal.
    if (o.mode == 1) {
        // A missing count is its own failure only when no step failure already explains it.
        if (o.received)
            v.figures.insert(QStringLiteral("received"), *o.received);
        else if (failure.isEmpty())
            v.fails << QStringLiteral("no packet count read");
        if (o.rssi)
            v.figures.insert(QStringLiteral("rssi"), *o.rssi);
        // PER needs both the expected and the received count; without either, per_max is not
        // checked.
        if (limits.expected && o.received) {
            v.per = RfCommand::packetErrorRate(*limits.expected, *o.received);
            v.figures.insert(QStringLiteral("expected"), double(*limits.expected));
            v.figures.insert(QStringLiteral("per"), *v.per);
            // The comparison is strict, so a PER equal to per_max passes.
            if (limits.per_max && *v.per > *limits.per_max)
                v.fails << QStringLiteral("PER %1% above %2%").arg(*v.per, 0, 'f', 2).arg(*limits.per_max);
        }
        // A missing RSSI fails whenever rssi_min is set; the reason given is the first that
        // applies: the device said none is available, no packet arrived, a step failed, or none
        // known.
        if (limits.rssi_min) {
            if (o.rssi) {
                if (*o.rssi < *limits.rssi_min)
                    v.fails << QStringLiteral("RSSI %1 dBm below %2 dBm").arg(*o.rssi, 0, 'f', 2).arg(*limits.rssi_min);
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
