// The report panel: links and their highlight, what SetNavigate shows under
// them, the browse filter, disabled links and the legend.
#include "UReport.h"

#include "PanelTestSupport.h"
#include "UChartReport.h"
#include "ULink.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <vector>

using namespace paneltest;

namespace {

// Each test gets a shown 200 by 400 panel, with the indexes carried by Navigate and Filter kept in
// order, so a test can compare whole sequences, repeats included.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel.resize(200, 400);
        panel.show();
        QObject::connect(&panel, &base::IReportPanel::Navigate, [this](int16_t i) { navigated.push_back(i); });
        QObject::connect(&panel, &base::IReportPanel::Filter, [this](int16_t i) { filters.push_back(i); });
    }
    // Clicks the centre of the link through the shared Click helper, so it goes through the link's
    // own mouse handling like a real click.
    void ClickLink(int i) {
        ULink& link = *panel.Link(i);
        Click(link, QPoint(link.width() / 2, link.height() / 2));
    }
    // Index of the one highlighted link; -1 when none or several.
    int Highlighted() const {
        int found = -1;
        for (int i = 0; i < UReport::kLinks; ++i) {
            if (!panel.Link(i)->Highlight()) continue;
            // A second highlighted link ends the search at once, since the answer can only be -1.
            if (found >= 0) return -1;
            found = i;
        }
        return found;
    }
    QRadioButton* Option(int i) { return panel.findChild<QRadioButton*>(QString("optFilter%1").arg(i)); }
    bool FilterShown() { return panel.findChild<QGroupBox*>("fraMain")->isVisible(); }
    bool LegendShown() { return panel.findChild<UChartReport*>("UChart")->isVisible(); }
    std::vector<bool> Enabled() {
        std::vector<bool> e;
        for (int i = 0; i < UReport::kFilters; ++i) e.push_back(Option(i)->isEnabled());
        return e;
    }

    WithApp app;
    UReport panel;
    std::vector<int> navigated, filters;
};

}  // namespace

// Confusion Matrix, index 2, is highlighted at the start. The index order differs from screen
// order, so the tests use indexes, not positions.
TEST_F(ReportTest, TheLinksAsDesigned) {
    const char* captions[] = {"Browse All Data", "Browse Test Data", "Confusion Matrix", "Field Statistics",
                              "Class Details", "Tree Chart", "Flow Chart", "Live Predictions"};
    for (int i = 0; i < UReport::kLinks; ++i) {
        EXPECT_EQ(panel.Link(i)->Caption(), captions[i]);
        EXPECT_TRUE(panel.Link(i)->Bulleted());
        EXPECT_TRUE(panel.Link(i)->Enabled());
    }
    EXPECT_EQ(Highlighted(), 2);
    // Screen order puts Live Predictions fourth.
    EXPECT_LT(panel.Link(2)->y(), panel.Link(7)->y());
    EXPECT_LT(panel.Link(7)->y(), panel.Link(3)->y());
    EXPECT_FALSE(FilterShown());
    EXPECT_FALSE(LegendShown());
    EXPECT_FALSE(panel.Changed());
}

// A click raises Navigate once and moves the highlight, but the filter frame stays hidden until
// the shell calls SetNavigate. SetNavigate(1) shows all five options enabled with No Filter
// checked, and raises no Filter signal.
TEST_F(ReportTest, AClickHighlightsTheLinkAndRaisesNavigateOnce) {
    ClickLink(1);
    EXPECT_EQ(navigated, std::vector<int>{1});
    EXPECT_EQ(Highlighted(), 1);
    // The lower part waits for the shell.
    EXPECT_FALSE(FilterShown());
    panel.SetNavigate(1);
    EXPECT_TRUE(FilterShown());
    EXPECT_FALSE(LegendShown());
    EXPECT_EQ(Enabled(), std::vector<bool>(5, true));
    EXPECT_TRUE(Option(0)->isChecked());
    EXPECT_TRUE(filters.empty());

    // A disabled link cannot be clicked, but SetNavigate still highlights it.
    panel.DisableLink(4);
    ClickLink(4);
    EXPECT_EQ(navigated, std::vector<int>{1});
    // The disabled link draws its caption in grey 128.
    EXPECT_EQ(panel.Link(4)->findChild<QLabel*>("lblCaption")->palette().color(QPalette::WindowText),
              QColor(128, 128, 128));
    panel.SetNavigate(4);
    EXPECT_EQ(Highlighted(), 4);
    panel.EnableLink(4);
    ClickLink(4);
    EXPECT_EQ(navigated, (std::vector<int>{1, 4}));
    EXPECT_FALSE(panel.Changed());
}

