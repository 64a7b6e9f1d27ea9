// The tracked series and the click readout.

#include "app/ValueAxis.h"
#include "support/RecordingHelpers.h"
#include "support/WindowFixture.h"
#include "support/WindowParts.h"

#include <QTest>

namespace {

// One second as a fraction of a day, the unit of the chart's time axis.
constexpr double kSecond = 1.0 / 86400;

} // namespace

class TestTrace : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readoutText_data();
    void readoutText();
    void clicksOnTheChartShowThePointHit();
    void traceMenuListsTheSeries();
    void choosingASeriesRecentresAtOnce();
    void emptySeriesChosenLeavesTheAxis();
    void languageSwitchKeepsTheChoice();

private:
    std::unique_ptr<WindowFixture> fixture;
    std::unique_ptr<TestClock> clock;
};

void TestTrace::init()
{
    clock = std::make_unique<TestClock>(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    fixture = std::make_unique<WindowFixture>();
}

// readoutText sets the default locale for each row. Resetting it to C here keeps the next test
// from formatting numbers in the last row's locale.
void TestTrace::cleanup()
{
    fixture.reset();
    clock.reset();
    QLocale::setDefault(QLocale::c());
}

// The readout shows days counted from 1 at the record's origin, then h:mm:ss, and the value in the
// locale's decimal sign. Eight significant digits: 25.123456789 → 25.123457 and −1234.56789 →
// −1234.5679. Small values switch to exponent form.
void TestTrace::readoutText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("point") << "en_US" << 25.37 << "X = 2 13:05:07, Y = 25.37";
    QTest::newRow("comma") << "de_DE" << 25.37 << "X = 2 13:05:07, Y = 25,37";
    QTest::newRow("eight significant digits") << "en_US" << 25.123456789 << "X = 2 13:05:07, Y = 25.123457";
    QTest::newRow("eight digits, comma") << "ru_RU" << -1234.56789 << "X = 2 13:05:07, Y = -1234,5679";
    QTest::newRow("scientific") << "de_DE" << 1.5e-7 << "X = 2 13:05:07, Y = 1,5E-7";
}

void TestTrace::readoutText()
{
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale(locale));
    TMainFrm& frm = fixture->window();
    const double origin = 45352.0;
    OpenRecordFrom(frm.record(), origin);
    TLineSeries* series = frm.chart()->Series(1);
    // origin + 1 day + 13 h 5 min 7 s, so the readout shows day 2 at 13:05:07.
    series->AssignPoints({origin + 1 + (13 * 3600 + 5 * 60 + 7) * kSecond}, {value});
    // A left click writes the readout into status panel 2; a right click on the same point empties
    // it.
    frm.SeriesClick(series, 0, Qt::LeftButton);
    QCOMPARE(Form::StatusBar(frm)->panelText(2), text);
    frm.SeriesClick(series, 0, Qt::RightButton);
    QCOMPARE(Form::StatusBar(frm)->panelText(2), QString());
}

// Real mouse clicks need a shown, exposed window for the pixel mapping to match the screen. Points
// 2, 8, 4 lie at 0, 60 and 120 s, with axes fixed to −60..180 s and 0..10.
void TestTrace::clicksOnTheChartShowThePointHit()
{
    TMainFrm& frm = fixture->window();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    ClickRecord(frm);
    const double values[] = {2, 8, 4};
    for (int i = 0; i < 3; ++i)
        frm.record().AddSample(frm.record().TimeBase() + 60 * kSecond * i, values[i], TSeries::Internal);
    TLineSeries* series = frm.chart()->Series(0);
    QCOMPARE(series->Count(), 3);
    frm.chart()->BottomAxis().SetMinMax(frm.record().TimeBase() - 60 * kSecond, frm.record().TimeBase() + 180 * kSecond);
    frm.chart()->RightAxis().SetMinMax(0, 10);
    // An immediate replot lays the axes out with the new ranges before coordsToPixels turns data
    // into click positions.
    frm.chart()->replot(QCustomPlot::rpImmediateRefresh);
    auto pixel = [&](double seconds, double y) {
        return series->coordsToPixels(frm.chart()->BottomAxis().toPlot(frm.record().TimeBase() + seconds * kSecond), y).toPoint();
    };

    QTest::mouseClick(frm.chart(), Qt::LeftButton, {}, pixel(60, 8));
    QCOMPARE(Form::StatusBar(frm)->panelText(2), QStringLiteral("X = 1 0:01:00, Y = 8"));
    // (90 s, 6) lies midway between (60, 8) and (120, 4). The hit is expected to report the
    // segment's left point, the one at 60 s.
    QTest::mouseClick(frm.chart(), Qt::LeftButton, {}, pixel(90, 6)); // middle of the second segment
    QCOMPARE(Form::StatusBar(frm)->panelText(2), QStringLiteral("X = 1 0:01:00, Y = 8"));
    // (30 s, 5) lies midway between (0, 2) and (60, 8), so the point at 0 s is reported.
    QTest::mouseClick(frm.chart(), Qt::LeftButton, {}, pixel(30, 5)); // middle of the first
    QCOMPARE(Form::StatusBar(frm)->panelText(2), QStringLiteral("X = 1 0:00:00, Y = 2"));
    // A click away from any line leaves the previous readout in place; only the right click clears
    // it.
    QTest::mouseClick(frm.chart(), Qt::LeftButton, {}, pixel(150, 9)); // no line there
    QCOMPARE(Form::StatusBar(frm)->panelText(2), QStringLiteral("X = 1 0:00:00, Y = 2"));
    QTest::mouseClick(frm.chart(), Qt::RightButton, {}, pixel(120, 4));
    QCOMPARE(Form::StatusBar(frm)->panelText(2), QString());
}

