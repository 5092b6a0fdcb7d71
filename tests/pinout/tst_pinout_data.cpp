/*
 * Placeholder Qt test suite that runs without a GUI and checks nothing yet.
 */
#include <QtTest>
class TstPinoutData : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};
QTEST_GUILESS_MAIN(TstPinoutData)
#include "tst_pinout_data.moc"
