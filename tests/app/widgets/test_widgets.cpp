// The spin button, the range bar, the numeric spin box and the text forms
// they show.
#include "MFormat.h"
#include "PanelTestSupport.h"
#include "RangeBarHandle.h"
#include "URecordSelect.h"
#include "USpin.h"
#include "UTextSpin.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>

using namespace paneltest;

namespace {

// ---------------------------------------------------------------- text forms

TEST(Format, PatternsNumbersAndLocaleIndependence) {
    App();
    // Pattern takes a format mask where each 0 is a required digit and a trailing % multiplies by
    // 100, so 0.6 with "0.00%" becomes 60.00% and 89.6 with "0" rounds to 90.
    EXPECT_EQ(MFormat::Pattern(0.25, "0.000"), "0.250");
    EXPECT_EQ(MFormat::Pattern(0.6, "0.00%"), "60.00%");
    EXPECT_EQ(MFormat::Pattern(89.6, "0"), "90");
    // A value that rounds to zero loses its sign: -0.001 at one decimal must show 0.0, not -0.0.
    EXPECT_EQ(MFormat::Pattern(-0.001, "0.0"), "0.0");
    EXPECT_EQ(MFormat::Grouped(1234567), "1,234,567");
    EXPECT_EQ(MFormat::General(10), "10");
    EXPECT_EQ(MFormat::General(0.1), "0.1");
    // 4.3f widened to double is slightly above 4.3, so General has to round away the
    // single-precision noise rather than print every digit.
    EXPECT_EQ(MFormat::General(double(4.3f)), "4.3");  // a statistic stored in single precision
    // General keeps at least ten significant digits, so this value keeps its three decimals, while
    // 1e20 below switches to exponent form.
    EXPECT_EQ(MFormat::General(1234567.891), "1234567.891");
    EXPECT_EQ(MFormat::General(1e20), "1e+20");
    // With a German default locale the decimal mark would be a comma; Fixed and ParseNumber must
    // keep using the point regardless.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(MFormat::Fixed(1.5, 2), "1.50");  // never "1,50"
    EXPECT_EQ(MFormat::ParseNumber("2.5").value(), 2.5);
    EXPECT_FALSE(MFormat::ParseNumber("2,5"));
    // The locale is restored before the remaining checks so later cases and later cases in other
    // suites see the US default again.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(MFormat::ParseNumber(""));
    // Group separators are refused on input even though Grouped writes them on output.
    EXPECT_FALSE(MFormat::ParseNumber("1,000"));
    EXPECT_FALSE(MFormat::ParseNumber("abc"));
}

TEST(Format, DatesAndDataSourceNames) {
    App();
    // Dates are day serials: serial 2 is shown as 1/1/1900, and 45000 is 3/15/2023.
    EXPECT_EQ(MFormat::ShortDate(2), "1/1/1900");
    // A fractional part is a time of day; .5 is noon, and the time is only appended when the
    // fraction is non-zero.
    EXPECT_EQ(MFormat::ShortDate(45000.5), "3/15/2023 12:00:00");
    EXPECT_EQ(MFormat::ParseDate("3/15/2023").value(), 45000);
    // ParseDate accepts both the month/day/year form and a year-month-day form with a time, giving
    // the same serial plus the time fraction.
    EXPECT_EQ(MFormat::ParseDate("2023-03-15 12:00").value(), 45000.5);
    // A negative serial with a fraction must survive a round trip through ShortDate and ParseDate,
    // so the text keeps enough of the time to rebuild -700.25.
    EXPECT_DOUBLE_EQ(MFormat::ParseDate(MFormat::ShortDate(-700.25)).value(), -700.25);
    // Month 13 and day 45 are refused instead of rolling over into a later date.
    EXPECT_FALSE(MFormat::ParseDate("13/45/2023"));
    EXPECT_FALSE(MFormat::ParseDate("tomorrow"));
    // DsnName pulls the value of the DSN= item wherever it sits in the semicolon list, and gives
    // an empty string when there is none.
    EXPECT_EQ(MFormat::DsnName("ODBC;DSN=Sales;DATABASE=Shop"), "Sales");
    EXPECT_EQ(MFormat::DsnName("ODBC;DATABASE=Shop;DSN=Last"), "Last");
    EXPECT_EQ(MFormat::DsnName("ODBC;DATABASE=Shop"), "");
}

// ---------------------------------------------------------------- spin button

TEST(Spin, ClicksKeysAndButtons) {
    App();
    USpin spin;
    // At 14 by 31 pixels, a point at y 4 lies in the upper arrow and y 27 in the lower one.
    spin.resize(14, 31);
    QSignalSpy spy(&spin, &USpin::Change);
    // Released, nothing repeats: no more Change once a repeat would have come.
    const auto stays = [&spy] {
        const qsizetype before = spy.count();
        // Waits past the first repeat delay plus three repeat periods, long enough that a repeat
        // timer left running would have fired.
        QTest::qWait(USpin::kFirstDelayMs + 3 * USpin::kRepeatMs);
        return spy.count() == before;
    };
    Press(&spin, {7, 4});
    Release(&spin, {7, 4});
    ASSERT_EQ(spy.count(), 1);
    // The upper arrow raises Change(false); the lower arrow raises Change(true).
    EXPECT_FALSE(spy.takeFirst().at(0).toBool());
    Press(&spin, {7, 27});
    Release(&spin, {7, 27});
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.takeFirst().at(0).toBool());
    EXPECT_TRUE(stays());

