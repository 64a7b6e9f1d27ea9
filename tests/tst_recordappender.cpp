// What the recorder reads of a record file to go on with it, its head and its
// tail, and that it agrees with the file's reader: the rows it appends read
// back, on the record's clock, with the values they were written with. The
// lines that say what is recorded: the bath after each start marker, event
// lines in the file's numbers and in the language the record started in.

#include "core/Clock.h"
#include "core/Formats.h"
#include "record/RecordFileWriter.h"
#include "record/RecordFileReader.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Maps a separator character to a locale: ',' picks German, any other character picks English, and
// MakeDisplayFormat takes its decimal separator from that locale. So Display('.') is the point
// system and Display(',') the comma system, whichever separator the record file itself uses.
TFormatSettings Display(char separator)
{
    return MakeDisplayFormat(QLocale(separator == ',' ? QLocale::German : QLocale::English));
}

// Dates are compared as text down to the second, so a part of a second never makes two times
// differ, and a failing comparison prints a readable date.
QString Text(TDateTime value)
{
    return DateTimeToQt(value).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A start marker for 5 March 2024 10:15:00 (day/month/year) and one row: day 1, 00:00:02, three
// values written with a point, every line ended by CRLF. Days in rows count from the first of the
// marker's month, so the tests expect an origin of 2024-03-01 00:00:00 for it.
const QByteArray kRecord = ">05/03/2024 10:15:00\r\n1;00:00:02; 25.03; 24.87; 12.50\r\n";

// Russian reads "ru", any other language "en", and no language an empty string, which is how the
// data tables write "none told".
QString LanguageName(const std::optional<TTextLanguage>& language)
{
    return !language ? QString() : *language == TTextLanguage::Russian ? QStringLiteral("ru") : QStringLiteral("en");
}

// The lines of a file, without their line ends.
QStringList FileLines(const QString& path)
{
    QFile file(path);
    // An unreadable file gives one line that no expected list holds, so the comparison fails and
    // shows why instead of passing on an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot be read")};
    // Splits on CRLF only: a file written with bare LF would come back as a single element, so
    // every expected list here also checks the writer's line ends.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    // The CRLF after the last line leaves an empty last element; dropping it makes "a\r\nb\r\n"
    // give {"a", "b"}, while an empty line inside the file is kept.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Truncates and writes the whole input; a failed open or a short write stops the run with qFatal,
// so no test goes on with a file only half written.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // write returns the number of bytes written, or -1; anything but the full size counts as a
    // failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A local time on 5 March 2024, the day of kRecord's marker, so rows and event lines made with it
// share the marker's date.
TDateTime At(int hour, int minute, int second)
{
    return DateTimeFromQt(QDateTime(QDate(2024, 3, 5), QTime(hour, minute, second)));
}

// The bath text handed to StartRecording; the tests expect it back as the text of the event line
// written right after each start marker.
const QString kBath = QStringLiteral("Bath VB-0001 Kelmora thermostat connected directly");

} // namespace

// Each slot ending in _data fills a table with QTest::newRow, and Qt Test then runs the slot of
// the same name once for every row, reading its columns with QFETCH.
class TestRecordAppender : public QObject {
    Q_OBJECT
private slots:
    void head_data();
    void head();
    void headAgreesWithTheReader_data();
    void headAgreesWithTheReader();
    void tail_data();
    void tail();
    void aTornRowEndedAsTheAppenderEndsItGivesNoPoint_data();
    void aTornRowEndedAsTheAppenderEndsItGivesNoPoint();
    void headAndTailTellTheLanguageOfTheEventLines_data();
    void headAndTailTellTheLanguageOfTheEventLines();
    void aRecordGoesOnInTheLanguageOfItsEventLines_data();
    void aRecordGoesOnInTheLanguageOfItsEventLines();
    void theBathFollowsEveryStartMarkerInANewFileToo();
    void eventLinesTakeTheFilesDecimalSeparator_data();
    void eventLinesTakeTheFilesDecimalSeparator();
};

void TestRecordAppender::head_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("final");
    // The kind names must stay in the order of TRecordHead::Kind's values, since head() indexes an
    // array of them with the enum.
    QTest::addColumn<QString>("kind");      // empty, record, not a record, more
    QTest::addColumn<QString>("origin");    // of a record
    QTest::addColumn<QString>("separator"); // empty: none told

    QTest::newRow("no bytes") << QByteArray() << true << "empty" << "" << "";
    // A byte-order mark alone counts as no bytes: the mark is passed over before the first line is
    // looked at.
    QTest::newRow("a byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << true << "empty" << "" << "";
    // The window reads no row of a record below an empty line.
    QTest::newRow("empty lines") << QByteArray("\r\n\n\r\n") << true << "not a record" << "" << "";
    // Even with a whole record after them, leading empty lines make the file no record to go on
    // with.
    QTest::newRow("empty lines first") << QByteArray("\r\n\r\n") + kRecord << true << "not a record" << "" << "";
    // With final false, the bytes seen so far are only the file's beginning, so an empty head asks
    // for more instead of calling the file empty.
    QTest::newRow("no bytes yet") << QByteArray() << false << "more" << "" << "";
    QTest::newRow("a record") << kRecord << true << "record" << "2024-03-01 00:00:00" << ".";
    // The head is settled without the file's end because the marker is followed by a whole row
    // that tells the separator.
    QTest::newRow("a record, its head") << kRecord << false << "record" << "2024-03-01 00:00:00" << ".";
    QTest::newRow("a comma record") << QByteArray(">05/03/2024 10:15:00\r\n1;00:00:02; 25,03; 24,87; 12,50\r\n")
                                    << true << "record" << "2024-03-01 00:00:00" << ",";
    // A row without any '.' is taken to use ','; NAN values carry no separator, so the file is
    // read as a comma record.
    QTest::newRow("a row without a point is a comma record")
        << QByteArray(">05/03/2024 10:15:00\r\n1;00:00:02; NAN; NAN; NAN\r\n") << true << "record"
        << "2024-03-01 00:00:00" << ",";
    // At the end of the file a marker alone still opens a record, with no separator told; the
    // recorder then picks one itself.
    QTest::newRow("a marker alone") << QByteArray(">05/03/2024 10:15:00\r\n") << true << "record"
                                    << "2024-03-01 00:00:00" << "";
    // Not the end of the file: the bytes after the marker could still tell the separator, so the
    // head waits for more.
    QTest::newRow("a marker alone, more to come") << QByteArray(">05/03/2024 10:15:00\r\n") << false << "more"
                                                  << "" << "";
    // A marker line without its line end cannot be read yet, so more bytes are asked for even
    // though its date is whole.
    QTest::newRow("a marker cut short") << QByteArray(">05/03/2024 10:1") << false << "more" << "" << "";
    // A value appended to the marker line does not stop it reading as a marker; the row below it
    // tells the point.
    QTest::newRow("a marker with a value on it")
        << QByteArray(">05/03/2024 10:15:00; 24.87\r\n1;00:00:02; 25.03\r\n") << true << "record"
        << "2024-03-01 00:00:00" << ".";
    QTest::newRow("a UTF-8 byte-order mark") << QByteArray("\xEF\xBB\xBF") + kRecord << true << "record"
                                             << "2024-03-01 00:00:00" << ".";
    // Markers and event lines may come before the first row; the last marker gives the origin,
    // here 7 April, so days count from 2024-04-01.
    QTest::newRow("markers and events above the rows: the last marker counts")
        << QByteArray(">05/03/2024 10:15:00\r\n!05/03/2024 10:15:01 note\r\n>07/04/2024 08:00:00\r\n"
                      "1;00:00:02; 25.03; 24.87; 12.50\r\n")
        << true << "record" << "2024-04-01 00:00:00" << ".";
    // The explicit length of 6 keeps the zero bytes that a C string would end at; text in UTF-16
    // is refused as a record to go on with.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE>\0" "0\0", 6) << true << "not a record" << "" << "";
    QTest::newRow("text") << QByteArray("Notes\r\n") << true << "not a record" << "" << "";
    QTest::newRow("text without a line end") << QByteArray("Notes") << true << "not a record" << "" << "";
    // A file without a marker is read as the previous version, which the recorder does not append
    // to.
    QTest::newRow("a previous-version record") << QByteArray("10:00:00; 25.03\r\n") << true << "not a record" << ""
                                                << "";
    QTest::newRow("a marker that does not read") << QByteArray(">Monday\r\n1;00:00:02; 25.03\r\n") << true
                                                 << "not a record" << "" << "";
    // An event line before any marker makes the file no record, though a marker and a row follow.
    QTest::newRow("an event line first") << QByteArray("!05/03/2024 10:15:01 note\r\n") + kRecord << true
                                         << "not a record" << "" << "";
}

void TestRecordAppender::head()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, final);
    QFETCH(QString, kind);
    QFETCH(QString, origin);
    QFETCH(QString, separator);
    // The system is always the point system here, so every separator expected in the table comes
    // from the bytes alone.
    const TRecordHead head = ReadRecordHead(bytes, final, Display('.'));
    const char* const kinds[] = {"empty", "record", "not a record", "more"};
    QCOMPARE(QString::fromLatin1(kinds[int(head.kind)]), kind);
    // Origin and separator are checked only for records; for other kinds their values are not part
    // of what the head promises.
    if (kind == QLatin1String("record")) {
        QCOMPARE(Text(head.origin), origin);
        // No separator told compares as an empty string, as the table writes it.
        QCOMPARE(head.decimalSeparator ? QString(QChar(*head.decimalSeparator)) : QString(), separator);
    }
}

