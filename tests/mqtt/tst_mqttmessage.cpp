// What the MQTT publisher reads and writes without a broker: its settings, the
// topic levels it makes of a bath and the JSON of a reading and of the alarms.

#include "alarm/Alarm.h"
#include "core/IniFile.h"
#include "link/BathLink.h"
#include "mqtt/MqttMessage.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/MqttSettings.h"

#include <QTest>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cmath>
#include <ctime>
#include <limits>

#include <sys/stat.h>

namespace {

// A QVariant column's value: invalid for none.
std::optional<double> OptionalDouble(const QVariant& value)
{
    // Maps an invalid QVariant (a table cell left empty) to nullopt and any valid one to its
    // double. A NaN or an infinity stays inside the optional, so the reading rows can check that
    // the JSON writer turns non-finite values into null.
    return value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// kNaN and kInf feed the reading rows that expect null wherever a value is not finite, as in the
// "NaN and infinities are null" row.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A null zone removes TZ and any other value sets it. tzset makes the C library read TZ again, so
// later local-time conversions follow the row's zone without restarting the process.
void SetTimeZone(const QByteArray& zone)
{
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    ::tzset();
}

// An alarm raised at 14:03:22 on 11 December 2026, local time.
TAlarm MakeAlarm(TAlarmKind kind, TAlarmSeverity severity, const QString& text, bool acknowledged = false,
                 bool active = true, const QTime& raised = QTime(14, 3, 22))
{
    // The bath is always "KT-7", but no expected alarm JSON has a bath key. raisedAt comes from a
    // QDateTime with no zone, so it is local time. Its offset in the output depends on the TZ that
    // the test sets, for example +03:00 under MSK-3.
    TAlarm alarm;
    alarm.kind = kind;
    alarm.severity = severity;
    alarm.bath = QStringLiteral("KT-7");
    alarm.text = text;
    alarm.raisedAt = DateTimeFromQt(QDateTime(QDate(2026, 12, 11), raised));
    alarm.acknowledged = acknowledged;
    alarm.active = active;
    return alarm;
}

} // namespace

// QTest::addColumn and QFETCH store cells in QVariant, so TAlarm and TAlarmEvent must be declared
// metatypes to be used as column types, including as QList<TAlarm>.
Q_DECLARE_METATYPE(TAlarm)
Q_DECLARE_METATYPE(TAlarmEvent)

class TestMqttMessage : public QObject {
    Q_OBJECT
private slots:
    // Restores the TZ saved when the object was built, so a zone chosen by one test cannot change
    // the local times of the next.
    void cleanup() { SetTimeZone(savedZone); }

    // Each *_data slot fills a table, and QtTest runs the slot of the same name once per row with
    // that row's cells.
    void settingsRead_data();
    void settingsRead();
    void brokerName_data();
    void brokerName();
    void topicSerial_data();
    void topicSerial();
    void topicPrefix_data();
    void topicPrefix();
    void readingJson_data();
    void readingJson();
    void utcFromLocal_data();
    void utcFromLocal();
    void localIsoTime_data();
    void localIsoTime();
    void alarmListJson_data();
    void alarmListJson();
    void alarmEventJson_data();
    void alarmEventJson();
    void publishingIsOffWithoutAHost();
    void localHosts_data();
    void localHosts();
    void credentialNotices_data();
    void credentialNotices();

private:
    // qgetenv gives an empty array both when TZ is unset and when it is empty. Both cases become a
    // null array, so cleanup unsets TZ instead of setting it to an empty value.
    const QByteArray savedZone = qgetenv("TZ").isEmpty() ? QByteArray() : qgetenv("TZ");
};

void TestMqttMessage::settingsRead_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("caFile");

