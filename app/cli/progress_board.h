#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

class CliOutput;

/// The progress of several devices at once. On a terminal, one bar per device, redrawn in place a few
/// times a second; on any other output, a plain line per device at every tenth of the way and at each
/// new step; in JSON mode, a progress object at every percent and a step object at each new step.
/// User-interface thread only.
class ProgressBoard : public QObject {
    Q_OBJECT
public:
    static constexpr int kBarWidth = 30;
    static constexpr int kRedrawMs = 100;

    /// One row per device, named by `devices` (the paths the JSON objects carry).
    ProgressBoard(CliOutput& out, const QStringList& devices, QObject* parent = nullptr);

    void setPercent(int row, int percent);
    void setStep(int row, const QString& step);
    /// The row's final text replaces its step; the bar stays where it is.
    void setDone(int row, const QString& text);
    /// Draws the rows a last time and leaves the cursor below them.
    void finish();

    /// "[#######-----]  45%", `width` characters between the brackets.
    static QString bar(int percent, int width = kBarWidth);

private:
    struct Row {
        QString device;
        int percent = 0;
        int reported = -1; ///< last tenth (plain) or percent (JSON) written
        QString step;
    };
    void draw();
    QString label(const Row& row) const;

    CliOutput& m_out;
    std::vector<Row> m_rows;
    QTimer m_timer;
    bool m_dirty = false;
    bool m_drawn = false;
    bool m_finished = false;
};