void TestRecordAppender::headAgreesWithTheReader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<char>("display");
    QTest::newRow("a record") << kRecord << '.';
    // The same point file on a comma system: the head must report the file's point, not the
    // system's comma.
    QTest::newRow("a record, comma system") << kRecord << ',';
    QTest::newRow("a comma record") << QByteArray(">05/03/2024 10:15:00\r\n1;00:00:02; 25,03; 24,87; 12,50\r\n")
                                    << '.';
    QTest::newRow("an empty line below the marker tells a comma") // as the reader has it
        << QByteArray(">05/03/2024 10:15:00\r\n\r\n1;00:00:02; 25.03\r\n") << ',';
    QTest::newRow("a marker alone") << QByteArray(">05/03/2024 10:15:00\r\n") << ',';
    QTest::newRow("two markers") << QByteArray(">05/03/2024 10:15:00\r\n>07/04/2024 08:00:00\r\n1;00:00:02; 1.00\r\n")
                                 << '.';
    // A row on day 33 under a January marker: the origin stays 1 January, and the reader must
    // agree though the rows run into February.
    QTest::newRow("a new month later") << QByteArray(">31/01/2024 23:59:00\r\n33;00:00:02; 25.03; 24.87; 12.50\r\n")
                                       << '.';
}

void TestRecordAppender::headAgreesWithTheReader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(char, display);
    const TFormatSettings format = Display(display);
    // final is true: the whole file is in bytes, as when the recorder opens a file it has read to
    // its end.
    const TRecordHead head = ReadRecordHead(bytes, true, format);
    QCOMPARE(int(head.kind), int(TRecordHead::Kind::Record));
    // The file reader works out its time base on its own; the head and the reader must give the
    // same origin, or appended rows would land at other times.
    const TRecordFileContent content = ParseRecordBytes(bytes, format);
    QVERIFY(content.timeBase.has_value());
    QCOMPARE(Text(head.origin), Text(*content.timeBase));

    // A row written with the head's separator, on its day 40, reads back with
    // its values and its time.
    const char separator = head.decimalSeparator.value_or(char(RecordDecimalSeparator(QString(format.DecimalSeparator)).unicode()));
    // Day 40 at 12:00:02 with 21.50, 20.25 and 7.00 written with the chosen separator; the reader
    // must get the three values back exactly.
    const QByteArray row = QByteArray("40;12:00:02; 21") + separator + "50; 20" + separator + "25; 7" + separator + "00\r\n";
    const TRecordFileContent more = ParseRecordBytes(bytes + row, format);
    QCOMPARE(more.series[0].y.last(), 21.5);
    QCOMPARE(more.series[1].y.last(), 20.25);
    QCOMPARE(more.series[2].y.last(), 7.0);
    // Day 1 is the origin itself, so day 40 is 39 days later; 12*3600+2 = 43202 s is 43202/86400 ≈
    // 0.50002 of a day, giving origin + 39.50002.
    QCOMPARE(Text(more.series[0].x.last()), Text(head.origin + 39 + (12 * 3600 + 2) / 86400.0));
}

