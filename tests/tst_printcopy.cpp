// Printing the plot and copying it to the clipboard.

#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>

// Qt Test case for printing and copying the chart; each slot gets a fresh clock and window from
// init and loses both in cleanup.
class TestPrintCopy : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void printsOneLandscapePageAndRestoresOrientation();
    void cancelledDialogPrintsNothing();
    void printerThatCannotStartIsReported();
    void copyPutsVectorAndBitmapOnTheClipboard();
    void ctrlCCopiesTheChartOnlyOnThePlotPage();

private:
    TMainFrm& shownWindow();
    std::unique_ptr<WindowFixture> fixture;
    // Set to a fixed start time and moved only by shownWindow, so each taken cycle gets its own
    // time.
    std::unique_ptr<TestClock> clock;
};

void TestPrintCopy::init()
{
    clock = std::make_unique<TestClock>(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    fixture = std::make_unique<WindowFixture>();
}

void TestPrintCopy::cleanup()
{
    // Tears down in reverse order of init: the window fixture goes while the clock still exists.
    fixture.reset();
    clock.reset();
}

TMainFrm& TestPrintCopy::shownWindow()
{
    TMainFrm& frm = fixture->window();
    // A fixed size makes the chart's proportions repeatable; the print test relies on the chart
    // being wider than tall.
    frm.resize(970, 629);
    frm.show();
    frm.activateWindow();
    // Only warns, so a window manager that withholds focus does not fail every test here.
    if (!QTest::qWaitForWindowActive(&frm))
        qWarning("window not active");
    // Starts recording, then takes twenty cycles with the clock advanced by 10 before each; the
    // first value passed runs 25.0, 25.1, … 26.9, so the plot has points to print and copy.
    ClickRecord(frm);
    for (int i = 0; i < 20; ++i) {
        clock->advance(10);
        TakeCycle(frm, 25 + i * 0.1, 24, 10 + i);
    }
    return frm;
}

void TestPrintCopy::printsOneLandscapePageAndRestoresOrientation()
{
    TMainFrm& frm = shownWindow();
    const QString path = fixture->dir.filePath(QStringLiteral("plot.pdf"));
    // A PDF printer lets the printed pages be read back; starting in Portrait shows whether the
    // orientation is restored after printing.
    frm.printer() = std::make_unique<QPrinter>(QPrinter::HighResolution);
    frm.printer()->setOutputFormat(QPrinter::PdfFormat);
    frm.printer()->setOutputFileName(path);
    frm.printer()->setPageOrientation(QPageLayout::Portrait);
    // The print dialog stub accepts exactly once.
    fixture->dialogs.printAnswers = {true};
    Form::PrintAction(frm)->trigger();
    QVERIFY(fixture->dialogs.unexpectedCalls.isEmpty());
    QVERIFY(fixture->dialogs.texts(QStringLiteral("exception")).isEmpty());
    QCOMPARE(frm.printer()->pageLayout().orientation(), QPageLayout::Portrait);

    QFile pdf(path);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray content = pdf.readAll();
    // Each pattern ends in a newline, carriage return or space, so "/Type /Pages" is not counted;
    // exactly one page object must be present.
    QCOMPARE(content.count("/Type /Page\n") + content.count("/Type /Page\r") + content.count("/Type /Page "), 1);
    // A MediaBox wider than tall means the page was written in landscape.
    const auto box = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([\\d.]+) ([\\d.]+)\\]"))
                         .match(QString::fromLatin1(content));
    QVERIFY(box.hasMatch());
    QVERIFY(box.captured(1).toDouble() > box.captured(2).toDouble()); // landscape

    // The picture keeps the chart's proportions: 70 % of the page width here.
    frm.printer()->setOutputFileName(fixture->dir.filePath(QStringLiteral("again.pdf")));
    // Called directly to get the rectangle drawn; the new file name keeps plot.pdf intact.
    const QRectF drawn = frm.chart()->PrintLandscape(*frm.printer());
    QVERIFY(frm.chart()->width() > frm.chart()->height());
    QCOMPARE(qRound(drawn.width() / drawn.height() * 1000),
             qRound(double(frm.chart()->width()) / frm.chart()->height() * 1000));
    // The rectangle was laid out on the landscape page, so the printer's width and height must be
    // read in that orientation.
    frm.printer()->setPageOrientation(QPageLayout::Landscape);
    // Horizontal centring: 0.15 + 0.7 + 0.15 = 1 of the page width.
    QCOMPARE(drawn.width(), 0.7 * frm.printer()->width());
    QCOMPARE(drawn.left(), 0.15 * frm.printer()->width());
    // Vertical centring: equal margins above and below the picture add up to the page height.
    QCOMPARE(drawn.top() * 2 + drawn.height(), double(frm.printer()->height()));
}

