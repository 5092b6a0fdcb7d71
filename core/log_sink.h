#pragma once

#include <QColor>
#include <QString>

#include <chrono>
#include <functional>

/// Where a log's rich-text fragments go. Callable from any thread; fragments from one thread arrive in
/// call order. `clear` empties the log first; an empty fragment only clears.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void append(const QString& fragment, bool clear) = 0;
};

/// A log's sense of time: wall time for its time stamps, steady seconds for its durations. Tests inject
/// fixed clocks; the default is the system's.
struct LogClock {
    std::function<std::chrono::system_clock::time_point()> wall;
    std::function<double()> steady;

    static LogClock system();
    std::chrono::system_clock::time_point now() const { return wall ? wall() : std::chrono::system_clock::now(); }
    double seconds() const;
};

/// The colours the program's messages, logs and status texts share.
namespace palette {
inline const QColor kSuccess{0, 200, 0};
inline const QColor kFailure{200, 0, 0};
inline const QColor kWarning{255, 100, 0}; ///< warnings and questions
inline const QColor kEmphasis{0, 0, 255};
inline const QColor kGrey{50, 50, 50};
inline const QColor kText{0, 0, 0};
} // namespace palette