void TestRecordAppender::tail_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<QString>("lastRow"); // empty: none
    // The bytes the recorder must write before its next line: empty when the file ends with a line
    // end, "\n" after a lone CR, ">\r\n" after a torn line.
    QTest::addColumn<QByteArray>("lineEnd");

    // The last row is day 2 at 10:00:00, which on the 1 March origin is 2024-03-02 10:00:00; the
    // file ends with CRLF, so nothing needs writing.
    QTest::newRow("rows ending well") << kRecord + "2;10:00:00; 25.10; 24.80; 12.00\r\n" << true
                                      << "2024-03-02 10:00:00" << QByteArray();
    QTest::newRow("LF line ends") << QByteArray(">05/03/2024 10:15:00\n1;00:00:02; 25.03\n") << true
                                  << "2024-03-01 00:00:02" << QByteArray();
    // A marker after the last row does not change the last row's time; only rows do.
    QTest::newRow("a marker last") << kRecord + ">06/03/2024 08:00:00\r\n" << true << "2024-03-01 00:00:02"
                                   << QByteArray();
    QTest::newRow("events last") << kRecord + "!06/03/2024 08:00:00 note\r\n\r\n" << true << "2024-03-01 00:00:02"
                                 << QByteArray();
    // A row cut short is no row: a value of it may be cut too.
    QTest::newRow("a row cut in its values") << kRecord + "1;00:00:04; 25.0" << true << "2024-03-01 00:00:02"
                                             << QByteArray(">\r\n");
    QTest::newRow("a row cut in its time") << kRecord + "1;00:00:0" << true << "2024-03-01 00:00:02"
                                           << QByteArray(">\r\n");
    // A row whose CR arrived but not its LF is whole: it counts, at 00:00:04, and only the missing
    // "\n" is written.
    QTest::newRow("cut between CR and LF") << kRecord + "1;00:00:04; 25.10\r" << true << "2024-03-01 00:00:04"
                                           << QByteArray("\n");
    // Zero bytes left by a power cut are treated as a torn line: they give no row and are ended
    // with ">\r\n".
    QTest::newRow("zeros of a power cut") << kRecord + QByteArray(8, '\0') << true << "2024-03-01 00:00:02"
                                          << QByteArray(">\r\n");
    // A record without rows has no last row time; the origin alone places the rows that follow.
    QTest::newRow("no rows") << QByteArray(">05/03/2024 10:15:00\r\n") << true << "" << QByteArray();
    QTest::newRow("empty") << QByteArray() << true << "" << QByteArray();
    // The tail of a long file begins within a line, which does not count.
    QTest::newRow("the first line cut by the tail")
        << QByteArray(":59:56; 25.10; 24.80; 12.00\r\n3;23:59:58; 25.10; 24.80; 12.00\r\n") << false
        << "2024-03-03 23:59:58" << QByteArray();
    // The row on the first line could be the end of a longer line, so it is not taken, and the
    // marker below it is not a row.
    QTest::newRow("a first line that may be cut is not taken")
        << QByteArray("9;23:59:56; 25.10; 24.80; 12.00\r\n>04/03/2024 08:00:00\r\n") << false << "" << QByteArray();
    // A cut first line that also lacks its line end gives no row, but it still has to be ended
    // before the next line is written.
    QTest::newRow("only a cut line") << QByteArray(";23:59:58; 25.10; 24.80; 12.00") << false << ""
                                     << QByteArray(">\r\n");
}