    // A right-button press on an arrow steps nothing.
    Mouse(&spin, QEvent::MouseButtonPress, {7, 4}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(spy.count(), 0);

    // A double-click counts as two presses, so it gives two up steps, and the repeat timer must
    // still stop at the release.
    DoubleClick(&spin, {7, 4});
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
    EXPECT_TRUE(stays());
    spy.clear();

    // PageDown steps five times downwards in one keystroke; Home and End step nothing; Up steps
    // once upwards.
    QTest::keyClick(&spin, Qt::Key_PageDown);
    ASSERT_EQ(spy.count(), 5);
    for (const auto& args : spy) EXPECT_TRUE(args.at(0).toBool());
    spy.clear();
    QTest::keyClick(&spin, Qt::Key_Home);
    QTest::keyClick(&spin, Qt::Key_End);
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(&spin, Qt::Key_Up);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
}

TEST(Spin, HoldRepeatsAfterADelayAtAFollowableRate) {
    App();
    USpin spin;
    spin.resize(14, 31);
    std::vector<qint64> times;
    QElapsedTimer clock;
    // Every Change in this case must be a down step, and its time since the press is recorded.
    QObject::connect(&spin, &USpin::Change, [&](bool down) {
        EXPECT_TRUE(down);
        times.push_back(clock.elapsed());
    });
    // The hold is done twice so that the second press starts its delay afresh rather than
    // inheriting the repeat timing of the first.
    for (int round = 0; round < 2; ++round) {
        times.clear();
        clock.start();
        Press(&spin, {7, 27});
        // The pointer leaving the control changes nothing while the button is held.
        Move(&spin, {7, 2});
        QTest::qWait(700);
        Release(&spin, {7, 2});
        const size_t held = times.size();
        QTest::qWait(100);
        EXPECT_EQ(times.size(), held);  // nothing after the release
        ASSERT_GE(times.size(), 3u);
        // The first step comes at once on the press; the second only after kFirstDelayMs, less a
        // small timer tolerance.
        EXPECT_LT(times[0], 50);
        EXPECT_GE(times[1], USpin::kFirstDelayMs - 5);
        // Repeats at most once per kRepeatMs: a 400 ms fast phase gives no more than 26.
        EXPECT_LE(times.size(), 2u + 400u / USpin::kRepeatMs + 2u);
        // From the third step on, each gap is at least one repeat period, less a few milliseconds
        // of timer jitter.
        for (size_t i = 2; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], USpin::kRepeatMs - 6);
    }
}

TEST(Spin, FocusOutline) {
    App();
    QWidget host;
    auto* a = new QLineEdit(&host);
    auto* spin = new USpin(&host);
    host.show();
    QApplication::setActiveWindow(&host);
    a->setFocus();
    // Grabbing the control with and without keyboard focus must give different images, and the
    // same one again once focus leaves.
    const QImage plain = spin->grab().toImage();
    spin->setFocus();
    EXPECT_NE(spin->grab().toImage(), plain);
    a->setFocus();
    EXPECT_EQ(spin->grab().toImage(), plain);
}

// ---------------------------------------------------------------- range bar

TEST(RangeBar, DragMapIsTheExactInverseOfTheDrawingMap) {
    // The pairs include a single-value range (1..1), a two-value range, a range through zero and a
    // wide one.
    const int32_t mins[] = {1, 1, 1, -50, 7};
    const int32_t maxes[] = {1, 2, 1000, 50, 1000000};
    for (int height = 10; height <= 1200; height += 7) {
        // The same layout rule as the control: a 20 pixel margin above and below the track from 45
        // pixels tall, 2 below that; at 340 the track is 340 - 40 - 1 = 299 long.
        const double top = height >= 45 ? 20 : 2;
        const double length = height - 2 * top - 1;
        if (length <= 0) continue;
        for (int k = 0; k < 5; ++k) {
            const int32_t mn = mins[k], mx = maxes[k];
            // Samples at most about 500 values per range, so 1..1000000 is walked in steps of
            // 1999.
            const int64_t step = std::max<int64_t>(1, (int64_t(mx) - mn) / 500);
            for (int64_t v = mn; v <= mx; v += step)
                ASSERT_EQ(URecordSelect::ValueAt(URecordSelect::PositionOf(v, mn, mx, top, length), mn, mx, top, length), v)
                    << "height " << height << " range " << mn << ".." << mx;
        }
    }
}

// Puts a range bar of the given height in place, with the application created by AppFirst before
// the bar member.
struct Bar : AppFirst {
    Bar(int height = 340) {
        bar.resize(120, height);
    }
    // Where the low or high handle is drawn.
    QPointF Grab(bool low) const { return testsupport::RangeBarHandle(bar, low, low ? bar.LowValue() : bar.HighValue()); }
    URecordSelect bar;
};

