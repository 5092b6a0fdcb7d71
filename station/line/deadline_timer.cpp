#include "deadline_timer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Below this a wait is armed whole: its slack is a few microseconds.
constexpr int kWholeMs = 50;
} // namespace

DeadlineTimer::DeadlineTimer(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DeadlineTimer::arm);
}

int DeadlineTimer::armFor(double left) {
    // The slack is at most a thousandth of the wait: a wait short by more than that wakes before the
    // deadline, and the next one covers the rest.
    const int whole = static_cast<int>(std::min(std::floor(left), double(INT_MAX)));
    if (whole <= kWholeMs)
        return std::max(0, whole);
    return whole - whole / 256 - 1;
}

void DeadlineTimer::start(MsLeft ms_left) {
    m_left = std::move(ms_left);
    m_arms = 0;
    arm();
}

void DeadlineTimer::stop() {
    m_timer.stop();
    m_left = nullptr;
}

void DeadlineTimer::arm() {
    if (!m_left)
        return;
    const double left = m_left();
    if (left <= 0) {
        m_left = nullptr;
        emit reached();
        return;
    }
    ++m_arms;
    m_timer.start(armFor(left));
}