void TestRecordAppender::tail()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, atStart);
    QFETCH(QString, lastRow);
    QFETCH(QByteArray, lineEnd);
    // The origin the head gives for kRecord, fixed here so each tail row is checked on its own.
    const TDateTime origin = DateTimeFromQt(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    // atStart tells whether bytes begin at the file's start; when false their first line may be
    // the tail of a longer one.
    const TRecordTail tail = ReadRecordTail(bytes, atStart, origin, Display('.'));
    QCOMPARE(tail.lastRowTime ? Text(*tail.lastRowTime) : QString(), lastRow);
    QCOMPARE(tail.lineEnd, lineEnd);
}

void TestRecordAppender::aTornRowEndedAsTheAppenderEndsItGivesNoPoint_data()
{
    QTest::addColumn<QByteArray>("torn");
    QTest::newRow("cut in a value") << QByteArray("1;00:00:04; 2");
    QTest::newRow("cut after a value") << QByteArray("1;00:00:04; 25.10; 24.9");
    QTest::newRow("cut in its time") << QByteArray("1;00:00:0");
    // Six zero bytes stand for a row that was never written, as the "zeros of a power cut" tail
    // row has it.
    QTest::newRow("zeros") << QByteArray(6, '\0');
}

void TestRecordAppender::aTornRowEndedAsTheAppenderEndsItGivesNoPoint()
{
    QFETCH(QByteArray, torn);
    const TFormatSettings format = Display('.');
    // Head and tail are read from the same bytes, as the recorder does when it opens the file to
    // go on with it.
    const TRecordHead head = ReadRecordHead(kRecord + torn, true, format);
    const TRecordTail tail = ReadRecordTail(kRecord + torn, true, head.origin, format);
    // Ended, then a marker and a row as the recorder writes them: the torn row
    // adds no point (no "2" among temperatures of 25), the rows around it read.
    const QByteArray file = kRecord + torn + tail.lineEnd + ">06/03/2024 08:00:00\r\n1;00:00:02; 25.20; 24.90; 12.00\r\n";
    const TRecordFileContent content = ParseRecordBytes(file, format);
    // Each of the three series gets two points, kRecord's row and the new one; the torn line adds
    // none to any of them.
    for (const TSeriesPoints& series : content.series)
        QCOMPARE(series.y.size(), 2);
    QCOMPARE(content.series[0].y, (QVector<double>{25.03, 25.2}));
    // Marker, row, the ended torn line, the new marker and the new row: 5 lines, so the torn bytes
    // stay in the table as one line of their own.
    QCOMPARE(content.lineCount(), 5);
}