TEST(RangeBar, SettersClampAndRaiseNothing) {
    Bar b;
    URecordSelect& bar = b.bar;
    QSignalSpy spy(&bar, &URecordSelect::Change);
    // A new bar limits the filled range to 201 values, with Min 1, Max 1000 and the high value at
    // 600.
    EXPECT_EQ(bar.RangeMax(), 201);
    // RangeMax 0 lifts the limit, so the value setters below clamp only to Min, Max and each
    // other.
    bar.SetRangeMax(0);
    bar.SetLowValue(0);
    EXPECT_EQ(bar.LowValue(), 1);
    bar.SetLowValue(400);
    // Lowering Max below both values drags the high value down, and the low value with it, so low
    // never exceeds high.
    bar.SetMax(300);
    EXPECT_EQ(bar.HighValue(), 300);
    EXPECT_EQ(bar.LowValue(), 300);
    bar.SetMax(1000);
    bar.SetHighValue(600);
    bar.SetLowValue(400);
    // RangeMax counts values inclusively: with the low value at 400 and a limit of 50, the high
    // value is cut to 400 + 50 - 1 = 449.
    bar.SetRangeMax(50);
    EXPECT_EQ(bar.HighValue(), 449);
    bar.SetMin(2000);  // above Max: Min becomes Max and pulls both values up
    EXPECT_EQ(bar.Min(), 1000);
    EXPECT_EQ(bar.LowValue(), 1000);
    EXPECT_EQ(bar.HighValue(), 1000);
    // All these changes came from code, and none of them raises Change.
    EXPECT_EQ(spy.count(), 0);
}

TEST(RangeBar, StoredPropertiesUseTheStoresDefaultsAndLoadUnchecked) {
    Bar b;
    URecordSelect& bar = b.bar;
    // A new control's range limit is not the store's default.
    EXPECT_EQ(bar.WriteProperties(), (QVariantMap{{"RangeMax", 201}}));
    QSignalSpy changed(&bar, &URecordSelect::PropertyChanged);
    bar.SetRangeMax(0);
    bar.SetMax(900);
    bar.SetMin(5);
    bar.SetLowValue(10);
    bar.SetHighValue(50);
    bar.SetFillColor(QColor(255, 0, 0));
    bar.SetForeColor(QColor(0, 128, 0));
    // Seven setters ran, but only three of them raised PropertyChanged.
    EXPECT_EQ(changed.count(), 3);
    const QVariantMap bag = bar.WriteProperties();
    // Colours are stored as integers with red in the low byte, so pure red is written as 0x0000FF
    // and green 0x008000 keeps its middle byte.
    EXPECT_EQ(bag.value("FillColor").toUInt(), 0x0000FFu);
    EXPECT_EQ(bag.value("ForeColor").toUInt(), 0x008000u);
    EXPECT_FALSE(bag.contains("BackColor"));
    URecordSelect copy;
    copy.ReadProperties(bag);
    // Reading a bag and writing it again must give the same bag, key for key.
    EXPECT_EQ(copy.WriteProperties(), bag);
    EXPECT_EQ(copy.Min(), 5);
    EXPECT_EQ(copy.Max(), 900);
    EXPECT_EQ(copy.LowValue(), 10);
    EXPECT_EQ(copy.HighValue(), 50);
    EXPECT_EQ(copy.RangeMax(), 0);
    EXPECT_EQ(copy.FillColor(), QColor(255, 0, 0));
    // Missing keys take the store's defaults; keys are case-blind; values stay as stored.
    URecordSelect loaded;
    // No clamping on load: low 700 above high 20 is kept as stored, and 0x00FFFF decodes with red
    // in the low byte to yellow.
    loaded.ReadProperties({{"low", 700}, {"HIGH", 20}, {"backcolor", 0x00FFFF}});
    EXPECT_EQ(loaded.RangeMax(), 100);
    EXPECT_EQ(loaded.LowValue(), 700);
    EXPECT_EQ(loaded.HighValue(), 20);
    EXPECT_EQ(loaded.BackColor(), QColor(255, 255, 0));
    // FillColor was absent from the bag, so it takes the default blue.
    EXPECT_EQ(loaded.FillColor(), QColor(0, 0, 255));
}

TEST(RangeBar, DragsClampAtTheTrackAndTheOtherHandle) {
    Bar b(340);  // track 300 pixels long
    URecordSelect& bar = b.bar;
    // Matches the layout rule: 340 - 2 * 20 - 1 = 299.
    ASSERT_EQ(bar.TrackLength(), 299);
    bar.SetRangeMax(0);
    QSignalSpy spy(&bar, &URecordSelect::Change);
    QPointF p = b.Grab(true);
    Press(&bar, p);
    // Values grow downwards: dragging the low handle far above the track gives Min 1, far below
    // stops it at the high value 600.
    Move(&bar, {p.x(), -200});
    EXPECT_EQ(bar.LowValue(), 1);
    Move(&bar, {p.x(), 5000});
    EXPECT_EQ(bar.LowValue(), 600);  // stops at the high value
    Release(&bar, {p.x(), 5000});
    // One Change for each move that altered the value, and none on the release.
    EXPECT_EQ(spy.count(), 2);

    // The filled range keeps its span.
    bar.SetLowValue(400);
    // A press inside the filled band between the handles, here at the position of 500 between 400
    // and 600, drags both values together.
    p = {double(bar.TrackLeft() + 6), bar.PositionOf(500)};
    Press(&bar, p);
    Move(&bar, {p.x(), 1e6});
    // The band is 200 wide, so far below it stops at 800..1000 and far above at 1..201.
    EXPECT_EQ(bar.LowValue(), 800);
    EXPECT_EQ(bar.HighValue(), 1000);
    Move(&bar, {p.x(), -1e6});
    EXPECT_EQ(bar.LowValue(), 1);
    EXPECT_EQ(bar.HighValue(), 201);
    Release(&bar, p);
}

