// The split frame: panes, switching, the slider's bounds and the stored split.
#include "ShellFixture.h"

#include <QTest>

using namespace shelltest;

namespace {

// A frame on a window of its own with four panels, two on each side of the slider.
class SplitFrame : public ShellTest {
protected:
    // Each test gets a fresh 800 by 500 window, so no layout or active key carries over between
    // tests; panels A and B sit at x 0 and C and D at x 224, and AddItem gives each the pane its
    // place lies in.
    void SetUp() override {
        ShellTest::SetUp();
        // The window is owned through holder so that TearDown can destroy it, and with it the
        // frame and every panel, before the base fixture tears down.
        holder = std::make_unique<QWidget>();
        QWidget& window = *holder;
        window.resize(800, 500);
        frame = new UAppFrame(&window);
        frame->setGeometry(0, 0, 800, 500);
        for (const char* name : {"pnlA", "pnlB", "pnlC", "pnlD"}) {
            auto* w = new QWidget(frame);
            w->setObjectName(name);
            // name[3] is the letter after "pnl", so C and D go right at x 224, the slider's place,
            // while A and B go left at x 0.
            const bool right = name[3] >= 'C';
            w->setGeometry(right ? 224 : 0, 0, 50, 50);
        }
        window.show();
        frame->AddItem("A", "Alpha", "PNLA");  // the name is found whatever its case
        frame->AddItem("B", "Beta", "pnlB");
        frame->AddItem("C", "Gamma", "pnlC");
        frame->AddItem("D", "Delta", "pnlD");
        // Every key that ItemSelected carries is appended to selected, so a test can count how
        // many switches really emitted.
        connect = QObject::connect(frame, &UAppFrame::ItemSelected, [this](const QString& k) { selected << k; });
    }
    void TearDown() override {
        // Deleting the window deletes its child frame, and Qt drops the connection to a destroyed
        // sender, so the lambda cannot run on a dead fixture.
        holder.reset();
        ShellTest::TearDown();
    }
    // Finds a panel by object name anywhere under the window; it yields null when no child has
    // that name.
    QWidget* Panel(const char* name) { return holder->findChild<QWidget*>(name); }
    // Moves the slider by to minus from pixels: press at x 1, pass the halfway point, release at 1
    // plus the full distance; for example Drag(224, 300) releases at x 77, a move of 76 pixels.
    void Drag(int from, int to) {
        QWidget* slider = frame->findChild<QWidget*>("picSlider");
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(1, 100));
        QTest::mouseMove(slider, QPoint(1 + (to - from) / 2, 100));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(1 + to - from, 100));
    }
    std::unique_ptr<QWidget> holder;
    UAppFrame* frame = nullptr;
    QStringList selected;
    QMetaObject::Connection connect;
};

}  // namespace

TEST_F(SplitFrame, PanelsGoToThePaneOfTheirPlaceAndOnePerPaneShows) {
    ASSERT_EQ(frame->Items().size(), 4);
    // Pane false is the left pane, where A and B were placed at x 0.
    EXPECT_FALSE(frame->Items()[0].Pane);
    EXPECT_FALSE(frame->Items()[1].Pane);
    EXPECT_TRUE(frame->Items()[2].Pane);  // at the slider's place: right
    // Adding an item hides its panel until its key becomes active.
    for (const char* n : {"pnlA", "pnlB", "pnlC", "pnlD"}) EXPECT_FALSE(Panel(n)->isVisible()) << n;

    frame->SetActivePanel("A");
    frame->SetActivePanel("C");
    EXPECT_EQ(selected, (QStringList{"A", "C"}));
    EXPECT_TRUE(Panel("pnlA")->isVisible());
    EXPECT_TRUE(Panel("pnlC")->isVisible());
    // Panes begin 23 pixels down, under the caption strip; the left pane runs from x 0 to the
    // split at 224, and the right begins at 227, so the slider takes 3 pixels and the right pane
    // is 800 - 227 = 573 wide.
    EXPECT_EQ(Panel("pnlA")->geometry(), QRect(0, 23, 224, 500 - 23));
    EXPECT_EQ(Panel("pnlC")->geometry(), QRect(227, 23, 800 - 227, 500 - 23));
    EXPECT_TRUE(ShowsCaption(*frame, true, "Gamma"));
    EXPECT_TRUE(ShowsCaption(*frame, false, "Alpha"));

    // The right pane changes alone; the active key again changes nothing.
    frame->SetActivePanel("D");
    EXPECT_FALSE(Panel("pnlC")->isVisible());
    EXPECT_TRUE(Panel("pnlA")->isVisible());
    // Setting the key that is already active emits nothing, so selected keeps three entries.
    frame->SetActivePanel("D");
    EXPECT_EQ(selected, (QStringList{"A", "C", "D"}));
    // A look-up ignores case, but the registered key becomes the active one.
    frame->SetActivePanel("b");
    EXPECT_EQ(frame->GetActiveKeyLeft(), "B");
    EXPECT_EQ(frame->GetActivePanelLeft()->Title, "Beta");

    // An empty key clears both panes at once: both captions go blank and both shown panels hide.
    frame->SetActivePanel("");
    EXPECT_EQ(frame->GetActiveKeyLeft(), "");
    EXPECT_EQ(frame->GetActiveKeyRight(), "");
    EXPECT_TRUE(ShowsCaption(*frame, false, ""));
    EXPECT_TRUE(ShowsCaption(*frame, true, ""));
    EXPECT_FALSE(Panel("pnlB")->isVisible());
    EXPECT_FALSE(Panel("pnlD")->isVisible());
    EXPECT_EQ(selected.size(), 4);
    EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(SplitFrame, UnknownControlsAndKeysAreReportedAndChangeNothing) {
    frame->SetActivePanel("A");
    // Each bad call raises its own box titled with the method: an unknown control name, the
    // duplicate key A, and an unknown key; none of them adds an item or changes the active key.
    frame->AddItem("E", "Epsilon", "pnlNone");
    frame->AddItem("A", "Again", "pnlB");
    frame->SetActivePanel("Nope");
    const auto boxes = dialogs.Messages();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].title, "UAppFrame::AddItem");
    // The box text is "Error: " with a number and ". ", then a newline and the description.
    EXPECT_EQ(boxes[0].text, "Error: 1. \nThe control 'pnlNone' does not exist.");
    EXPECT_EQ(boxes[1].title, "UAppFrame::AddItem");
    EXPECT_EQ(boxes[2].title, "UAppFrame::SetActivePanel");
    EXPECT_EQ(frame->Items().size(), 4);
    EXPECT_EQ(frame->GetActiveKeyLeft(), "A");
}