    // Without an [MQTT] section every key has its default: port 1883, prefix "quintara", TLS off
    // and an empty host, which means publishing is off.
    QTest::newRow("no section: off") << QByteArray("[Main]\nPollTime=2000\n") << "" << 1883 << "quintara" << ""
                                     << "" << false << "";
    QTest::newRow("every key") << QByteArray("[MQTT]\nHost=broker.lab\nPort=8883\nPrefix=lab/baths\nUser=reader\n"
                                             "Password=s3cret\nTLS=1\nCAFile=/etc/quintara/ca.pem\n")
                               << "broker.lab" << 8883 << "lab/baths" << "reader" << "s3cret" << true
                               << "/etc/quintara/ca.pem";
    // Section and key names match regardless of case, and blanks around values are trimmed. The
    // port is read as a C-style number, so 0x22B3 gives 8883.
    QTest::newRow("names in any case, blanks around values")
        << QByteArray("[mqtt]\nhost = 10.0.0.5 \nport= 0x22B3\ntls=0\n") << "10.0.0.5" << 8883 << "quintara" << ""
        << "" << false << "";
    // 70000 is above the largest TCP port, 65535, so the port falls back to 1883 rather than being
    // truncated or rejected.
    QTest::newRow("a port out of range is the default") << QByteArray("[MQTT]\nHost=h\nPort=70000\n") << "h" << 1883
                                                        << "quintara" << "" << "" << false << "";
    QTest::newRow("a port that is no number is the default") << QByteArray("[MQTT]\nHost=h\nPort=abc\n") << "h"
                                                             << 1883 << "quintara" << "" << "" << false << "";
    QTest::newRow("port 0 is the default") << QByteArray("[MQTT]\nHost=h\nPort=0\n") << "h" << 1883 << "quintara"
                                           << "" << "" << false << "";
    // Traced: "/lab//+/#/" drops the leading and trailing separators and the empty level, then '+'
    // and '#' each become '_', giving "lab/_/_".
    QTest::newRow("the prefix loses wildcards and empty levels")
        << QByteArray("[MQTT]\nHost=h\nPrefix=/lab//+/#/\n") << "h" << 1883 << "lab/_/_" << "" << "" << false << "";
    QTest::newRow("an empty prefix is the default") << QByteArray("[MQTT]\nHost=h\nPrefix=\n") << "h" << 1883
                                                    << "quintara" << "" << "" << false << "";
    // An empty host turns publishing off but the other keys are still read, so the port stays
    // 1884.
    QTest::newRow("an empty host is off") << QByteArray("[MQTT]\nHost=\nPort=1884\n") << "" << 1884 << "quintara"
                                          << "" << "" << false << "";
}

void TestMqttMessage::settingsRead()
{
    QFETCH(QByteArray, ini);
    // The directory and its file are deleted when dir goes out of scope. The file is closed before
    // Read so that every byte is on disk.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("quintara.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();

    const TMqttSettings settings = TMqttSettings::Read(TIniFile(file.fileName()));
    QTEST(settings.Host, "host");
    QTEST(settings.Port, "port");
    QTEST(settings.Prefix, "prefix");
    QTEST(settings.User, "user");
    QTEST(settings.Password, "password");
    QTEST(settings.Tls, "tls");
    QTEST(settings.CAFile, "caFile");
    // Enabled() is checked against the host in every row, tying "off" to an empty host and nothing
    // else.
    QCOMPARE(settings.Enabled(), !settings.Host.isEmpty());
}

void TestMqttMessage::brokerName_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("name") << "broker.lab" << 1883 << "broker.lab:1883";
    QTest::newRow("IPv4") << "127.0.0.1" << 8883 << "127.0.0.1:8883";
    // An IPv6 literal is put in brackets so that the colon before the port cannot be read as part
    // of the address.
    QTest::newRow("IPv6 in brackets") << "::1" << 1883 << "[::1]:1883";
}

void TestMqttMessage::brokerName()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    TMqttSettings settings;
    settings.Host = host;
    settings.Port = port;
    QTEST(settings.BrokerName(), "name");
}

