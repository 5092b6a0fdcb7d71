#pragma once

#include "simulated_line.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

/// A production line to show the production face at work without boards: simulated boards on four
/// fixtures (one fails its verify, one an RF limit), and a station plan with its image and record file in
/// a temporary folder. The user guide's picture of the face is taken on it.
class ProductionDemo {
public:
    /// Nothing when the folder or the line cannot be made. The line's fixtures sit from `first_fixture` on
    /// (see sim::SimulatedLine::Options), beside the simulated boot loader of the download face when 1.
    static std::unique_ptr<ProductionDemo> start(int first_fixture = 0);
    QString planPath() const { return m_dir.filePath(QStringLiteral("demo-plan.json")); }
    /// A folder of the demo's own (private to the user), for its device locks: two demos at once (the guides'
    /// pictures are taken in parallel) must not meet on the same simulated paths.
    QString lockRoot() const { return m_dir.path(); }

private:
    ProductionDemo() = default;
    QTemporaryDir m_dir;
    std::unique_ptr<sim::SimulatedLine> m_line;
};