TEST(RangeBar, RangeLimitStopsTheHandles) {
    Bar b;
    URecordSelect& bar = b.bar;
    bar.SetRangeMax(0);
    bar.SetLowValue(1);
    bar.SetHighValue(100);
    // With the limit 100 and the range 1..100, the high handle cannot move further down.
    bar.SetRangeMax(100);
    QPointF p = b.Grab(false);
    Press(&bar, p);
    Move(&bar, {p.x(), 330});
    EXPECT_EQ(bar.HighValue(), 100);
    Release(&bar, p);
    bar.SetRangeMax(0);
    bar.SetHighValue(300);
    bar.SetLowValue(50);
    bar.SetRangeMax(100);  // 50..300 spans more than 100: the high value follows
    // The limit applies at once when set: the high value becomes 50 + 100 - 1 = 149.
    EXPECT_EQ(bar.HighValue(), 149);
    bar.SetHighValue(300);  // at most 100 values: 50..149 stays
    EXPECT_EQ(bar.HighValue(), 149);
    bar.SetRangeMax(0);
    bar.SetHighValue(300);
    bar.SetLowValue(250);
    // Starting from 250..300 with a limit of 100, the low handle can go up no further than 300 -
    // 100 + 1 = 201.
    bar.SetRangeMax(100);
    QSignalSpy spy(&bar, &URecordSelect::Change);
    p = b.Grab(true);
    Press(&bar, p);
    Move(&bar, {p.x(), -100});  // towards 1: stops at 201
    EXPECT_EQ(bar.LowValue(), 201);
    EXPECT_EQ(spy.count(), 1);
    Release(&bar, p);
}

TEST(RangeBar, PressAndSidewaysNudgeChangeNothingAtAnySize) {
    // Heights on both sides of the 45 pixel margin rule, with lows at the ends and in the middle
    // of the range.
    for (int height : {60, 137, 340, 611, 1000}) {
        Bar b(height);
        URecordSelect& bar = b.bar;
        bar.SetRangeMax(0);
        for (int32_t low : {1, 2, 333, 400, 599}) {
            bar.SetLowValue(low);
            QSignalSpy spy(&bar, &URecordSelect::Change);
            for (bool isLow : {true, false}) {
                const QPointF p = b.Grab(isLow);
                Press(&bar, p);
                // A press on a handle and a small sideways move keep the same y, so the value
                // under the pointer must equal the value already held.
                Move(&bar, {p.x() + 3, p.y()});
                Move(&bar, {p.x() - 2, p.y()});
                Release(&bar, p);
            }
            EXPECT_EQ(spy.count(), 0) << "height " << height << " low " << low;
            EXPECT_EQ(bar.LowValue(), low);
            // High stays at its default 600, since every low tried is at most 599.
            EXPECT_EQ(bar.HighValue(), 600);
        }
    }
}

TEST(RangeBar, EachPressStartsFromTheDraggedValue) {
    // The first step of a new drag that lands on the value the previous drag
    // ended with still moves the handle.
    Bar b;
    URecordSelect& bar = b.bar;
    bar.SetRangeMax(0);
    QPointF p = b.Grab(true);
    Press(&bar, p);
    // The first drag ends with the low value at 500; the code then sets it back to 100.
    Move(&bar, {p.x(), bar.PositionOf(500)});
    Release(&bar, p);
    ASSERT_EQ(bar.LowValue(), 500);
    bar.SetLowValue(100);
    QSignalSpy spy(&bar, &URecordSelect::Change);
    p = b.Grab(true);
    Press(&bar, p);
    // The new drag must compare against the value at this press, not against the 500 left over
    // from the last drag, or this move would raise nothing.
    Move(&bar, {p.x(), bar.PositionOf(500)});
    EXPECT_EQ(bar.LowValue(), 500);
    EXPECT_EQ(spy.count(), 1);
    // A tenth of a pixel further maps to the same value, so no second Change is raised.
    Move(&bar, {p.x(), bar.PositionOf(500) + 0.1});  // same value: nothing
    EXPECT_EQ(spy.count(), 1);
    Release(&bar, p);
}

