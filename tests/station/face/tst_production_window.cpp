// The production face in the main window: it comes back with its last plan, and closing the window while
// units run asks first; no, and the units go on; yes, and they are abandoned and recorded before it closes.
#include "child_face_ctrl.h"
#include "face_config.h"
#include "gol.h"
#include "hid_backend.h"
#include "language_ctrl.h"
#include "main_window.h"
#include "message_box.h"
#include "production_face.h"
#include "simulated_line.h"
#include "station_env.h"
#include "virtual_hid.h"

#include <QStackedWidget>
#include <QtTest>

class TstProductionWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void closeAsksWhileUnitsRun();
};

void TstProductionWindow::initTestCase() {
    qputenv("VEMO52X_UPDATE_HOST", "127.0.0.1");
    gol::init();
}

void TstProductionWindow::closeAsksWhileUnitsRun() {
    Station station;
    qputenv("XDG_RUNTIME_DIR", station.dir.path().toUtf8());
    platform::setHidBackend(platform::VirtualHidBackend::shared());
    station.setLine(3, 1, QString());
    sim::SimulatedLine::Options o;
    o.boards = 3;
    o.fixtures = 1;
    o.report_interval = std::chrono::microseconds(10000); // a download of a second or more
    const auto line = sim::SimulatedLine::start(o);
    const QString plan = station.writePlan(station.plan());
    const QString old_cwd = QDir::currentPath();
    QDir::setCurrent(station.dir.path());
    gol::face_cfg->reset();
    {
        QFile settings(gol::settingsFileName());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral(R"({"language": 1, "fun_face": 4, "prod_plans": ["%1"]})").arg(plan).toUtf8());
    }

    QList<message_box::Request> boxes;
    bool answer = false;
    QPointer<MainWindow> w =
        new MainWindow(&MainWindow::startupLoad, MainWindow::Boxes{[&](const message_box::Request& r) {
                                                                       boxes << r;
                                                                       return answer;
                                                                   },
                                                                   {}});
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setMinimumWaitTime(0);
    w->setAutomaticUpdateCheck(false);
    QSignalSpy loaded(w.data(), &MainWindow::loaded);
    w->show();
    QVERIFY(loaded.wait(10000));
    QCOMPARE(w->faceStack()->currentIndex(), 4);
    auto* face = qobject_cast<ProductionFace*>(w->child_ctrl()->face(4));
    QVERIFY(face);
    QCOMPARE(face->planPath(), plan); // opened again by itself
    QVERIFY(face->startStation());
    QTRY_COMPARE_WITH_TIMEOUT(face->tile(0).status, QStringLiteral("Flashing"), 30000);

    w->close();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.contains(QStringLiteral("Units are still in progress")), qPrintable(boxes[0].text));
    QVERIFY(w && w->isVisible());
    QVERIFY(face->running());

    answer = true;
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 30000);
    QCOMPARE(boxes.size(), 2);
    const QList<QJsonObject> records = station.recordObjects();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].value(QStringLiteral("result")).toString(), QStringLiteral("ABANDONED"));
    // The window wrote its settings as it closed: the face and the plan come back next time.
    FaceConfig saved;
    QVERIFY(saved.loadFromFile(gol::settingsFileName()));
    QCOMPARE(saved.getInt(QStringLiteral("fun_face")), 4);
    QCOMPARE(saved.getList(QStringLiteral("prod_plans")).size(), size_t(1));
    QDir::setCurrent(old_cwd);
}

QTEST_MAIN(TstProductionWindow)
#include "tst_production_window.moc"
