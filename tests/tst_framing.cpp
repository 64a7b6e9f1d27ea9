// Framing of commands into output reports, the scan range of input reports and
// the splitting of response lines.

#include "link/Framing.h"

#include <QtTest>

#include <vector>

namespace {

// All reports of a command, as SendRequest writes them.
std::vector<QByteArray> frame(const QByteArray& command, uint32_t reportLength, bool adapter)
{
    // PieceCount is computed first and bounds the loop, so a command that gives zero pieces yields
    // an empty vector and BuildReport is never called. Each piece gets its own fresh buffer of
    // exactly reportLength bytes.
    std::vector<QByteArray> reports;
    const uint32_t pieces = Framing::PieceCount(command.size(), reportLength, adapter);
    for (uint32_t piece = 0; piece < pieces; ++piece) {
        QByteArray report(int(reportLength), '\xAA'); // garbage that BuildReport must clear
        Framing::BuildReport(reinterpret_cast<uint8_t*>(report.data()), reportLength, command, piece, adapter);
        reports.push_back(report);
    }
    return reports;
}

// Turns a string of hex digits into raw bytes, so an expected report can be written compactly.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class TestFraming : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the payload every report must carry. A direct report holds reportLength minus
    // 1 bytes, after the report id. An adapter report holds reportLength minus 5, after the id,
    // two length bytes and two zero bytes. So 64 and 60 bytes exactly fill one 65-byte report.
    void commandsBecomeWholeReports_data()
    {
        QTest::addColumn<bool>("adapter");
        QTest::addColumn<uint32_t>("reportLength");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QList<QByteArray>>("payloads");

        // The command is 21 bytes long. With direct reports of 9 bytes (8 payload) it splits into
        // 8 + 8 + 5. With adapter reports of 13 bytes (13 - 5 = 8 payload) it splits the same way.
        const QByteArray poll(":00000000 dat.t.1 rd\r");
        QTest::newRow("direct, shorter than one report") << false << 65u << poll << QList<QByteArray>{poll};
        QTest::newRow("adapter, shorter than one report") << true << 65u << poll << QList<QByteArray>{poll};
        const QByteArray exactDirect(64, 'd');
        QTest::newRow("direct, exactly one report") << false << 65u << exactDirect << QList<QByteArray>{exactDirect};
        const QByteArray exactAdapter(60, 'a');
        QTest::newRow("adapter, exactly one report") << true << 65u << exactAdapter << QList<QByteArray>{exactAdapter};
        QTest::newRow("direct, three reports") << false << 9u << poll
                                               << QList<QByteArray>{poll.mid(0, 8), poll.mid(8, 8), poll.mid(16)};
        QTest::newRow("adapter, three reports")
            << true << 13u << poll << QList<QByteArray>{poll.mid(0, 8), poll.mid(8, 8), poll.mid(16)};
    }

    void commandsBecomeWholeReports()
    {
        QFETCH(bool, adapter);
        QFETCH(uint32_t, reportLength);
        QFETCH(QByteArray, command);
        QFETCH(QList<QByteArray>, payloads);

        const auto reports = frame(command, reportLength, adapter);
        // The report count must match first, or the indexed loop below would read past the
        // expected payloads.
        QCOMPARE(qsizetype(reports.size()), payloads.size());
        // This is where the payload starts: after the single report id byte for direct reports,
        // and after id, length and two zero bytes for adapter reports.
        const int offset = adapter ? 5 : 1;
        for (size_t i = 0; i < reports.size(); ++i) {
            const QByteArray& report = reports[i];
            QCOMPARE(uint32_t(report.size()), reportLength);
            QCOMPARE(report.at(0), '\0'); // report id
            const QByteArray& payload = payloads[qsizetype(i)];
            QCOMPARE(report.mid(offset, payload.size()), payload);
            if (adapter) {
                // Each report's length bytes hold its own piece's length.
                QCOMPARE(uint8_t(report.at(1)) | (uint8_t(report.at(2)) << 8), int(payload.size()));
                // The two bytes between the length and the payload stay zero.
                QCOMPARE(report.mid(3, 2), QByteArray(2, '\0'));
            }
            // Cleared before every report: nothing of an earlier piece behind a short one.
            QCOMPARE(report.mid(offset + payload.size()), QByteArray(report.size() - offset - payload.size(), '\0'));
        }
    }

    // A report with no room for payload gives no pieces. A direct report of 1 byte holds only the
    // id, and an adapter report of 5 bytes only its header. An empty command gives no pieces
    // either, whatever the report length.
    void reportsWithoutRoomCarryNothing()
    {
        QCOMPARE(Framing::PieceCount(10, 1, false), 0u);
        QCOMPARE(Framing::PieceCount(10, 5, true), 0u);
        QCOMPARE(Framing::PieceCount(0, 65, false), 0u);
    }

    void adapterSetupReport()
    {
        // The 0xAA fill proves that BuildAdapterSetup writes every byte of the buffer, not just
        // the nonzero ones.
        QByteArray report(65, '\xAA');
        Framing::BuildAdapterSetup(reinterpret_cast<uint8_t*>(report.data()), 65);
        QByteArray expected(65, '\0');
        // Everything is expected to be zero except the four bytes at offsets 3 to 6.
        expected.replace(3, 4, hex("62778025"));
        QCOMPARE(report, expected);
    }