void TestRecordAppender::headAndTailTellTheLanguageOfTheEventLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("head"); // "en", "ru", or empty: none told
    QTest::addColumn<QString>("tail");

    const QByteArray english = "!05/03/2024 10:15:00 Bath VB-0001 Kelmora connected directly\r\n";
    const QByteArray russian = "!05/03/2024 10:15:00 Термостат VB-0001 Kelmora подключён напрямую\r\n";
    const QByteArray row = "1;00:00:02; 25.03; 24.87; 12.50\r\n";
    QTest::newRow("English after the marker") << ">05/03/2024 10:15:00\r\n" + english + row << "en" << "en";
    QTest::newRow("Russian after the marker") << ">05/03/2024 10:15:00\r\n" + russian + row << "ru" << "ru";
    QTest::newRow("no event line") << kRecord << "" << "";
    // The head reports the first event line's language, the tail the last one's; here they differ,
    // "en" and "ru".
    QTest::newRow("the head's first, the tail's last")
        << kRecord + "!05/03/2024 10:16:00 Resumed\r\n" + row + "!05/03/2024 10:17:00 Продолжено\r\n" + row << "en"
        << "ru";
    // An event line whose text holds no letter tells no language, so the next one decides.
    QTest::newRow("a line without a letter passed over")
        << kRecord + "!05/03/2024 10:16:00 12\r\n!05/03/2024 10:17:00 Stopped\r\n" + row << "en" << "en";
}

