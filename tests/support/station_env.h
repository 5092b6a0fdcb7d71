#pragma once

// The folder of a station run as a process in the tests: its firmware image, plan and record file, and
// the environment of the simulated line it works through.

#include "hex_text.h"
#include "simulated_line.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <initializer_list>

/// A station's folder: its firmware image, plan and record file, and the environment of the simulated line.
class Station {
public:
    Station() {
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path()); // device locks of this test only
        env.insert(QStringLiteral("VEMO52X_SIM_REPORT_US"), QStringLiteral("200"));
        QByteArray image(3000, '\0');
        QRandomGenerator g(7);
        for (char& c : image)
            c = static_cast<char>(g.bounded(256));
        hex_text::writeFile(dir.filePath(QStringLiteral("fw.bin")), image);
    }
    static QString program() { return QCoreApplication::applicationDirPath() + QStringLiteral("/vemo52x"); }

    void setLine(int boards, int fixtures, const QString& special) {
        env.insert(QStringLiteral("VEMO52X_SIM_LINE"), QString::number(boards));
        env.insert(QStringLiteral("VEMO52X_SIM_BOOT_LOADERS"), QString::number(fixtures));
        env.insert(QStringLiteral("VEMO52X_SIM_LINE_BOARDS"), special);
        m_fixtures = fixtures;
    }

    /// A plan: the image at 0 with verify, a counted transmission and a reception with limits.
    QJsonObject plan() const {
        QJsonArray fixtures;
        for (int f = 0; f < m_fixtures; ++f)
            fixtures.append(
                QJsonObject{{QStringLiteral("boot_loader"), QString::fromUtf8(sim::SimulatedLine::bootLoaderPath(f))},
                            {QStringLiteral("usb"), QString::fromUtf8(sim::SimulatedLine::dutPath(f))}});
        return QJsonObject{{QStringLiteral("program"),
                            QJsonObject{{QStringLiteral("images"),
                                         QJsonArray{QJsonObject{{QStringLiteral("file"), QStringLiteral("fw.bin")},
                                                                {QStringLiteral("address"), QStringLiteral("0x0")}}}}}},
                           {QStringLiteral("rf"),
                            QJsonObject{{QStringLiteral("tests"),
                                         QJsonArray{QJsonObject{{QStringLiteral("mode"), QStringLiteral("tx")},
                                                                {QStringLiteral("freq"), 2440},
                                                                {QStringLiteral("packets"), 20}},
                                                    QJsonObject{{QStringLiteral("mode"), QStringLiteral("rx")},
                                                                {QStringLiteral("seconds"), 0.2},
                                                                {QStringLiteral("expected"), 300},
                                                                {QStringLiteral("limits"),
                                                                 QJsonObject{{QStringLiteral("per_max"), 20},
                                                                             {QStringLiteral("rssi_min"), -70}}}}}}}},
                           {QStringLiteral("fixtures"), fixtures},
                           {QStringLiteral("record"), QStringLiteral("records.jsonl")}};
    }
    QString writePlan(const QByteArray& json) {
        const QString path = dir.filePath(QStringLiteral("plan.json"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(json);
        return path;
    }
    QString writePlan(const QJsonObject& plan) { return writePlan(QJsonDocument(plan).toJson()); }

    void start(QProcess& p, const QStringList& args) {
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(program(), args);
    }
    /// Waits until every process has ended, for as long as they keep working: whatever they print counts as
    /// work (a station prints each step). False when none of them printed anything for `quiet_ms`: a process
    /// that hangs, not a slow machine.
    static bool waitEnded(std::initializer_list<QProcess*> processes, int quiet_ms = 120000) {
        const auto printed = [](QProcess* p) {
            p->setReadChannel(QProcess::StandardError);
            const qint64 err = p->bytesAvailable();
            p->setReadChannel(QProcess::StandardOutput);
            return err + p->bytesAvailable();
        };
        QElapsedTimer quiet;
        quiet.start();
        qint64 last = -1;
        for (;;) {
            bool running = false;
            qint64 seen = 0;
            for (QProcess* p : processes) {
                if (p->state() != QProcess::NotRunning)
                    p->waitForFinished(50);
                running = running || p->state() != QProcess::NotRunning;
                seen += printed(p);
            }
            if (!running)
                return true;
            if (seen != last) {
                last = seen;
                quiet.restart();
            } else if (quiet.hasExpired(quiet_ms)) {
                return false;
            }
        }
    }
    /// Runs to the end; the exit status, or -1 when it did not end normally.
    int run(const QStringList& args, QString* out = nullptr, QString* err = nullptr) {
        QProcess p;
        start(p, args);
        if (!p.waitForStarted(10000) || !waitEnded({&p}) || p.exitStatus() != QProcess::NormalExit) {
            // What the program said before it ended abnormally tells why.
            if (err)
                *err = QString::fromUtf8(p.readAllStandardError());
            return -1;
        }
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }

    QByteArray records() const {
        QFile f(dir.filePath(QStringLiteral("records.jsonl")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    /// The lines of the record file, each parsed (an empty object for a line that is no record).
    QList<QJsonObject> recordObjects() const {
        QList<QJsonObject> list;
        for (const QByteArray& line : records().split('\n'))
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        return list;
    }

    QTemporaryDir dir;
    QProcessEnvironment env;

private:
    int m_fixtures = 1;
};