void TestMqttMessage::topicSerial_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("level");
    QTest::newRow("as reported") << "KT-2024-0173" << "/dev/hidraw3" << "KT-2024-0173";
    // Each of '/', '+' and '#' becomes '_', so a serial cannot add topic levels or act as a
    // subscription wildcard.
    QTest::newRow("topic separators and wildcards") << "A/B+C#D" << "/dev/hidraw3" << "A_B_C_D";
    // Escaped as the program shows them: libmosquitto refuses a topic with a
    // control character or a noncharacter, and removing them would give two
    // baths one topic ("X\x01Y" and "XY").
    QTest::newRow("control characters") << QStringLiteral("X\x01Y\tZ") << "/dev/hidraw3" << "X\\x01Y\\x09Z";
    // ESC and BEL become \x1b and \x07 (two lowercase hex digits), while the printable characters
    // between them are kept as they are.
    QTest::newRow("escape sequences") << QStringLiteral("\x1b[2J\x1b]0;x\x07") << "/dev/hidraw3"
                                      << "\\x1b[2J\\x1b]0;x\\x07";
    QTest::newRow("noncharacters") << QString(QChar(0xfffe)) + QChar(0xffff) << "/dev/hidraw3" << "\\ufffe\\uffff";
    QTest::newRow("only control characters: kept, escaped") << QStringLiteral("\x01\x02") << "/dev/hidraw3"
                                                             << "\\x01\\x02";
    // Letters outside ASCII are valid in a topic and pass through unchanged.
    QTest::newRow("not only ASCII") << QStringLiteral("Ванна-7") << "/dev/hidraw3" << QStringLiteral("Ванна-7");
    // An empty or blank serial falls back to the last component of the device path, here
    // "hidraw3".
    QTest::newRow("none: the device path's last part") << "" << "/dev/hidraw3" << "hidraw3";
    QTest::newRow("blank: the device path's last part") << "  " << "/dev/hidraw0" << "hidraw0";
    // A trailing '/' on the path is ignored, so the fallback is "fake-bath" rather than an empty
    // level.
    QTest::newRow("a path that ends in a separator") << "" << "/dev/fake-bath/" << "fake-bath";
}

void TestMqttMessage::topicSerial()
{
    QFETCH(QString, serial);
    QFETCH(QString, path);
    // TopicSerial returns one topic level built from the serial, or from the path when the serial
    // is empty or blank.
    QTEST(TopicSerial(serial, path), "level");
}

void TestMqttMessage::topicPrefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("topic");
    QTest::newRow("one level") << "quintara" << "quintara";
    QTest::newRow("levels kept") << "lab/3/baths" << "lab/3/baths";
    // Separators at either end are removed and the inner levels are kept, so "/lab/" becomes
    // "lab".
    QTest::newRow("separators at the ends") << "/lab/" << "lab";
    QTest::newRow("wildcards") << "lab/+/#" << "lab/_/_";
    // An empty prefix, and (next row) a prefix made only of separators, both give the default
    // "quintara".
    QTest::newRow("nothing") << "" << "quintara";
    QTest::newRow("only separators") << "//" << "quintara";
    // Cleaned once by the settings and again by the publisher: the same both times.
    QTest::newRow("control character") << "lab/\x01/baths" << "lab/_/baths";
    // In a prefix a backslash is kept and a control character becomes '_', whereas the serial
    // level escapes control characters with a backslash sequence.
    QTest::newRow("backslash kept") << "lab\\3" << "lab\\3";
    QTest::newRow("line separator") << QString::fromUtf16(u"lab\u2028x") << "lab_x";
}

void TestMqttMessage::topicPrefix()
{
    QFETCH(QString, prefix);
    QTEST(TopicPrefix(prefix), "topic");
    // Applying TopicPrefix to its own result must change nothing, because both the settings and
    // the publisher pass the prefix through it.
    QCOMPARE(TopicPrefix(TopicPrefix(prefix)), TopicPrefix(prefix));
}

