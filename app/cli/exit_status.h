#pragma once

/// The exit statuses of the command line, as its README documents them.
enum ExitStatus : int {
    ExitOk = 0,       ///< everything asked for succeeded
    ExitFailed = 1,   ///< a device or a test failed
    ExitUsage = 2,    ///< bad usage or input (options, files, images); no device was touched
    ExitNoDevice = 3, ///< a device was not found or is busy; no device was touched
    /// Stopped by a signal: 128 + the signal's number (130 for SIGINT, 143 for SIGTERM).
    ExitSignalBase = 128,
};
