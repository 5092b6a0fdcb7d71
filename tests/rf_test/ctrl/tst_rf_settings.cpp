// The RF test's settings mirror: one binding per setting, each stored under its key in its kind and read
// back typed.

#include "face_config.h"
#include "rf_test_settings.h"

#include <QSet>
#include <QtTest>

class TstRfSettings : public QObject {
    Q_OBJECT

private slots:
    // Every setting of the face is bound once, to a key the settings store knows.
    void everySettingBound() {
        const auto& table = RfTestSettings::bindings();
        QCOMPARE(int(table.size()), 36); // 28 of the single test, 8 of the sweep
        QSet<QString> params, keys;
        for (const auto& b : table) {
            params << QString::fromLatin1(b.param);
            keys << QString::fromLatin1(b.config);
            QVERIFY2(FaceConfig::hasKey(QString::fromLatin1(b.config)), b.config);
        }
        QCOMPARE(params.size(), 36);
        QCOMPARE(keys.size(), 36);
    }

    void storedInItsKind_data() {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("json"); // as the store holds it
        QTest::newRow("number") << "tx_pack"
                                << "rf_tx_pack" << QVariant(65535) << "65535";
        QTest::newRow("negative number") << "interface"
                                         << "rf_usb_interface" << QVariant(-1) << "-1";
        QTest::newRow("flag") << "aopen"
                              << "rf_auto_open" << QVariant(true) << "true";
        QTest::newRow("fraction") << "stop"
                                  << "rf_port_stop" << QVariant(1.5) << "1.5";
        QTest::newRow("sweep's dwell") << "sw_dwell"
                                       << "rf_sweep_dwell" << QVariant(0.25) << "0.25";
        QTest::newRow("text") << "port"
                              << "rf_port" << QVariant(QStringLiteral("/dev/ttyUSB0")) << "\"/dev/ttyUSB0\"";
    }
    void storedInItsKind() {
        QFETCH(QString, param);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, json);
        FaceConfig store;
        RfTestSettings settings(store);
        QVERIFY(settings.set(param, value));
        QCOMPARE(QString::fromStdString(store.value(key).dump()), json);
        QCOMPARE(settings.value(param), value);
        QVERIFY(!settings.set(param, value)); // unchanged: nothing stored again

        // A mirror made later reads it back.
        RfTestSettings again(store);
        QCOMPARE(again.value(param), value);
    }

    // The controller's copy is typed, taken at once, and follows load() after the store changed.
    void snapshot() {
        FaceConfig store;
        RfTestSettings settings(store);
        QCOMPARE(settings.snapshot().tx_pack, store.getInt("rf_tx_pack"));
        settings.set("tx_pack", 12);
        settings.set("rx_rssi", false);
        settings.set("usb", QStringLiteral("Vemo Board"));
        const RfTestParams p = settings.snapshot();
        QCOMPARE(p.tx_pack, 12);
        QVERIFY(!p.rx_rssi);
        QCOMPARE(p.usb, QStringLiteral("Vemo Board"));

        store.setConfig(QStringLiteral("rf_tx_pack"), 7);
        QCOMPARE(settings.snapshot().tx_pack, 12); // only a load takes the store's values
        settings.load();
        QCOMPARE(settings.snapshot().tx_pack, 7);
        QCOMPARE(settings.values({"tx_pack", "usb", "nothing"}),
                 (QVariantList{7, QStringLiteral("Vemo Board"), QVariant()}));
    }

    void unknownKey() {
        FaceConfig store;
        RfTestSettings settings(store);
        QVERIFY(!settings.value("volts").isValid());
        QVERIFY(!settings.set("volts", 3));
    }
};

QTEST_GUILESS_MAIN(TstRfSettings)
#include "tst_rf_settings.moc"
