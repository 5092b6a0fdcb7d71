#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

/// Fires once a deadline has passed, to the millisecond also for long waits. One long timer is not enough
/// on Linux: the kernel lets a poll sleep 0.1 % past its timeout (5 ms on 5 s), so the wait is armed again
/// and again for what is left, each time a little short of it, until the clock says the deadline has come.
///
/// User-interface thread (the thread it lives on) only.
class DeadlineTimer : public QObject {
    Q_OBJECT
public:
    /// Milliseconds left until the deadline, by the caller's clock; 0 or less once it has passed.
    using MsLeft = std::function<double()>;

    explicit DeadlineTimer(QObject* parent = nullptr);

    /// Waits for the deadline `ms_left` describes; a running wait is replaced.
    void start(MsLeft ms_left);
    void stop();
    bool isActive() const { return m_timer.isActive(); }
    /// How often a wait was armed since the last start (tests).
    int arms() const { return m_arms; }

    /// How long to arm a wait for `left` ms so that the kernel's slack cannot carry it past the deadline:
    /// whole milliseconds, never more than are left; 0 for the last fraction of one, which is passed in the
    /// event loop.
    static int armFor(double left);

signals:
    void reached();

private:
    void arm();

    QTimer m_timer;
    MsLeft m_left;
    int m_arms = 0;
};