void TestMqttMessage::readingJson_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QVariant>("internal");
    QTest::addColumn<QVariant>("external");
    QTest::addColumn<QVariant>("power");
    QTest::addColumn<QVariant>("alarm");
    QTest::addColumn<QVariant>("readiness");
    QTest::addColumn<QVariant>("setpoint");
    QTest::addColumn<QByteArray>("json");

    // A UTC time makes the "time" value end in Z. The expected keys always come in the same order:
    // time, t_int, t_ext, power, setpoint, ready, alarm.
    const QDateTime time(QDate(2026, 12, 11), QTime(14, 3, 22), Qt::UTC);
    const QVariant none;
    // Whole numbers are written without a fraction: the setpoint 25.0 appears as 25.
    QTest::newRow("every value")
        << time << QVariant(25.01) << QVariant(24.87) << QVariant(12.5) << QVariant("000000") << QVariant(1)
        << QVariant(25.0)
        << QByteArray(R"({"time":"2026-12-11T14:03:22.000Z","t_int":25.01,"t_ext":24.87,"power":12.5,)"
                      R"("setpoint":25,"ready":true,"alarm":"000000"})");
    QTest::newRow("values not read are null")
        << time << none << QVariant(24.87) << none << none << QVariant(1) << QVariant(25.0)
        << QByteArray(R"({"time":"2026-12-11T14:03:22.000Z","t_int":null,"t_ext":24.87,"power":null,)"
                      R"("setpoint":25,"ready":true,"alarm":null})");
    // NaN, +inf and -inf all become null, which keeps the output valid JSON. This row also
    // includes the NaN setpoint.
    QTest::newRow("NaN and infinities are null")
        << time << QVariant(kNaN) << QVariant(kInf) << QVariant(-kInf) << QVariant("000000") << QVariant(1)
        << QVariant(kNaN)
        << QByteArray(R"({"time":"2026-12-11T14:03:22.000Z","t_int":null,"t_ext":null,"power":null,)"
                      R"("setpoint":null,"ready":true,"alarm":"000000"})");
    // Readiness 1 is true and 0 is false. The next row shows that 2 is null, as is readiness that
    // was never read.
    QTest::newRow("not ready is false")
        << time << QVariant(25.0) << QVariant(20.0) << QVariant(0.0) << QVariant("000000") << QVariant(0)
        << QVariant(25.0)
        << QByteArray(R"({"time":"2026-12-11T14:03:22.000Z","t_int":25,"t_ext":20,"power":0,)"
                      R"("setpoint":25,"ready":false,"alarm":"000000"})");
    QTest::newRow("undetermined readiness is null")
        << time << QVariant(25.0) << QVariant(20.0) << QVariant(0.0) << QVariant("000000") << QVariant(2)
        << QVariant(25.0)
        << QByteArray(R"({"time":"2026-12-11T14:03:22.000Z","t_int":25,"t_ext":20,"power":0,)"
                      R"("setpoint":25,"ready":null,"alarm":"000000"})");
    // A missing setpoint is null, independently of the readings.
    QTest::newRow("readiness not read is null")
        << time << QVariant(25.0) << QVariant(20.0) << QVariant(0.0) << QVariant("000000") << none << none
        << QByteArray(R"({"time":"2026-12-11T14:03:22.000Z","t_int":25,"t_ext":20,"power":0,)"
                      R"("setpoint":null,"ready":null,"alarm":"000000"})");
    // Numbers use the shortest form that reads back exactly: 100.0 becomes 100, 0.1 stays 0.1, and
    // 1e-7 becomes "1e-07" with a two-digit exponent.
    QTest::newRow("numbers as written, shortest")
        << time << QVariant(-12.5) << QVariant(0.1) << QVariant(100.0) << QVariant("000011") << QVariant(1)
        << QVariant(1e-7)
        << QByteArray(R"({"time":"2026-12-11T14:03:22.000Z","t_int":-12.5,"t_ext":0.1,"power":100,)"
                      R"("setpoint":1e-07,"ready":true,"alarm":"000011"})");
    // The alarm text is a JSON string, so its quote and backslash are escaped as \" and \\.
    QTest::newRow("an alarm with quotes is escaped")
        << time << none << none << none << QVariant(QStringLiteral("a\"b\\c")) << none << none
        << QByteArray(R"({"time":"2026-12-11T14:03:22.000Z","t_int":null,"t_ext":null,"power":null,)"
                      R"("setpoint":null,"ready":null,"alarm":"a\"b\\c"})");
    // Milliseconds are padded to three digits: 7 ms is written as ".007".
    QTest::newRow("milliseconds")
        << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 7), Qt::UTC) << none << none << none << none << none << none
        << QByteArray(R"({"time":"2026-01-02T03:04:05.007Z","t_int":null,"t_ext":null,"power":null,)"
                      R"("setpoint":null,"ready":null,"alarm":null})");
}