TEST(RangeBar, EditBoxTakesDigitsAndClamps) {
    Bar b;
    URecordSelect& bar = b.bar;
    bar.SetRangeMax(0);
    bar.SetMax(650);
    bar.show();
    // The edit box is a child line edit found by its object name.
    auto* edit = bar.findChild<QLineEdit*>("txtNumber");
    ASSERT_TRUE(edit);
    QSignalSpy spy(&bar, &URecordSelect::Change);
    const QPointF high = b.Grab(false);
    // A double-click on a handle opens the box over it with that handle's value.
    DoubleClick(&bar, high);
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "600");
    edit->selectAll();
    // Only digits are accepted as typed, so of "7a-0x0" just 700 remains.
    QTest::keyClicks(edit, "7a-0x0");
    EXPECT_EQ(edit->text(), "700");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    // Enter commits and closes; 700 is clamped to Max 650, and that raises one Change.
    EXPECT_EQ(bar.HighValue(), 650);
    EXPECT_EQ(spy.count(), 1);

    DoubleClick(&bar, b.Grab(false));
    // Committing an empty box changes nothing and raises nothing.
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(spy.count(), 1);  // empty text: nothing
    DoubleClick(&bar, b.Grab(true));
    edit->setText("2");
    // Escape closes the box and throws away the typed 2, leaving the low value at 400.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(bar.LowValue(), 400);
    DoubleClick(&bar, b.Grab(true));
    // The text does not fit a 32-bit integer, so it counts as 0, which clamps to Min 1.
    edit->setText("99999999999");  // beyond 32 bits counts as 0, then Min
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(bar.LowValue(), 1);
    EXPECT_EQ(spy.count(), 2);
    // A double-click away from the handles' numbers opens no box.
    DoubleClick(&bar, {2, 2});  // not on a number
    EXPECT_FALSE(edit->isVisible());
}

// The panel is hidden with the edit box open (a command moving to another
// step): the box loses the keyboard while shown by its own switch, so the
// number typed is taken over.
TEST(RangeBar, EditBoxTakesItsNumberWhenThePanelIsHidden) {
    App();
    QWidget window;
    auto* panel = new QWidget(&window);
    // The bar sits inside a panel so that hiding the panel hides the bar and its edit box without
    // hiding the window.
    panel->resize(120, 340);
    auto* bar = new URecordSelect(panel);
    bar->resize(120, 340);
    auto* other = new QLineEdit(&window);
    other->move(130, 0);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bar->SetRangeMax(0);
    bar->SetMax(650);
    QSignalSpy spy(bar, &URecordSelect::Change);
    // Opens the edit box on the high handle; it takes the keyboard at once.
    DoubleClick(bar, testsupport::RangeBarHandle(*bar, false, bar->HighValue()));
    auto* edit = bar->findChild<QLineEdit*>("txtNumber");
    ASSERT_TRUE(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, "620");
    // Hiding the panel moves focus away from the box; that focus loss commits the typed 620,
    // within Max 650, and closes the box.
    panel->hide();
    EXPECT_NE(QApplication::focusWidget(), edit);
    EXPECT_EQ(bar->HighValue(), 620);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(edit->isHidden());
}

TEST(RangeBar, DrawnFillAndSmallControls) {
    Bar b;
    URecordSelect& bar = b.bar;
    bar.SetRangeMax(0);
    // With low and high both 500, the fill shrinks to a single row of pixels.
    bar.SetLowValue(500);
    bar.SetHighValue(500);
    QImage img = bar.grab().toImage();
    const int x = bar.TrackLeft() + 6;
    // The fill row sits at the rounded drawing position of 500; the rows just above and below must
    // not be fill-coloured.
    const int y = int(std::nearbyint(bar.PositionOf(500)));
    EXPECT_EQ(img.pixelColor(x, y), QColor(0, 0, 255));
    EXPECT_NE(img.pixelColor(x, y + 1), QColor(0, 0, 255));
    EXPECT_NE(img.pixelColor(x, y - 1), QColor(0, 0, 255));

    Bar small(40);
    // Under 45 pixels tall the margin drops to 2, leaving no room for the Min and Max numbers.
    EXPECT_EQ(small.bar.TrackTop(), 2);
    img = small.bar.grab().toImage();
    // No Min or Max number above or below the track: nothing blue but the fill.
    int blue = 0;
    // Counts blue pixels outside the 13 pixel wide track column; any such pixel would be a drawn
    // Min or Max number.
    for (int yy = 0; yy < img.height(); ++yy)
        for (int xx = 0; xx < img.width(); ++xx)
            if (img.pixelColor(xx, yy) == QColor(0, 0, 255) && (xx < small.bar.TrackLeft() || xx >= small.bar.TrackLeft() + 13)) ++blue;
    EXPECT_EQ(blue, 0);
    // At 3 pixels the track length is 3 - 4 - 1, below zero, so there is no track to map a drag
    // onto.
    Bar flat(3);  // no track at all: drags are ignored
    QSignalSpy spy(&flat.bar, &URecordSelect::Change);
    Press(&flat.bar, {60, 1});
    Move(&flat.bar, {60, 300});
    EXPECT_EQ(spy.count(), 0);
}

// ---------------------------------------------------------------- numeric spin box