// The tracking menu holds four checkable actions whose data is their index, with only 0, "Nope",
// checked at start. Choosing 3 checks only that item and updates both catchSeries and the panel
// caption.
void TestTrace::traceMenuListsTheSeries()
{
    TMainFrm& frm = fixture->window();
    const QList<QAction*> items = frm.catchPopup()->actions();
    QCOMPARE(items.size(), 4);
    const char* captions[] = {"Nope", "T(int)", "T(ext)", "Power"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(items[i]->text(), QString::fromLatin1(captions[i]));
        QCOMPARE(items[i]->data().toInt(), i);
        QVERIFY(items[i]->isCheckable());
        QCOMPARE(items[i]->isChecked(), i == 0);
    }
    QCOMPARE(Form::CatchPnl(frm)->text(), QStringLiteral("Nope"));
    ChooseTracked(frm, 3);
    QVERIFY(items[3]->isChecked());
    QVERIFY(!items[0]->isChecked());
    QCOMPARE(frm.valueAxis().catchSeries(), 3);
    QCOMPARE(Form::CatchPnl(frm)->text(), QStringLiteral("Power"));
    ChooseTracked(frm, 0);
    QCOMPARE(frm.valueAxis().catchSeries(), 0);
    QCOMPARE(Form::CatchPnl(frm)->text(), QStringLiteral("Nope"));
}

void TestTrace::choosingASeriesRecentresAtOnce()
{
    TMainFrm& frm = fixture->window();
    // Track bar position 5 gives limits of ±1, as the later checks show.
    Form::TrackBar(frm)->setValue(5); // +-1
    ClickRecord(frm);
    emit frm.link().readingTaken(TSeries::Internal, 25);
    // No series is tracked yet, so a reading of 25 leaves the axis at ±1.
    QCOMPARE(frm.chart()->RightAxis().Maximum(), 1.0); // untracked: stays
    // Choosing series 1 recentres at once on its last value, 25, keeping the span: 24..26.
    ChooseTracked(frm, 1);
    QCOMPARE(frm.chart()->RightAxis().Minimum(), 24.0);
    QCOMPARE(frm.chart()->RightAxis().Maximum(), 26.0);
}

void TestTrace::emptySeriesChosenLeavesTheAxis()
{
    TMainFrm& frm = fixture->window();
    Form::TrackBar(frm)->setValue(5);
    ClickRecord(frm);
    emit frm.link().readingTaken(TSeries::Internal, 25);
    // Series 2 has no points, so choosing it changes the caption but leaves the axis at ±1.
    ChooseTracked(frm, 2);
    QCOMPARE(Form::CatchPnl(frm)->text(), QStringLiteral("T(ext)"));
    QCOMPARE(frm.chart()->RightAxis().Minimum(), -1.0);
    QCOMPARE(frm.chart()->RightAxis().Maximum(), 1.0);
}

void TestTrace::languageSwitchKeepsTheChoice()
{
    TMainFrm& frm = fixture->window();
    ChooseTracked(frm, 3);
    // Switching language retranslates the panel and the menu captions into the other language. The
    // checked item and catchSeries 3 stay as they were.
    frm.SwitchLanguage();
    QCOMPARE(Form::CatchPnl(frm)->text(), QStringLiteral("Мощность"));
    const QList<QAction*> items = frm.catchPopup()->actions();
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[3]->text(), QStringLiteral("Мощность"));
    QVERIFY(items[3]->isChecked());
    QCOMPARE(frm.valueAxis().catchSeries(), 3);
}

QTEST_MAIN(TestTrace)
#include "tst_trace.moc"