void TestRecordAppender::headAndTailTellTheLanguageOfTheEventLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    const TFormatSettings format = Display('.');
    const TRecordHead read = ReadRecordHead(bytes, true, format);
    QCOMPARE(int(read.kind), int(TRecordHead::Kind::Record));
    QCOMPARE(LanguageName(read.eventLanguage), head);
    // The tail reads the whole bytes with atStart true and the origin the head found.
    QCOMPARE(LanguageName(ReadRecordTail(bytes, true, read.origin, format).eventLanguage), tail);
}

void TestRecordAppender::aRecordGoesOnInTheLanguageOfItsEventLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("language");

    const QByteArray marker = ">05/03/2024 10:15:00\r\n";
    const QByteArray row = "1;00:00:02; 25.03; 24.87; 12.50\r\n";
    QByteArray rows;
    // 3000 rows of 33 bytes, 99000 bytes in all, put the event line far from the other end of the
    // file, so each end has to be looked at for it.
    for (int i = 0; i < 3000; ++i)
        rows += row;
    QTest::newRow("Russian near the head") << marker + "!05/03/2024 10:15:00 Термостат VB-0001 подключён напрямую\r\n" +
                                                  rows
                                           << "ru";
    QTest::newRow("Russian near the tail only") << marker + rows + "!05/03/2024 12:00:00 Продолжено\r\n" + row
                                                << "ru";
    QTest::newRow("English near the head") << marker + "!05/03/2024 10:15:00 Bath VB-0001 connected directly\r\n" +
                                                  rows
                                           << "en";
    // A record without an event line takes the language active when its first is made.
    QTest::newRow("no event line") << marker + rows << "en";
    QTest::newRow("an empty file") << QByteArray() << "en";
}

void TestRecordAppender::aRecordGoesOnInTheLanguageOfItsEventLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, language);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    WriteFile(path, bytes);
    TRecordAppender appender(Display('.'));
    // Open reads the existing file's head and tail, which sets the language before anything is
    // written.
    appender.Open(path);
    QCOMPARE(LanguageName(appender.EventLanguage()), language);
    // Starting a recording writes a marker and the bath line, but keeps the language the file
    // already has.
    appender.StartRecording(At(11, 0, 0), kBath);
    QCOMPARE(LanguageName(appender.EventLanguage()), language);
    // Another file at the same path: it is read again.
    appender.Close();
    WriteFile(path, kRecord + "!05/03/2024 10:15:00 Пауза нет показаний\r\n");
    appender.Open(path);
    // The new file's Russian event line must replace the language of the file read before at the
    // same path.
    QCOMPARE(LanguageName(appender.EventLanguage()), QStringLiteral("ru"));
}