void TestMqttMessage::readingJson()
{
    QFETCH(QDateTime, time);
    QFETCH(QVariant, internal);
    QFETCH(QVariant, external);
    QFETCH(QVariant, power);
    QFETCH(QVariant, alarm);
    QFETCH(QVariant, readiness);
    QFETCH(QVariant, setpoint);
    QFETCH(QByteArray, json);

    TPollReadings readings;
    // The order of values is internal, external, power, which the expected JSON shows as t_int,
    // t_ext and power.
    readings.values = {OptionalDouble(internal), OptionalDouble(external), OptionalDouble(power)};
    // alarm and readiness are assigned only when the row gives them, so that an empty cell leaves
    // them unset and the writer's null output is exercised.
    if (alarm.isValid())
        readings.alarm = alarm.toString();
    if (readiness.isValid())
        readings.readiness = readiness.toInt();

    // The setpoint is passed apart from the readings, which is how a row can give a reading with
    // no setpoint.
    const QByteArray written = ReadingJson(time, readings, OptionalDouble(setpoint));
    // The bytes are compared exactly, which fixes key order and number formatting. Parsing then
    // confirms that the expected text is itself valid JSON.
    QCOMPARE(written, json);
    QJsonParseError error;
    QJsonDocument::fromJson(written, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

void TestMqttMessage::utcFromLocal_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<QString>("utc");

    const QByteArray central = "CET-1CEST,M3.5.0,M10.5.0/3";
    // In a POSIX TZ string the sign is inverted. "MSK-3" is three hours east, which the row
    // confirms: 14:03:22 local becomes 11:03:22Z.
    QTest::newRow("UTC+3 all year") << QByteArray("MSK-3") << QDateTime(QDate(2026, 12, 11), QTime(14, 3, 22))
                                    << "2026-12-11T11:03:22.000Z";
    // "EST5" is five hours west: 21:30:00.250 on 31 December becomes 02:30:00.250 on 1 January of
    // the next year, so the date and the year both roll over.
    QTest::newRow("the day before, west of Greenwich")
        << QByteArray("EST5") << QDateTime(QDate(2026, 12, 31), QTime(21, 30, 0, 250)) << "2027-01-01T02:30:00.250Z";
    // With the same rule, the rows expect an offset of +1 hour in January and +2 hours in July, so
    // the conversion must honour daylight time for the date given.
    QTest::newRow("winter time") << central << QDateTime(QDate(2026, 1, 15), QTime(12, 0))
                                 << "2026-01-15T11:00:00.000Z";
    QTest::newRow("summer time") << central << QDateTime(QDate(2026, 7, 15), QTime(12, 0))
                                 << "2026-07-15T10:00:00.000Z";
}

void TestMqttMessage::utcFromLocal()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, local);
    // The zone is set before the conversion because UtcFromLocal reads the process's local zone.
    // cleanup restores it afterwards.
    SetTimeZone(zone);
    QTEST(UtcFromLocal(DateTimeFromQt(local)).toString(Qt::ISODateWithMs), "utc");
}

void TestMqttMessage::localIsoTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<QString>("text");

    const QByteArray central = "CET-1CEST,M3.5.0,M10.5.0/3";
    QTest::newRow("east of Greenwich") << QByteArray("MSK-3") << QDateTime(QDate(2026, 12, 11), QTime(14, 3, 22))
                                       << "2026-12-11T14:03:22.000+03:00";
    QTest::newRow("west of Greenwich, milliseconds")
        << QByteArray("EST5") << QDateTime(QDate(2026, 12, 31), QTime(21, 30, 0, 250))
        << "2026-12-31T21:30:00.250-05:00";
    // Even at offset zero the local form writes "+00:00" rather than Z, unlike the UTC time in the
    // reading JSON.
    QTest::newRow("Greenwich is an offset, not Z") << QByteArray("UTC0")
                                                   << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))
                                                   << "2026-01-02T03:04:05.000+00:00";
    // Offsets that are not whole hours are kept in full: "IST-5:30" gives +05:30, and the next row
    // gives -03:30.
    QTest::newRow("half an hour") << QByteArray("IST-5:30") << QDateTime(QDate(2026, 6, 1), QTime(9, 0))
                                  << "2026-06-01T09:00:00.000+05:30";
    QTest::newRow("half an hour west") << QByteArray("NST3:30") << QDateTime(QDate(2026, 1, 1), QTime(0, 0))
                                       << "2026-01-01T00:00:00.000-03:30";
    QTest::newRow("winter time") << central << QDateTime(QDate(2026, 1, 15), QTime(12, 0))
                                 << "2026-01-15T12:00:00.000+01:00";
    QTest::newRow("summer time") << central << QDateTime(QDate(2026, 7, 15), QTime(12, 0))
                                 << "2026-07-15T12:00:00.000+02:00";
}

void TestMqttMessage::localIsoTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, local);
    SetTimeZone(zone);
    QTEST(LocalIsoTime(DateTimeFromQt(local)), "text");
}