struct Box : AppFirst {
    // The second line edit gives focus somewhere to go; the text field and arrow button are found
    // by their object names inside the box.
    Box() {
        host.resize(300, 80);
        box = new UTextSpin(&host);
        other = new QLineEdit(&host);
        other->move(0, 40);
        host.show();
        QApplication::setActiveWindow(&host);
        text = box->findChild<QLineEdit*>("txtValue");
        spin = box->findChild<USpin*>("uspValue");
    }
    // Selects all the text first so the typed characters replace it rather than being appended.
    void Type(const QString& s) {
        text->setFocus();
        text->selectAll();
        QTest::keyClicks(text, s);
    }
    QWidget host;
    UTextSpin* box;
    QLineEdit* other;
    QLineEdit* text;
    USpin* spin;
};

TEST(TextSpin, DefaultsStepsAndClamping) {
    Box b;
    // A new box shows 1 and runs from 0 to 10.
    EXPECT_EQ(b.text->text(), "1");
    EXPECT_EQ(b.box->Min(), 0);
    EXPECT_EQ(b.box->Max(), 10);
    QSignalSpy spy(b.box, &UTextSpin::Change);
    b.box->SetValue(9.5);
    // SetValue itself raises Change, so the spy is cleared before stepping.
    spy.clear();
    emit b.spin->Change(false);
    // An up step by the default small change from 9.5 would pass Max, so the value clamps to 10.
    EXPECT_EQ(b.box->Value(), 10);
    EXPECT_EQ(spy.count(), 1);
    emit b.spin->Change(false);  // at Max: nothing
    EXPECT_EQ(spy.count(), 1);
    b.box->SetMin(-3);
    b.box->SetSmallChange(4);
    // Each down step subtracts 4: 10 goes to 6, 2, -2, and the last is clamped to Min -3, so each
    // of the four steps is a Change.
    for (int i = 0; i < 4; ++i) emit b.spin->Change(true);  // 6, 2, -2, -3
    EXPECT_EQ(b.box->Value(), -3);
    EXPECT_EQ(spy.count(), 5);
    EXPECT_EQ(b.text->text(), "-3");
    b.box->SetLargeChange(100);
    emit b.spin->Change(false);
    // The arrow steps by SmallChange, not LargeChange: -3 + 4 = 1.
    EXPECT_EQ(b.box->Value(), 1);

    // Setters keep Min <= Max and pull the value in without raising Change.
    spy.clear();
    // Raising Min above Max lifts Max to it, and lowering Max below Min pulls Min down, so Min <=
    // Max always holds after a setter.
    b.box->SetMin(20);
    EXPECT_EQ(b.box->Max(), 20);
    EXPECT_EQ(b.box->Value(), 20);
    b.box->SetMax(5);
    EXPECT_EQ(b.box->Min(), 5);
    EXPECT_EQ(b.box->Value(), 5);
    EXPECT_EQ(b.text->text(), "1");  // text not refreshed
    EXPECT_EQ(spy.count(), 0);
    b.box->SetMax(10);
    // A value outside Min..Max is refused: the old 5 is kept and shown again, yet Change is still
    // raised.
    b.box->SetValue(50);  // outside: kept, shown again, Change all the same
    EXPECT_EQ(b.box->Value(), 5);
    EXPECT_EQ(b.text->text(), "5");
    EXPECT_EQ(spy.count(), 1);
}

TEST(TextSpin, TypingCommitsOnEnterAndFocusLoss) {
    Box b;
    QSignalSpy spy(b.box, &UTextSpin::Change);
    b.box->SetDecimalPlaces(2);
    b.Type("12");
    QTest::keyClick(b.text, Qt::Key_Return);
    // 12 is beyond Max 10, so Return refuses it, shows the old value with two decimals and raises
    // nothing.
    EXPECT_EQ(b.box->Value(), 1);
    EXPECT_EQ(b.text->text(), "1.00");
    EXPECT_EQ(spy.count(), 0);
    b.Type("5");
    QTest::keyClick(b.text, Qt::Key_Enter);
    EXPECT_EQ(b.box->Value(), 5);
    EXPECT_EQ(b.text->text(), "5.00");
    EXPECT_EQ(spy.count(), 1);
    b.Type("7.25");
    // Losing focus commits like Enter does.
    b.other->setFocus();
    EXPECT_EQ(b.box->Value(), 7.25);
    EXPECT_EQ(spy.count(), 2);
    // Escape drops typed text.
    b.Type("3");
    // Escape restores the text of the current value and selects all of it.
    QTest::keyClick(b.text, Qt::Key_Escape);
    EXPECT_EQ(b.text->text(), "7.25");
    EXPECT_EQ(b.text->selectedText(), "7.25");
    b.other->setFocus();
    // The reverted text commits nothing when focus leaves.
    EXPECT_EQ(spy.count(), 2);
}

