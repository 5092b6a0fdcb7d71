#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

/// The program's `--screenshot FACE FILE` run: the main window comes up as usual (settings file of the
/// working directory, language included), shows face FACE (0-4) once its start-up load is done, and its
/// picture is written to FILE as PNG. The build takes the user guides' pictures this way, so they show the
/// program as it is built. The production face is pictured at work: it runs the request's plan until a few
/// units have their records. `--screenshot 0 FILE --sweep` pictures the RF test face after a receiver sweep
/// over the simulated device under test, its results shown.
class Screenshot {
public:
    struct Request {
        int face = 0;
        QString file;
        /// Text settings taken before the start-up load (a simulated port to show in the port lists);
        /// the settings file of the working directory overrides them.
        std::vector<std::pair<QString, QString>> settings;
        /// Face 4: the station plan it opens and runs (on the simulated line the caller started).
        QString plan;
        /// Face 4: the picture is taken once this many units have their records.
        int records = 6;
        /// Face 0 with `--sweep`: a receiver sweep over the simulated device, pictured with its results.
        bool sweep = false;
    };

    /// The window's size in the picture, large enough for every face's controls.
    static constexpr QSize kWindowSize{960, 660};

    /// The request on a command line; nothing when the option is absent. A malformed request gives
    /// nothing and sets `error`.
    static std::optional<Request> parse(const QStringList& arguments, QString* error);

    /// Runs the window until the picture is written (exit code 0) or the run failed (1, with a message
    /// on standard error). Needs a QApplication.
    static int run(const Request& request);
};