// Clicking the option already chosen reports nothing. SetNavigate(0) resets the choice to No
// Filter without reporting and disables options 3 and 4, so clicking 2 afterwards counts as a new
// choice.
TEST_F(ReportTest, TheFilterReportsOnlyNewChoices) {
    panel.SetNavigate(1);
    Option(1)->click();
    Option(1)->click();
    EXPECT_EQ(filters, std::vector<int>{1});
    Option(4)->click();
    Option(0)->click();
    EXPECT_EQ(filters, (std::vector<int>{1, 4, 0}));

    // All rows: back to "No Filter", prediction options off, nothing reported.
    Option(3)->click();
    filters.clear();
    panel.SetNavigate(0);
    EXPECT_TRUE(Option(0)->isChecked());
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, false, false}));
    EXPECT_TRUE(filters.empty());
    Option(2)->click();
    EXPECT_EQ(filters, std::vector<int>{2});
}

// Tree Chart (5) shows the legend with the quantity option disabled; Flow Chart (6) enables it.
// Indexes 7, 2, 3 and 4 hide both the legend and the filter. The out-of-range calls that follow
// leave the highlight on 4, the last set in the loop.
TEST_F(ReportTest, WhatEachViewShowsUnderTheLinks) {
    auto* quantity = panel.findChild<QRadioButton*>("optColor0");
    panel.SetNavigate(5);
    EXPECT_TRUE(LegendShown());
    EXPECT_FALSE(FilterShown());
    EXPECT_FALSE(quantity->isEnabled());
    panel.SetNavigate(6);
    EXPECT_TRUE(LegendShown());
    EXPECT_TRUE(quantity->isEnabled());
    EXPECT_EQ(Highlighted(), 6);
    Screenshot(panel, "report_panel_flow_chart");
    for (int i : {7, 2, 3, 4}) {
        panel.SetNavigate(int16_t(i));
        EXPECT_FALSE(LegendShown()) << i;
        EXPECT_FALSE(FilterShown()) << i;
        EXPECT_EQ(Highlighted(), i);
    }
    // No link for other numbers: nothing changes.
    panel.SetNavigate(8);
    panel.SetNavigate(-1);
    panel.DisableLink(9);
    panel.EnableLink(-3);
    EXPECT_EQ(Highlighted(), 4);
}

// SetColorItems and SetContrast only set the legend and raise nothing. A click on an option
// reports its index with the contrast last set, giving (2, 70).
TEST_F(ReportTest, TheLegendPassesItsChoiceOn) {
    std::vector<std::pair<int, int>> changes;
    QObject::connect(&panel, &base::IReportPanel::ColorChange,
                     [&](int16_t m, int16_t c) { changes.emplace_back(m, c); });
    panel.SetNavigate(6);
    panel.SetColorItems(1);
    panel.SetContrast(70);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(panel.ColorItems(), 1);
    EXPECT_EQ(panel.Contrast(), 70);
    panel.findChild<QRadioButton*>("optColor2")->click();
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{2, 70}}));
    panel.SetTotalValues(150, 95);
    panel.SetLocalValues(12, 50.0f);
    EXPECT_EQ(panel.findChild<QLabel*>("lblTotalItems")->text(), "150");
    EXPECT_EQ(panel.findChild<QLabel*>("lblLocalItems")->text(), "12");
}
