#pragma once

#include "log_sink.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <chrono>
#include <utility>
#include <vector>

class Texts;

namespace rf_test {

/// (key, value) pairs turned into value lines, in the given order. Keys (any letter case): freq, dlen,
/// payload, phy, pow, pack, modi, rx, rssi, and ret, whose value is QVariantList{result code, step name}.
using LogItems = std::vector<std::pair<QString, QVariant>>;

/// Builds the coloured fragments of the RF test's two logs, the test information log and the
/// communication log, and hands them to their sinks. Holds no log text; callable from any thread. Texts
/// are taken in the language of the moment of each call; time stamps from the clock given.
class LogControl {
public:
    LogControl(LogSink& test_log, LogSink& tran_log, const Texts& texts, LogClock clock = LogClock::system());

    /// Empties both logs.
    void clear();
    /// The sent line, the step-name line and, when there are items, their value lines; one time stamp.
    void setStartCmdAndParamView(const QString& name, const QByteArray& sent, const LogItems& items = {});
    void setStartCmdNoName(const QByteArray& sent);
    void setStartCmdNoDatas(const QString& name);
    void setResultView(const QByteArray& received);
    /// The value lines joined by "<br>", with a final "<br>" when `brk`; nothing without items.
    void setLogDataView(bool brk, const LogItems& items);
    /// A result line: 1 success, 0 time-out, anything else failure; `name` goes in front when not empty.
    void setCmdTestResult(int code, bool brk = true, const QString& name = QString());

    /// One value line; empty for an unknown key.
    QString valueLine(const QString& key, const QVariant& value) const;
    QString resultLine(int code, bool brk, const QString& name = QString()) const;

    /// "2024-01-31 09:05:07.012345" in local time; without the fraction when the microseconds are 0.
    static QString timeStamp(std::chrono::system_clock::time_point when);
    /// "01 03 0C 00".
    static QString byteDump(const QByteArray& bytes);

private:
    QString stamp() const { return timeStamp(clock_.now()); }
    static QString sentLine(const QString& stamp, const QByteArray& sent);
    static QString nameLine(const QString& stamp, const QString& name);

    LogSink& test_log_;
    LogSink& tran_log_;
    const Texts& texts_;
    LogClock clock_;
};

} // namespace rf_test