    // Direct input is scanned whole from offset 0. Adapter input takes its payload length from
    // byte 0 and scans from offset 4, capped at 60 and at the bytes actually delivered. For
    // example, length 50 in a 10-byte report gives 10 - 4 = 6, and length 200 in 64 bytes gives
    // 60. Reports of 3 bytes or fewer give a count of 0.
    void scanRange_data()
    {
        QTest::addColumn<bool>("adapter");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<uint32_t>("begin");
        QTest::addColumn<uint32_t>("count");

        QTest::newRow("direct scans every byte") << false << QByteArray(64, 'x') << 0u << 64u;
        QByteArray adapter(64, '\0');
        adapter[0] = 12;
        QTest::newRow("adapter scans the payload length") << true << adapter << 4u << 12u;
        adapter[0] = char(200);
        QTest::newRow("adapter length 200 scans 60") << true << adapter << 4u << 60u;
        QByteArray shortReport(10, '\0');
        shortReport[0] = 50;
        QTest::newRow("adapter never reads past the bytes delivered") << true << shortReport << 4u << 6u;
        QTest::newRow("adapter report of the header only") << true << QByteArray(3, '\x05') << 4u << 0u;
        QTest::newRow("adapter report with no data") << true << QByteArray() << 4u << 0u;
    }

    void scanRange()
    {
        QFETCH(bool, adapter);
        QFETCH(QByteArray, data);
        QFETCH(uint32_t, begin);
        QFETCH(uint32_t, count);
        // The delivered size is narrowed to uint16_t, which holds every length these rows use.
        const auto range = Framing::InputScanRange(reinterpret_cast<const uint8_t*>(data.constData()),
                                                   uint16_t(data.size()), adapter);
        QCOMPARE(range.begin, begin);
        QCOMPARE(range.count, count);
    }

    // Blanks, tabs and control characters all separate fields, and runs of them count as one
    // separator. A quote opens a quoted field only at the start of a field. Inside it, blanks are
    // kept and a doubled quote stands for one quote. A missing closing quote runs the field to the
    // end of the line.
    void splitResponse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");

        QTest::newRow("reading") << ":00000000 0 25.03" << QStringList{":00000000", "0", "25.03"};
        QTest::newRow("several blanks and tabs")
            << "  :00000000 \t 0   21.50  " << QStringList{":00000000", "0", "21.50"};
        QTest::newRow("control characters separate") << QString(":1\x01" "0\x1f" "5") << QStringList{":1", "0", "5"};
        QTest::newRow("quoted field keeps blanks") << ":0 0 \"a b\"" << QStringList{":0", "0", "a b"};
        QTest::newRow("doubled quote stands for one") << "x \"say \"\"hi\"\"\"" << QStringList{"x", "say \"hi\""};
        QTest::newRow("empty quoted field") << "x \"\" y" << QStringList{"x", "", "y"};
        QTest::newRow("unclosed quote runs to the end") << "x \"open end" << QStringList{"x", "open end"};
        QTest::newRow("text after a closing quote is the next field") << "\"ab\"cd" << QStringList{"ab", "cd"};
        QTest::newRow("quote inside a plain field stays") << "ab\"cd e" << QStringList{"ab\"cd", "e"};
        QTest::newRow("empty line") << "" << QStringList{};
        QTest::newRow("one field") << "garbage" << QStringList{"garbage"};
    }

    void splitResponse()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        QCOMPARE(Framing::SplitResponse(line), fields);
    }

    // TryParseStatusCode reports whether the text is an integer and sets the out value to -1 when
    // it is not. ParseStatusCode returns the same value.
    void statusCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("isInteger");
        QTest::newRow("0") << "0" << 0 << true;
        QTest::newRow("6") << "6" << 6 << true;
        QTest::newRow("12") << "12" << 12 << true;
        QTest::newRow("negative") << "-3" << -3 << true;
        QTest::newRow("letters") << "ok" << -1 << false;
        QTest::newRow("empty") << "" << -1 << false;
        QTest::newRow("decimal") << "1.5" << -1 << false;
    }

    void statusCode()
    {
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(bool, isInteger);
        // parsed starts at 0, not -1, so the check below proves that a failed parse writes -1
        // itself.
        int parsed = 0;
        QCOMPARE(Framing::TryParseStatusCode(text, parsed), isInteger);
        QCOMPARE(parsed, status);
        QCOMPARE(Framing::ParseStatusCode(text), status);
    }

    // ParseReadiness returns any integer as it is, including values other than 0 and 1, after
    // trimming blanks. Text that is not an integer, or is empty, gives 0.
    void readiness_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("readiness");
        QTest::newRow("ready") << "1" << 1;
        QTest::newRow("not ready") << "0" << 0;
        QTest::newRow("unknown to the bath") << "2" << 2;
        QTest::newRow("another number") << "7" << 7;
        QTest::newRow("blanks around") << " 1 " << 1;
        QTest::newRow("not an integer counts as 0") << "x" << 0;
        QTest::newRow("empty counts as 0") << "" << 0;
    }

    void readiness()
    {
        QFETCH(QString, text);
        QFETCH(int, readiness);
        QCOMPARE(Framing::ParseReadiness(text), readiness);
    }
};

// No application object is created, since none of these tests needs an event loop.
QTEST_APPLESS_MAIN(TestFraming)
#include "tst_framing.moc"