TEST(TextSpin, TabAndBacktabLeaveTheBoxAndTakeTheValueOver) {
    Box b;
    QSignalSpy spy(b.box, &UTextSpin::Change);
    b.Type("5");
    // Tab commits the typed value before moving on.
    QTest::keyClick(b.text, Qt::Key_Tab);
    EXPECT_FALSE(b.text->hasFocus());
    EXPECT_EQ(b.box->Value(), 5);
    EXPECT_EQ(spy.count(), 1);
    // The next keystroke goes to the next box, past the arrows.
    ASSERT_EQ(QApplication::focusWidget(), b.other);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_3, Qt::NoModifier);
    EXPECT_EQ(b.text->text(), "5");
    EXPECT_EQ(b.other->text(), "3");
    QTest::keyClick(b.other, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), b.text);
    b.Type("7");
    // Backtab commits too.
    QTest::keyClick(b.text, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(b.text->hasFocus());
    EXPECT_EQ(b.box->Value(), 7);
    EXPECT_EQ(spy.count(), 2);
    // A click on an arrow steps and leaves the keyboard in the box.
    b.text->setFocus();
    // A click in the upper quarter of the arrows is on the upper arrow, so the value steps up from
    // 7 to 8.
    QTest::mouseClick(b.spin, Qt::LeftButton, Qt::NoModifier, QPoint(b.spin->width() / 2, b.spin->height() / 4));
    EXPECT_EQ(b.box->Value(), 8);
    EXPECT_EQ(QApplication::focusWidget(), b.text);
}

// Enabled is the box's own state, whatever its host's.
TEST(TextSpin, EnabledIsTheBoxsOwnInADisabledHost) {
    Box b;
    b.host.setEnabled(false);
    // Enabled reports the box's own setting, true here though the host is disabled, and at its
    // default true it is not stored.
    EXPECT_TRUE(b.box->Enabled());
    EXPECT_FALSE(b.box->WriteProperties(b.box->Font()).contains("Enabled"));
    b.box->SetEnabled(false);
    EXPECT_FALSE(b.box->Enabled());
}

TEST(TextSpin, StoredPropertiesRoundTripAndLoadUnchecked) {
    Box b;
    const QFont ambient = b.text->font();
    // With the ambient font equal to the text's font, nothing differs from the defaults and the
    // bag is empty.
    EXPECT_TRUE(b.box->WriteProperties(ambient).isEmpty());
    QSignalSpy changed(b.box, &UTextSpin::PropertyChanged);
    // 80 is outside 0..10, so the value is refused and no property changes.
    b.box->SetValue(80);  // outside the bounds: not a change
    EXPECT_EQ(changed.count(), 0);
    b.box->SetMax(50);
    b.box->SetMin(-5);
    b.box->SetDecimalPlaces(2);
    b.box->SetValue(7.5);
    b.box->SetSmallChange(0.5);
    b.box->SetLargeChange(3);
    b.box->SetForeColor(QColor(255, 0, 0));
    b.box->SetEnabled(false);
    // Each of the eight setters changed a stored property and raised PropertyChanged once.
    EXPECT_EQ(changed.count(), 8);
    const QVariantMap bag = b.box->WriteProperties(ambient);
    // As in the range bar, red is stored in the low byte.
    EXPECT_EQ(bag.value("ForeColor").toUInt(), 0x0000FFu);
    EXPECT_EQ(bag.value("Enabled"), QVariant(false));
    EXPECT_FALSE(bag.contains("BackColor"));
    UTextSpin copy;
    copy.ReadProperties(bag, ambient);
    EXPECT_EQ(copy.WriteProperties(ambient), bag);
    EXPECT_EQ(copy.Value(), 7.5);
    EXPECT_EQ(copy.Min(), -5);
    EXPECT_EQ(copy.LargeChange(), 3);
    // Reading the bag also refreshes the text, with two decimals.
    EXPECT_EQ(copy.Text(), "7.50");  // shown after reading
    EXPECT_FALSE(copy.Enabled());
    // Keys are case-blind; a stored value outside the bounds stays as stored.
    UTextSpin loaded;
    // Value 99 is kept though it exceeds the default Max 10, and a false showasdate equals the
    // default.
    loaded.ReadProperties({{"value", 99}, {"showasdate", false}}, ambient);
    EXPECT_EQ(loaded.Value(), 99);
    EXPECT_EQ(loaded.Max(), 10);
    EXPECT_EQ(loaded.Text(), "99");
}

TEST(TextSpin, TheStoredSelectionComesBackAndAShownValueStoresNone) {
    AppFirst app;
    const QFont ambient = QApplication::font();
    // A value shown by code leaves the cursor at the start, as stored by default.
    for (double value : {1.0, 7.0, 2.5}) {
        UTextSpin box;
        box.SetDecimalPlaces(3);
        box.SetValue(value);
        EXPECT_FALSE(box.WriteProperties(ambient).contains("SelStart")) << value;
    }
    struct Case {
        int start, length;
        const char* selected;
    };
    for (const Case& c : {Case{1, 0, ""}, Case{3, 0, ""}, Case{2, 3, ".34"}, Case{0, 6, "12.345"}}) {
        QVariantMap bag{{"Max", 100.0}, {"Value", 12.345}};
        // Keys are only put in the bag when non-default, just as WriteProperties leaves defaults
        // out, so the bag must come back unchanged.
        if (c.start) bag.insert("SelStart", c.start);
        if (c.length) bag.insert("SelLength", c.length);
        if (*c.selected) bag.insert("SelText", c.selected);
        UTextSpin box;
        box.ReadProperties(bag, ambient);
        EXPECT_EQ(box.Text(), "12.345");
        EXPECT_EQ(box.SelStart(), c.start);
        // In "12.345", starting at 2 and taking 3 characters selects ".34".
        EXPECT_EQ(box.SelText(), c.selected);
        EXPECT_EQ(box.WriteProperties(ambient), bag) << c.start << "+" << c.length;
    }
}

