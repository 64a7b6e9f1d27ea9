// quintara-record publishing on a real mosquitto broker started by the test:
// two recorders publish the readings and presence of their own baths, and a
// recorder whose broker cannot be reached says so once and records on.

#include "mqtt/Broker.h"
#include "RecorderProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <csignal>

namespace {

// Whether a published T(int) is among the values of the record's rows.
bool Recorded(double value, const RecordSummary& record)
{
    for (const double y : record.series[0].y)
        if (std::abs(y - value) < 1e-9)
            return true;
    return false;
}

} // namespace

class TestRecorderMqtt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void twoRecordersPublishTheirOwnBaths();
    void anUnreachableBrokerIsToldOnceAndRecordingGoesOn();

private:
    TestBroker broker;
};

void TestRecorderMqtt::initTestCase()
{
    QVERIFY2(broker.start(), qPrintable(broker.error()));
}

void TestRecorderMqtt::twoRecordersPublishTheirOwnBaths()
{
    TestSubscriber subscriber(broker.plainPort());
    QVERIFY(subscriber.subscribe(QStringLiteral("quintara/#")));

    RecorderHome home;
    const QString broker127 = QStringLiteral("127.0.0.1:%1").arg(broker.port());
    RecorderProcess recorderA(home);
    RecorderProcess recorderB(home);
    QVERIFY(recorderA.start({QStringLiteral("--virtual=A"), QStringLiteral("--mqtt"), broker127, QStringLiteral("--out"),
                             home.path(QStringLiteral("a.csv"))}));
    QVERIFY(recorderB.start({QStringLiteral("--virtual=B"), QStringLiteral("--mqtt"), broker127, QStringLiteral("--out"),
                             home.path(QStringLiteral("b.csv"))}));
    for (const char* bath : {"A", "B"}) {
        const QString topic = QStringLiteral("quintara/%1/reading").arg(QLatin1String(bath));
        QVERIFY2(QTest::qWaitFor([&] { return subscriber.payloads(topic).size() >= 2; }, kRecorderWaitMs), bath);
    }

    QVERIFY(recorderA.stop(SIGTERM));
    QVERIFY(recorderB.stop(SIGTERM));
    for (const char* bath : {"A", "B"}) {
        const QString statusTopic = QStringLiteral("quintara/%1/status").arg(QLatin1String(bath));
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(statusTopic), (QList<QByteArray>{"online", "offline"}),
                                  kRecorderWaitMs);
    }
    for (RecorderProcess* recorder : {&recorderA, &recorderB}) {
        QCOMPARE(recorder->exitCode(), 0);
        QCOMPARE(recorder->err, QString());
    }

    // Every reading is whole JSON, and what was published was recorded.
    for (const char* bath : {"A", "B"}) {
        const RecordSummary record = ReadRecord(home.path(QStringLiteral("%1.csv").arg(QChar(bath[0]).toLower())));
        QCOMPARE(record.error, QString());
        QVERIFY(record.rows >= 2);
        const QList<QByteArray> readings =
            subscriber.payloads(QStringLiteral("quintara/%1/reading").arg(QLatin1String(bath)));
        for (const QByteArray& payload : readings) {
            QJsonParseError error;
            const QJsonDocument json = QJsonDocument::fromJson(payload, &error);
            QVERIFY2(error.error == QJsonParseError::NoError && json.isObject(), payload.constData());
            const QJsonValue internal = json.object().value(QStringLiteral("t_int"));
            QVERIFY2(internal.isDouble(), payload.constData());
            QVERIFY2(internal.toDouble() >= 19.5 && internal.toDouble() <= 26, payload.constData());
            QVERIFY2(Recorded(internal.toDouble(), record), payload.constData());
            QVERIFY2(json.object().value(QStringLiteral("time")).toString().endsWith(u'Z'), payload.constData());
        }
    }
}

void TestRecorderMqtt::anUnreachableBrokerIsToldOnceAndRecordingGoesOn()
{
    const quint16 port = FreePort();
    QVERIFY(port != 0);
    RecorderHome home;
    const QString output = home.path(QStringLiteral("run.csv"));
    RecorderProcess recorder(home);
    // 6 s: connecting is tried again after 1, 2, 4 s.
    QVERIFY(recorder.start({QStringLiteral("--virtual=VB-M"), QStringLiteral("--mqtt"),
                            QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--out"), output,
                            QStringLiteral("--duration"), QStringLiteral("0.1")}));
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.exitCode(), 0);
    QCOMPARE(recorder.out, QString());
    const QStringList said = recorder.errLines();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(QStringLiteral("MQTT broker 127.0.0.1:%1 cannot be reached: ").arg(port)),
             qPrintable(said.first()));
    const RecordSummary record = ReadRecord(output);
    QCOMPARE(record.error, QString());
    QCOMPARE(record.markers, 1);
    QVERIFY(record.rows >= 2);
}

QTEST_GUILESS_MAIN(TestRecorderMqtt)
#include "tst_recordermqtt.moc"