void TestMqttMessage::alarmListJson_data()
{
    QTest::addColumn<QList<TAlarm>>("alarms");
    QTest::addColumn<QByteArray>("json");

    const TAlarm outOfBand =
        MakeAlarm(TAlarmKind::OutOfBand, TAlarmSeverity::Alarm, QStringLiteral("25.9 °C, out of 24.0…26.0"));
    // The keys are in alphabetical order. The kind is written in hyphenated lowercase, and the
    // text keeps '°' and '…' as they are.
    const QByteArray outOfBandJson = R"({"acknowledged":false,"active":true,"kind":"out-of-band","severity":"alarm",)"
                                     R"("text":"25.9 °C, out of 24.0…26.0","time":"2026-12-11T14:03:22.000+03:00"})";
    // An empty list is written as "[]" rather than null or an empty payload.
    QTest::newRow("none: an empty list") << QList<TAlarm>{} << QByteArray("[]");
    QTest::newRow("one active") << QList<TAlarm>{outOfBand} << "[" + outOfBandJson + "]";
    // Acknowledged and active are independent: an acknowledged alarm whose condition still holds
    // reports both as true.
    QTest::newRow("acknowledged, its condition holding")
        << QList<TAlarm>{MakeAlarm(TAlarmKind::BathOff, TAlarmSeverity::Alarm, QStringLiteral("off"), true, true)}
        << QByteArray(R"([{"acknowledged":true,"active":true,"kind":"bath-off","severity":"alarm","text":"off",)"
                      R"("time":"2026-12-11T14:03:22.000+03:00"}])");
    QTest::newRow("cleared, waiting for an acknowledgement")
        << QList<TAlarm>{MakeAlarm(TAlarmKind::NoCommands, TAlarmSeverity::Warning, QStringLiteral("x"), false, false)}
        << QByteArray(R"([{"acknowledged":false,"active":false,"kind":"no-commands","severity":"warning","text":"x",)"
                      R"("time":"2026-12-11T14:03:22.000+03:00"}])");
    // The output keeps the list's order, and each entry carries its own raise time, including
    // milliseconds (.500).
    QTest::newRow("in the order given, each with its own time")
        << QList<TAlarm>{outOfBand, MakeAlarm(TAlarmKind::BrokerUnreachable, TAlarmSeverity::Warning,
                                              QStringLiteral("broker"), false, true, QTime(15, 0, 1, 500))}
        << "[" + outOfBandJson +
               R"(,{"acknowledged":false,"active":true,"kind":"broker-unreachable","severity":"warning",)"
               R"("text":"broker","time":"2026-12-11T15:00:01.500+03:00"}])";
    QTest::newRow("quotes, a backslash, a line break and a control character are escaped")
        << QList<TAlarm>{MakeAlarm(TAlarmKind::ProgramFault, TAlarmSeverity::Alarm,
                                   QStringLiteral("step \"2\"\\a\nb\x01"))}
        << QByteArray(R"([{"acknowledged":false,"active":true,"kind":"program-fault","severity":"alarm",)"
                      R"("text":"step \"2\"\\a\nb\u0001","time":"2026-12-11T14:03:22.000+03:00"}])");
    // A null QString is written as an empty string "", not as null.
    QTest::newRow("an empty text")
        << QList<TAlarm>{MakeAlarm(TAlarmKind::RecordNotWritten, TAlarmSeverity::Alarm, QString())}
        << QByteArray(R"([{"acknowledged":false,"active":true,"kind":"record-not-written","severity":"alarm",)"
                      R"("text":"","time":"2026-12-11T14:03:22.000+03:00"}])");
}