TEST(TextSpin, TypingFilterRefusesSignsSecondPointAndLetters) {
    Box b;
    // The filter drops the minus sign, the letters, the comma and the second point: "-1e2,5.5.3x"
    // keeps 1, 2, 5, the first point, 5 and 3.
    b.Type("-1e2,5.5.3x");
    EXPECT_EQ(b.text->text(), "125.53");
    b.text->setText("4.5");
    b.text->selectAll();
    // The point is refused even though typing it would replace the only existing point.
    QTest::keyClicks(b.text, ".");  // refused although the text with the point is selected
    EXPECT_EQ(b.text->text(), "4.5");
    // Bad texts put in by other means revert without a Change.
    QSignalSpy spy(b.box, &UTextSpin::Change);
    for (const char* bad : {"", "abc", "1..2", "1,5", "--3"}) {
        // setText bypasses the key filter; Backspace then edits the bad text and Return tries to
        // commit it, and each must revert to the value shown before.
        b.text->setFocus();
        b.text->setText(bad);
        QTest::keyClick(b.text, Qt::Key_Backspace);
        b.text->setText(bad);
        QTest::keyClick(b.text, Qt::Key_Return);
    }
    EXPECT_EQ(spy.count(), 0);
    // None of the bad texts became a value, so the value is still 1.
    EXPECT_EQ(b.box->Value(), 1);
    EXPECT_EQ(b.text->text(), "1");
}

TEST(TextSpin, ContainerSeesKeysAndMouseFirst) {
    Box b;
    QSignalSpy change(b.box, &UTextSpin::Change);
    // The container takes Enter away: nothing is committed.
    auto enter = QObject::connect(b.box, &UTextSpin::KeyDown, [](int16_t& code, int16_t&) {
        if (code == 13) code = 0;
    });
    b.Type("5");
    QTest::keyClick(b.text, Qt::Key_Return);
    EXPECT_EQ(change.count(), 0);
    QObject::disconnect(enter);
    // ... or drops a character.
    auto seven = QObject::connect(b.box, &UTextSpin::KeyPress, [](int16_t& ascii) {
        if (ascii == '7') ascii = 0;
    });
    b.Type("172");
    EXPECT_EQ(b.text->text(), "12");
    QObject::disconnect(seven);
    int16_t button = 0;
    float x = 0;
    // MouseDown reports the button and the position through its handlers before the box handles
    // the press.
    QObject::connect(b.box, &UTextSpin::MouseDown, [&](int16_t& bt, int16_t&, float& xx, float&) {
        button = bt;
        x = xx;
    });
    Press(b.text, {4, 3});
    Release(b.text, {4, 3});
    EXPECT_EQ(button, 1);
    // The left button arrives as 1, and the x of a press 4 pixels in arrives as 60, not in pixels.
    EXPECT_EQ(x, 60.0f);
}

TEST(TextSpin, PointWhateverTheLocale) {
    // Under a German default locale the box still shows and parses a point, not a comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Box b;
    b.box->SetDecimalPlaces(1);
    b.box->SetValue(2.5);
    EXPECT_EQ(b.text->text(), "2.5");
    b.Type("3.5");
    QTest::keyClick(b.text, Qt::Key_Return);
    EXPECT_EQ(b.box->Value(), 3.5);
    // Puts the US locale back for later cases.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(TextSpin, DatesAndTheirRange) {
    Box b;
    b.box->SetShowAsDate(true);
    // 3e6 is beyond the range a date serial may take, so the setter ignores it and Max stays 10.
    b.box->SetMax(3e6);  // outside the serial range: ignored
    EXPECT_EQ(b.box->Max(), 10);
    b.box->SetMax(45010);
    // Raising Min to 45000 pulls the value up from 1 to 45000.
    b.box->SetMin(45000);
    EXPECT_EQ(b.box->Value(), 45000);
    b.box->SetValue(45000);
    EXPECT_EQ(b.text->text(), "3/15/2023");
    QSignalSpy spy(b.box, &UTextSpin::Change);
    b.Type("3/17/2023");
    QTest::keyClick(b.text, Qt::Key_Return);
    // A typed date is stored as its serial: 3/17/2023 is two days after 45000.
    EXPECT_EQ(b.box->Value(), 45002);
    // A step of one minute is 1/1440 of a day; the time then appears in the text.
    b.box->SetSmallChange(1.0 / 24 / 60);
    emit b.spin->Change(false);
    EXPECT_EQ(b.text->text(), "3/17/2023 00:01:00");
    b.Type("45005");  // a bare number is a serial
    QTest::keyClick(b.text, Qt::Key_Return);
    EXPECT_EQ(b.box->Value(), 45005);
    // February 30 is refused and the value stays 45005.
    b.Type("2/30/2023");
    QTest::keyClick(b.text, Qt::Key_Return);
    EXPECT_EQ(b.box->Value(), 45005);
    // Three Changes: the typed date, the arrow step and the bare serial.
    EXPECT_EQ(spy.count(), 3);
}

}  // namespace