// Split positions are kept in units of 15 per pixel (the 420-twips note on 28 pixels at start-up
// shows the same ratio), so dividing by 15 gives pixels.
TEST_F(SplitFrame, TheSliderIsHeldInsideTheFrame) {
    frame->SetActivePanel("A");
    // This moves the slider by -274 pixels, past the frame's left edge, and the split comes to
    // rest at 0.
    Drag(224, -50);  // beyond the left edge
    EXPECT_EQ(frame->SplitPosition() / 15, 0);
    frame->SetSplitPosition(224 * 15);
    Drag(224, 5);
    // A drag that ends at x 5, inside the frame, rests at 20 pixels instead.
    EXPECT_EQ(frame->SplitPosition() / 15, 20);
    frame->SetSplitPosition(224 * 15);
    Drag(224, 795);
    // The right bound is the frame width less 29: 800 - 29 = 771 pixels, and the left panel takes
    // that width.
    EXPECT_EQ(frame->SplitPosition() / 15, 800 - 29);
    EXPECT_EQ(Panel("pnlA")->width(), 800 - 29);
    frame->SetSplitPosition(224 * 15);
    Drag(224, 300);
    // Inside the bounds the split lands exactly where dropped: 300 pixels is 4500 units and pnlA
    // is 300 wide.
    EXPECT_EQ(frame->SplitPosition(), 300 * 15);
    EXPECT_EQ(Panel("pnlA")->width(), 300);
}

TEST_F(SplitFrame, AFrameNarrowerThanTheSliderMovesNothing) {
    frame->SetActivePanel("C");
    const QRect before = Panel("pnlC")->geometry();
    // At 150 pixels wide no layout runs, so pnlC keeps the geometry it had.
    frame->resize(150, 500);
    EXPECT_EQ(Panel("pnlC")->geometry(), before);
}

TEST_F(ShellTest, TheSplitIsStoredOnCloseAndRestoredHeldToTheFrame) {
    ASSERT_TRUE(Start());
    Main().Frame()->SetSplitPosition(310 * 15);
    Main().close();
    // The split is written as its unit value: 310 * 15 = 4650.
    EXPECT_EQ(Reg("Window", "SplitPosition"), "4650");
    ASSERT_TRUE(Start());
    EXPECT_EQ(Main().Frame()->SplitPosition(), 310 * 15);
    // Ending the program makes the next Start read the stored settings again.
    app.reset();
    // Wider than the frame, and beyond 16 bits: held to the frame instead of stopping every layout.
    SetReg("Window", "SplitPosition", "600000");
    ASSERT_TRUE(Start());
    // 600000 units would be 40000 pixels; the restored split is held to the window width less 29.
    EXPECT_EQ(Main().Frame()->SplitPosition() / 15, Main().width() - 29);
    Main().Frame()->SetActivePanel("DataGrid");
    // The grid still gets a positive width after the held split.
    EXPECT_GT(Grid().width(), 0);
    app.reset();
    SetReg("Window", "SplitPosition", "-40");
    ASSERT_TRUE(Start());
    // A negative stored value comes back as 20 pixels.
    EXPECT_EQ(Main().Frame()->SplitPosition() / 15, 20);
}

TEST_F(ShellTest, AStoredWindowOffTheScreenIsBroughtBack) {
    // The stored place is far off the screen, with width 0 and height 3000.
    SetReg("Window", "FMainLeft", "150000");
    SetReg("Window", "FMainTop", "-90000");
    SetReg("Window", "FMainWidth", "0");
    SetReg("Window", "FMainHeight", "3000");
    ASSERT_TRUE(Start());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect g = Main().geometry();
    // The window system may add its frame around the place given.
    EXPECT_TRUE(screen.contains(g.topLeft())) << g.x() << "," << g.y();
    EXPECT_LE(g.width(), screen.width());
    EXPECT_LT(g.left(), 10);
    EXPECT_GT(Main().width(), 0);
    // Stored sizes are in the same units, so the height comes back as 3000 / 15 = 200 pixels,
    // while the zero width still yields a positive width.
    EXPECT_EQ(Main().height(), 200);
}