void TestMqttMessage::alarmListJson()
{
    QFETCH(QList<TAlarm>, alarms);
    QFETCH(QByteArray, json);
    // The TZ is fixed to MSK-3 so that every expected time ends in +03:00 whatever zone the
    // machine uses.
    SetTimeZone("MSK-3");
    const QByteArray written = AlarmListJson(alarms);
    QCOMPARE(written, json);
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(written, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(parsed.isArray());
    // The parsed array must have one entry per alarm, and each text must read back equal to its
    // source, which checks the escaping and the non-ASCII characters.
    QCOMPARE(parsed.array().size(), alarms.size());
    for (qsizetype i = 0; i < alarms.size(); ++i)
        QCOMPARE(parsed.array().at(i).toObject().value(QStringLiteral("text")).toString(), alarms.at(i).text);
}

void TestMqttMessage::alarmEventJson_data()
{
    QTest::addColumn<TAlarmEvent>("event");
    QTest::addColumn<QByteArray>("json");

    // Builds an event on the same day as the alarm's raise, at the given local time.
    const auto event = [](TAlarmChange change, const TAlarm& alarm, const QTime& at) {
        return TAlarmEvent{change, alarm, DateTimeFromQt(QDateTime(QDate(2026, 12, 11), at))};
    };
    const TAlarm bathAlarm = MakeAlarm(TAlarmKind::BathAlarm, TAlarmSeverity::Alarm, QStringLiteral("Overheat"));
    // An event has two times: "raised" comes from the alarm's raisedAt and "time" from the event
    // itself. Here they are equal.
    QTest::newRow("raised: at the raise")
        << event(TAlarmChange::Raised, bathAlarm, QTime(14, 3, 22))
        << QByteArray(R"({"change":"raised","kind":"bath-alarm","raised":"2026-12-11T14:03:22.000+03:00",)"
                      R"("severity":"alarm","text":"Overheat","time":"2026-12-11T14:03:22.000+03:00"})");
    // An acknowledgement at 14:10:00.040 keeps the raise time of 14:03:22 and has its own time
    // with milliseconds.
    QTest::newRow("acknowledged later")
        << event(TAlarmChange::Acknowledged, bathAlarm, QTime(14, 10, 0, 40))
        << QByteArray(R"({"change":"acknowledged","kind":"bath-alarm","raised":"2026-12-11T14:03:22.000+03:00",)"
                      R"("severity":"alarm","text":"Overheat","time":"2026-12-11T14:10:00.040+03:00"})");
    // Cyrillic text is emitted unescaped, so the payload carries raw UTF-8.
    QTest::newRow("cleared, a warning")
        << event(TAlarmChange::Cleared,
                 MakeAlarm(TAlarmKind::NoReadings, TAlarmSeverity::Warning, QStringLiteral("Нет показаний")),
                 QTime(23, 59, 59))
        << QByteArray(R"({"change":"cleared","kind":"no-readings","raised":"2026-12-11T14:03:22.000+03:00",)"
                      R"("severity":"warning","text":"Нет показаний","time":"2026-12-11T23:59:59.000+03:00"})");
    QTest::newRow("a text with quotes")
        << event(TAlarmChange::Raised,
                 MakeAlarm(TAlarmKind::RecordNotWritten, TAlarmSeverity::Alarm, QStringLiteral("\"/mnt\" full")),
                 QTime(14, 3, 22))
        << QByteArray(R"({"change":"raised","kind":"record-not-written","raised":"2026-12-11T14:03:22.000+03:00",)"
                      R"("severity":"alarm","text":"\"/mnt\" full","time":"2026-12-11T14:03:22.000+03:00"})");
}

void TestMqttMessage::alarmEventJson()
{
    QFETCH(TAlarmEvent, event);
    QFETCH(QByteArray, json);
    SetTimeZone("MSK-3");
    QCOMPARE(AlarmEventJson(event), json);
}

void TestMqttMessage::publishingIsOffWithoutAHost()
{
    // Default settings have an empty host, so none of the calls below may queue a message, start a
    // connection or record the bath.
    TMqttPublisher publisher(TMqttSettings{});
    publisher.SetBath(QStringLiteral("B1"));
    publisher.PublishCycle(TPollReadings{});
    publisher.PublishEvent(TAlarmEvent{});
    publisher.PublishAlarms({TAlarm{}});
    // The bath stays empty even after SetBath, and so does the event topic that is derived from
    // it.
    QVERIFY(publisher.Bath().isEmpty());
    QVERIFY(publisher.EventTopic().isEmpty());
    QCOMPARE(publisher.Pending(), 0);
    QCOMPARE(publisher.ConnectAttempts(), 0);
    // The capacity must be at least 43200, which is one message every two seconds over the 86400
    // seconds of a day.
    QVERIFY(TMqttPublisher::kDefaultQueueCapacity >= 86400 / 2);
}

