#pragma once

// How long a test waits for what must come: a reply, a report, bytes on a line. Such a wait ends as soon
// as it is there, so only a failing case waits this long, and a busy machine never runs into it.

inline constexpr int kArrivalMs = 30000;
inline constexpr double kArrivalS = kArrivalMs / 1000.0;