void TestRecordAppender::theBathFollowsEveryStartMarkerInANewFileToo()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("run.csv"));
    const QString second = dir.filePath(QStringLiteral("run.continued.csv"));
    TRecordAppender appender(Display('.'));
    // No file exists at this path yet, so the recorder starts a new one.
    appender.Open(first);
    // Writes the start marker and, right after it, the bath line with the marker's time.
    appender.StartRecording(At(10, 15, 0), kBath);
    appender.TakeReading(TSeries::Internal, 25.03, At(10, 15, 2));
    appender.TakeReading(TSeries::External, 24.87, At(10, 15, 2));
    // The three readings share one time, 2 s after the marker, so they make one row on day 1:
    // "1;00:00:02".
    appender.TakeReading(TSeries::Power, 12.5, At(10, 15, 2));
    // Write is expected to return 0 when everything reaches the file.
    QCOMPARE(appender.Write(), 0);
    QCOMPARE(FileLines(first), (QStringList{">05/03/2024 10:15:00", "!05/03/2024 10:15:00 " + kBath,
                                            "1;00:00:02; 25.03; 24.87; 12.50"}));

    // The output was moved away: the rows made meanwhile go into a new file,
    // a record of its own that says which bath it is of.
    appender.Close();
    // These readings come while no file is open; the test expects them to be kept and written to
    // the file opened next.
    appender.TakeReading(TSeries::Internal, 25.1, At(10, 15, 4));
    appender.TakeReading(TSeries::External, 24.9, At(10, 15, 4));
    appender.TakeReading(TSeries::Power, 13, At(10, 15, 4));
    // The new file gets a marker at the time of the first kept readings, 10:15:04, and the bath
    // line under it.
    appender.OpenNew(second);
    QCOMPARE(appender.Write(), 0);
    const QStringList lines = FileLines(second);
    // Marker, bath line and one row: 3 lines.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral(">05/03/2024 10:15:04"));
    QCOMPARE(lines.at(1), "!05/03/2024 10:15:04 " + kBath);
    const TRecordFileContent content = ReadRecordFile(second, Display('.'));
    // The new file reads as a record of its own, with the kept reading 25.1.
    QCOMPARE(content.series[0].y, QVector<double>{25.1});
}

void TestRecordAppender::eventLinesTakeTheFilesDecimalSeparator_data()
{
    QTest::addColumn<char>("file");    // the separator of the rows there, or 0: a new file
    QTest::addColumn<char>("display"); // the recorder's system
    QTest::addColumn<QString>("line");

    QTest::newRow("a new file, point system") << '\0' << '.' << "Setpoint 35.50 °C";
    QTest::newRow("a new file, comma system") << '\0' << ',' << "Setpoint 35,50 °C";
    QTest::newRow("a comma record, point system") << ',' << '.' << "Setpoint 35,50 °C";
    QTest::newRow("a point record, comma system") << '.' << ',' << "Setpoint 35.50 °C";
}

void TestRecordAppender::eventLinesTakeTheFilesDecimalSeparator()
{
    QFETCH(char, file);
    QFETCH(char, display);
    QFETCH(QString, line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    // A zero separator leaves no file at the path, so Open starts a new one and the system's
    // separator is used.
    if (file) {
        QByteArray bytes = kRecord;
        // kRecord's marker holds no '.', so only the values of its row take the file's separator.
        bytes.replace('.', file);
        WriteFile(path, bytes);
    }
    TRecordAppender appender(Display(display));
    appender.Open(path);
    appender.StartRecording(At(11, 0, 0), kBath);
    // Made with the system's numbers, written with the file's; words lose their "." and ",".
    appender.AddEventLine(At(11, 0, 1), SetpointEventText(TTextLanguage::English, 35.5, Display(display)));
    // The '.' and ',' between words are dropped when written, as the last line's expected text
    // shows.
    appender.AddEventLine(At(11, 0, 2), QStringLiteral("Alarm: raised: The bath reports an alarm: overheat, low level."));
    QCOMPARE(appender.Write(), 0);
    const QStringList lines = FileLines(path);
    // At least the marker, the bath line and the two event lines written here; a file read first
    // adds its own lines above.
    QVERIFY(lines.size() >= 3);
    // The setpoint line is the one before the alarm line, since both are written in the order they
    // were added.
    QCOMPARE(lines.at(lines.size() - 2), "!05/03/2024 11:00:01 " + line);
    QCOMPARE(lines.last(), QStringLiteral("!05/03/2024 11:00:02 Alarm: raised: The bath reports an alarm: overheat low level"));
    // The file reads back with the numbers of its rows.
    const TRecordFileContent content = ReadRecordFile(path, Display(display));
    // A new file has no rows, so no points; an existing file keeps its 25.03, read back even when
    // its separator is not the system's.
    QCOMPARE(content.series[0].y, file ? QVector<double>{25.03} : QVector<double>{});
}

QTEST_GUILESS_MAIN(TestRecordAppender)
#include "tst_recordappender.moc"