void TestMqttMessage::localHosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("local");
    QTest::newRow("localhost") << "localhost" << true;
    // Names are matched regardless of case, and a trailing root dot is allowed.
    QTest::newRow("LOCALHOST.") << "LOCALHOST." << true;
    // Any name under localhost counts as local, but the later row shows that a name merely
    // beginning with a "localhost" label does not.
    QTest::newRow("a name under localhost") << "broker.localhost" << true;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.1.2.3") << "127.1.2.3" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("[::1]") << "[::1]" << true;
    QTest::newRow("::ffff:127.0.0.1") << "::ffff:127.0.0.1" << true;
    // The machine's own host name counts as local, whatever that name is.
    QTest::newRow("this computer's name") << QSysInfo::machineHostName() << true;
    QTest::newRow("a name") << "broker.lab.example" << false;
    QTest::newRow("a name that begins like localhost") << "localhost.lab.example" << false;
    QTest::newRow("an address of the network") << "10.0.0.5" << false;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    QTest::newRow("an IPv6 address") << "2001:db8::1" << false;
    QTest::newRow("::ffff:10.0.0.1") << "::ffff:10.0.0.1" << false;
}

void TestMqttMessage::localHosts()
{
    QFETCH(QString, host);
    QTEST(IsLocalHost(host), "local");
}

void TestMqttMessage::credentialNotices_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("readable"); // the notice of the file's mode
    QTest::addColumn<bool>("inClear");  // the notice of the unencrypted password

    // A remote host with a user and a password, without TLS. Rows add TLS=1 to silence the
    // unencrypted notice.
    const QByteArray remote = "[MQTT]\nHost=broker.lab.example\nUser=bath-3\nPassword=s3cret\n";
    // Mode 0600 gives no read access to the group or to others, so no notice about the file mode
    // is expected.
    QTest::newRow("kept private, TLS") << remote + "TLS=1\n" << 0600 << false << false;
    QTest::newRow("readable by all, TLS") << remote + "TLS=1\n" << 0644 << true << false;
    // Read access for the group alone is enough for the file-mode notice.
    QTest::newRow("readable by the group, TLS") << remote + "TLS=1\n" << 0640 << true << false;
    QTest::newRow("kept private, in the clear") << remote << 0600 << false << true;
    QTest::newRow("readable and in the clear") << remote << 0644 << true << true;
    // A password sent in clear to a loopback address gives no unencrypted notice.
    QTest::newRow("in the clear to this computer")
        << QByteArray("[MQTT]\nHost=127.0.0.1\nUser=bath-3\nPassword=s3cret\n") << 0600 << false << false;
    // libmosquitto sends a password only with a user name.
    QTest::newRow("a password without a user")
        << QByteArray("[MQTT]\nHost=broker.lab.example\nPassword=s3cret\n") << 0600 << false << false;
    // With no password there is nothing to expose, so a readable file produces no notice.
    QTest::newRow("no password, readable") << QByteArray("[MQTT]\nHost=broker.lab.example\nUser=bath-3\n") << 0644
                                           << false << false;
    // Not used while no broker is named, but there for anyone to read.
    QTest::newRow("a password, no host, readable") << QByteArray("[MQTT]\nUser=bath-3\nPassword=s3cret\n") << 0644
                                                   << true << false;
}

void TestMqttMessage::credentialNotices()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, mode);
    QFETCH(bool, readable);
    QFETCH(bool, inClear);
    QTemporaryDir dir;
    // The space in the file name checks that the notice quotes the path for the chmod command.
    const QString path = dir.filePath(QStringLiteral("my settings.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::Permissions::fromInt(0)));
    // chmod sets the row's exact mode bits regardless of the mode the file was created with.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);

    const TMqttSettings settings = TMqttSettings::Read(TIniFile(path));
    QStringList expected;
    if (readable)
        expected << QStringLiteral("The settings file %1 holds the MQTT password and other users can read it: "
                                   "run chmod 600 '%1'")
                        .arg(path);
    if (inClear)
        expected << QStringLiteral("The MQTT password goes to broker.lab.example:1883 unencrypted: set TLS=1 in "
                                   "section [MQTT] of the settings file");
    QCOMPARE(MqttCredentialNotices(settings, path), expected);
    // SendsPasswordInClear must agree with the unencrypted notice in every row, including the
    // loopback row and the row with no user.
    QCOMPARE(settings.SendsPasswordInClear(), inClear);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMqttMessage)
#include "tst_mqttmessage.moc"