void TestPrintCopy::cancelledDialogPrintsNothing()
{
    TMainFrm& frm = shownWindow();
    const QString path = fixture->dir.filePath(QStringLiteral("none.pdf"));
    frm.printer() = std::make_unique<QPrinter>();
    frm.printer()->setOutputFormat(QPrinter::PdfFormat);
    frm.printer()->setOutputFileName(path);
    // The dialog stub declines, so no file may appear and the orientation stays Portrait.
    fixture->dialogs.printAnswers = {false};
    Form::PrintAction(frm)->trigger();
    QVERIFY(!QFile::exists(path));
    QCOMPARE(frm.printer()->pageLayout().orientation(), QPageLayout::Portrait);
}

void TestPrintCopy::printerThatCannotStartIsReported()
{
    TMainFrm& frm = shownWindow();
    frm.printer() = std::make_unique<QPrinter>();
    frm.printer()->setOutputFormat(QPrinter::PdfFormat);
    // The folder does not exist, so the PDF cannot be opened and one exception box is expected.
    frm.printer()->setOutputFileName(fixture->dir.filePath(QStringLiteral("no/such/folder/plot.pdf")));
    fixture->dialogs.printAnswers = {true};
    Form::PrintAction(frm)->trigger();
    const QStringList errors = fixture->dialogs.texts(QStringLiteral("exception"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith(QLatin1String("Unable to print on ")), qPrintable(errors[0]));
}

void TestPrintCopy::copyPutsVectorAndBitmapOnTheClipboard()
{
    TMainFrm& frm = shownWindow();
    // Text placed beforehand shows that copying replaces the clipboard contents rather than adding
    // to them.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    Form::CopyAction(frm)->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data->hasFormat(QStringLiteral("image/svg+xml")));
    const QByteArray svg = data->data(QStringLiteral("image/svg+xml"));
    QVERIFY(svg.contains("<svg"));
    QVERIFY(svg.contains(QStringLiteral("width=\"%1").arg(frm.chart()->width()).toLatin1()));
    QVERIFY(data->hasImage());
    const QImage image = qvariant_cast<QImage>(data->imageData());
    // The bitmap is in device pixels: a 800×500 chart at ratio 2 gives 1600×1000.
    QCOMPARE(image.size(), frm.chart()->size() * frm.chart()->devicePixelRatioF());
    QVERIFY(!data->hasText()); // the earlier contents are gone
}

void TestPrintCopy::ctrlCCopiesTheChartOnlyOnThePlotPage()
{
    TMainFrm& frm = shownWindow();
    // Cleared so that any SVG found afterwards comes from this key press.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(frm.chart(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* plot = QGuiApplication::clipboard()->mimeData();
    QVERIFY(plot && plot->hasFormat(QStringLiteral("image/svg+xml")));

    // On the console page Ctrl+C must leave no chart SVG; the clipboard may then hold no data at
    // all.
    Form::Tabs(frm)->setCurrentWidget(Form::ConsoleTab(frm));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(Form::edConsole(frm), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* console = QGuiApplication::clipboard()->mimeData();
    QVERIFY(!console || !console->hasFormat(QStringLiteral("image/svg+xml")));
}

QTEST_MAIN(TestPrintCopy)
#include "tst_printcopy.moc"
