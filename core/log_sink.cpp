/*
 * Supplies the system clock, and steady seconds from an injected function when set.
 */
#include "log_sink.h"

LogClock LogClock::system() {
    return LogClock{};
}

double LogClock::seconds() const {
    if (steady)
        return steady();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
