// The two browse views on the sample project: which rows each filter and sort
// shows, the column layout, the class names, red rows, the mark toggle and the
// right-click menus.
#include "BrowseFixture.h"

#include <QHeaderView>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>

using browsetest::BrowseFixture;

namespace {

// Every key of the sample's 150 rows in ascending order, which is what Keys("") gives while no row
// has been added or removed.
std::vector<long> Range150() {
    std::vector<long> v;
    for (long k = 1; k <= 150; ++k) v.push_back(k);
    return v;
}

// Sends a synthetic mouse event straight to the widget, so no event loop or real cursor is needed;
// b is used both as the button and as the buttons held, and type lets the same helper make
// double-clicks. p is in the widget's own coordinates, and the global position is mapped from it.
void Press(QWidget* w, QPoint p, Qt::MouseButton b, QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), b, b, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A point 3 pixels inside the left edge of column col's heading and 5 pixels down, so a press
// lands on that section and not on the border between two sections.
QPoint HeadingOf(QTableView* v, int col) { return {v->horizontalHeader()->sectionViewportPosition(col) + 3, 5}; }
// The cell's top-left corner moved 3 pixels in each direction, off the grid lines, in viewport
// coordinates for sending to v->viewport().
QPoint CellOf(QTableView* v, int row, int col) { return {v->columnViewportPosition(col) + 3, v->rowViewportPosition(row) + 3}; }

}  // namespace

// In the all-rows view the grid keys equal an independent query's keys in the same order, not only
// the same set, and all 150 rows are counted.
TEST_F(BrowseFixture, EveryViewAndFilterShowsItsRows) {
    Browse(0);
    EXPECT_EQ(GridKeys(), Keys(""));
    EXPECT_EQ(grid->RecordCount(), 150);

    // Mark view 1 keeps the five rows the fixture set to -1. Mark view 2 keeps rows with Mark=0,
    // which gives 150 - 5 = 145 rows.
    sql->SetMarkView(1);
    Show();
    EXPECT_EQ(Sorted(GridKeys()), (std::vector<long>{3, 5, 101, 120, 150}));
    sql->SetMarkView(2);
    Show();
    EXPECT_EQ(Sorted(GridKeys()), Keys("Mark=0"));
    EXPECT_EQ(grid->RecordCount(), 145);

    // The class filters do nothing in the all-rows view.
    sql->SetMarkView(0);
    // The predicted-type filter is set while the all-rows view is current, and it must not narrow
    // the rows.
    sql->SetPredictType(2);
    Show();
    EXPECT_EQ(GridKeys().size(), 150u);

    // Browse(1) limits the rows to the project's TestKeyMin/TestKeyMax range, and the expected
    // keys show that this range starts at 101, the first classified row.
    Browse(1);
    sql->SetPredictType(0);
    Show();
    EXPECT_EQ(Sorted(GridKeys()), Keys("MainPrimaryKey>=101"));
    // In the test view the mark filter keeps only the marked rows inside the range: 101, 120 and
    // 150, not 3 and 5.
    sql->SetMarkView(1);
    Show();
    EXPECT_EQ(Sorted(GridKeys()), (std::vector<long>{101, 120, 150}));
    sql->SetMarkView(0);
    // Predict type 1 keeps correctly classified rows and type 2 keeps misclassified ones. Both
    // leave out rows whose Actual is 0 or less, so the two sets add up to 50 only when every test
    // row has a positive Actual.
    sql->SetPredictType(1);
    Show();
    const auto right = Keys("MainPrimaryKey>=101 AND Actual>0 AND Predicted=Actual");
    EXPECT_EQ(Sorted(GridKeys()), right);
    sql->SetPredictType(2);
    Show();
    const auto wrong = Keys("MainPrimaryKey>=101 AND Actual>0 AND Predicted<>Actual");
    EXPECT_EQ(Sorted(GridKeys()), wrong);
    EXPECT_EQ(right.size() + wrong.size(), 50u);
    // The predict type is reset first so that the Actual filter works alone. SetActual(-1) then
    // lifts the Actual filter, so only Predicted=3 narrows the rows.
    sql->SetPredictType(0);
    sql->SetActual(2);
    Show();
    EXPECT_EQ(Sorted(GridKeys()), Keys("MainPrimaryKey>=101 AND Actual=2"));
    sql->SetActual(-1);
    sql->SetPredicted(3);
    Show();
    EXPECT_EQ(Sorted(GridKeys()), Keys("MainPrimaryKey>=101 AND Predicted=3"));
}

TEST_F(BrowseFixture, SortingOrdersTheRowsAndUnderlinesTheColumn) {
    Browse(0);
    // Does what the shell's handler does: the grid's sort request is added to the SQL and the
    // record source is set again. Without this connection SortDESC would not change the order.
    QObject::connect(grid.get(), &base::IGridPanel::AddSort, [this](const QString& field, bool desc) {
        sql->AddSort(field.toStdString(), desc);
        grid->SetRecordSource(QString::fromStdString(sql->GetSql()));
    });
    const int col = ColumnOf(QStringLiteral("PetalLength"));
    // SortDESC sorts on the current column, so the column is chosen first.
    grid->Grid()->SetRow(0);
    grid->Grid()->SetCol(col);
    grid->SortDESC();
    EXPECT_EQ(sql->SortFields(), "[PetalLength]");
    ASSERT_EQ(Model()->Count(), 150);
    for (int r = 1; r < 150; ++r) EXPECT_GE(Model()->Value(r - 1, col).toDouble(), Model()->Value(r, col).toDouble());
    EXPECT_EQ(Sorted(GridKeys()), Keys(""));
    // The underline marks the column the rows are sorted by, and the cursor stays on that column.
    EXPECT_TRUE(Model()->headerData(col, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());
    EXPECT_EQ(grid->Grid()->Col(), col);

    // Another column takes the underline; ascending order.
    const int other = ColumnOf(QStringLiteral("SepalWidth"));
    // Sorting on a second column moves the underline to that column; the earlier heading loses it.
    grid->Grid()->SetCol(other);
    grid->SortASC();
    for (int r = 1; r < 150; ++r)
        EXPECT_LE(Model()->Value(r - 1, other).toDouble(), Model()->Value(r, other).toDouble());
    EXPECT_FALSE(Model()->headerData(col, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());
    EXPECT_TRUE(Model()->headerData(other, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());

    // Sorting the test view by its predicted class.
    Browse(1);
    // Once disconnected, the sort goes into the SQL directly and Show alone applies it, with no
    // handler running a second time.
    QObject::disconnect(grid.get(), &base::IGridPanel::AddSort, nullptr, nullptr);
    sql->AddSort("Predicted", false);
    Show();
    // Column 2 of the test view is Predicted, as the layout test checks, so this loop checks
    // ascending predicted class.
    for (int r = 1; r < Model()->Count(); ++r) EXPECT_LE(Model()->Value(r - 1, 2).toDouble(), Model()->Value(r, 2).toDouble());
}

// Browse type 0 gives the all-rows view, type 1 gives the test view, and any other type gives no
// view.
TEST_F(BrowseFixture, EachBrowseTypeGetsItsView) {
    EXPECT_TRUE(std::dynamic_pointer_cast<CBrowseAll>(MBrowseViews::NewBrowseView(0, def, project)));
    EXPECT_TRUE(std::dynamic_pointer_cast<CBrowseTest>(MBrowseViews::NewBrowseView(1, def, project)));
    EXPECT_FALSE(MBrowseViews::NewBrowseView(2, def, project));
    // A view dropped after another was bound leaves the new one's handlers in place.
    Browse(0);
    // The first view is replaced, and then its last shared reference is dropped here. Dropping it
    // must not unbind the second view: the second is still the bound view, its double-click
    // handler is still set, and column 2 still shows the value's plain text.
    auto first = grid->DataBrowse();
    auto second = MBrowseViews::NewBrowseView(0, def, project);
    grid->SetDataBrowse(second);
    first.reset();
    EXPECT_EQ(grid->Grid()->BoundView(), second.get());
    EXPECT_TRUE(grid->Grid()->events.dblClick);
    EXPECT_EQ(Model()->Text(0, 2), Model()->Value(0, 2).toString());
}

TEST_F(BrowseFixture, AllRowsLayout) {
    // The changes go to the iris table in the data file itself. Row 7 gets a negative measurement
    // and row 8 gets Null, and both must show "N/A" in column 3, while row 9 shows its value "6".
    ExecData("UPDATE iris SET SepalLength = -123.456 WHERE IndexCounter1 = 7;");
    ExecData("UPDATE iris SET SepalLength = Null WHERE IndexCounter1 = 8;");
    Browse(0);
    const auto& cols = Model()->Columns();
    // Seven columns: the mark "*", the output Species, the key IndexCounter1, and then four
    // measurements. The left split shows the mark and the output, and the right split hides the
    // output and shows the fields after it.
    ASSERT_EQ(cols.size(), 7u);
    EXPECT_EQ(cols[0].caption, "*");
    EXPECT_EQ(cols[1].caption, "Species");
    EXPECT_EQ(cols[2].caption, "IndexCounter1");
    EXPECT_EQ(grid->Grid()->Splits(), 2);
    QTableView* left = grid->Grid()->SplitView(0);
    QTableView* right = grid->Grid()->SplitView(1);
    EXPECT_FALSE(left->isColumnHidden(0));
    EXPECT_FALSE(left->isColumnHidden(1));
    EXPECT_TRUE(left->isColumnHidden(2));
    EXPECT_TRUE(right->isColumnHidden(1));
    EXPECT_FALSE(right->isColumnHidden(6));
    // The key is not used: grey; the split starts at the first used field.
    EXPECT_EQ(cols[2].foreColor, QColor(0x80, 0x80, 0x80));
    EXPECT_FALSE(cols[3].foreColor.isValid());
    EXPECT_EQ(grid->Grid()->LeftCol(1), 3);
    EXPECT_EQ(cols[0].backColor, QColor(0xC8, 0xC8, 0xC8));
    EXPECT_EQ(cols[1].headColor, QColor(0xFF, 0xFF, 0));

    // The mark picture is checked only for keys 3 and 101, which are marked and must have a
    // picture, and for key 4, which is not marked and must have none.
    const auto keys = GridKeys();
    for (int r = 0; r < 150; ++r) {
        const bool marked = keys[size_t(r)] == 3 || keys[size_t(r)] == 5 || keys[size_t(r)] == 101;
        const QVariant pic = Model()->data(Model()->index(r, 0), Qt::DecorationRole);
        if (keys[size_t(r)] == 3 || keys[size_t(r)] == 4 || keys[size_t(r)] == 101) {
            EXPECT_EQ(pic.isValid(), marked);
        }
        // The mark column shows its state through the picture only and never as text.
        EXPECT_EQ(Model()->Text(r, 0), "");
        if (keys[size_t(r)] == 7) {
            EXPECT_EQ(Model()->Text(r, 3), "N/A");
        }
        if (keys[size_t(r)] == 8) {
            EXPECT_EQ(Model()->Text(r, 3), "N/A");
        }
        if (keys[size_t(r)] == 9) {
            EXPECT_EQ(Model()->Text(r, 3), "6");
        }
        // The output field as stored.
        if (keys[size_t(r)] == 1) {
            EXPECT_EQ(Model()->Text(r, 1), "versicolor");
        }
    }
    // The mark cells tell how to set the mark, and the data headings tell how to sort.
    EXPECT_EQ(Model()->data(Model()->index(0, 4), Qt::ToolTipRole).toString(), "Double Click Or Space Bar To Set Mark");
    EXPECT_EQ(Model()->headerData(4, Qt::Horizontal, Qt::ToolTipRole).toString(), "Right Click Column Header To Sort");

    // Fixed columns keep their width; data columns can be resized.
    const int w1 = left->columnWidth(1);
    // A fixed column springs back: a request for w1 + 30 leaves w1. A data column on the right
    // keeps the 140 it was given.
    left->horizontalHeader()->resizeSection(1, w1 + 30);
    EXPECT_EQ(left->columnWidth(1), w1);
    right->horizontalHeader()->resizeSection(2, 140);
    EXPECT_EQ(right->columnWidth(2), 140);
}

// Before an output field is chosen the mark alone is fixed and every field
// follows it; the output field chosen, the same view lays the grid out again.
TEST_F(BrowseFixture, AllRowsLayoutBeforeAnOutputIsChosen) {
    ExecData("UPDATE iris SET SepalLength = -123.456 WHERE IndexCounter1 = 7;");
    // Looks up Species' field index. The loop takes for granted that the sample has a field with
    // that name.
    int16_t species = 0;
    while (def->FieldName(species) != "Species") ++species;
    def->SetUserMatchType(species, MatchType::NotUsed);
    grid->show();
    Browse(0);
    // The text after << is only built when the check fails, so front() is only reached when the
    // list is not empty.
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages().front().text.toStdString();
    const auto captions = [&] {
        QStringList c;
        for (const GridColumn& col : Model()->Columns()) c << col.caption;
        return c;
    };
    // With Species not used, it moves to the end, and the key directly follows the mark.
    EXPECT_EQ(captions(), (QStringList{"*", "IndexCounter1", "SepalLength", "SepalWidth", "PetalLength", "PetalWidth",
                                       "Species"}));
    QTableView* left = grid->Grid()->SplitView(0);
    QTableView* right = grid->Grid()->SplitView(1);
    // Now the left split shows only the mark, and the right split shows the key in column 1.
    EXPECT_FALSE(left->isColumnHidden(0));
    EXPECT_TRUE(left->isColumnHidden(1));
    EXPECT_FALSE(right->isColumnHidden(1));
    // The format hook on the first two data columns; the first resizes.
    const auto keys = GridKeys();
    // Row of key 7, whose negative SepalLength is in column 2 in this layout.
    const int seven = int(std::find(keys.begin(), keys.end(), 7) - keys.begin());
    EXPECT_EQ(Model()->Text(seven, 2), "N/A");
    right->horizontalHeader()->resizeSection(1, 140);
    EXPECT_EQ(right->columnWidth(1), 140);
    // A right-click on a right-split heading makes split 1 current. Its popup is hidden so that it
    // does not affect later events.
    Press(right->horizontalHeader()->viewport(), HeadingOf(right, 1), Qt::RightButton);
    EXPECT_EQ(grid->Grid()->Split(), 1);
    grid->ActiveBar("popGrid")->hide();

    // The browse type is unchanged and a view is bound, so Browse keeps the same view object. That
    // view must still lay the columns out again, with Species back at column 1 and key 7's value
    // at column 3.
    def->SetUserMatchType(species, MatchType::Output);
    const auto view = grid->DataBrowse();
    Browse(0);
    EXPECT_EQ(grid->DataBrowse(), view);
    EXPECT_EQ(captions(), (QStringList{"*", "Species", "IndexCounter1", "SepalLength", "SepalWidth", "PetalLength",
                                       "PetalWidth"}));
    EXPECT_FALSE(left->isColumnHidden(1));
    EXPECT_TRUE(right->isColumnHidden(1));
    EXPECT_EQ(Model()->Text(seven, 3), "N/A");
}

TEST_F(BrowseFixture, TestRowsLayoutClassNamesAndRedRows) {
    // Row 102 gets a predicted class of -1, which must show as "N/A". Row 103 gets an Actual of -1
    // and a Predicted that differs from it.
    Exec("UPDATE Test SET Predicted = -1 WHERE MainPrimaryKey = 102;");
    Exec("UPDATE Test SET Actual = -1, Predicted = 2 WHERE MainPrimaryKey = 103;");
    Browse(1);
    const auto& cols = Model()->Columns();
    EXPECT_EQ(cols[1].caption, "Species");
    EXPECT_EQ(cols[2].caption, "Predicted");
    // In the test view columns 0-3 (mark, Species, Predicted, key) come first, so the right split
    // starts at column 4.
    EXPECT_EQ(grid->Grid()->LeftCol(1), 4);
    const auto keys = GridKeys();
    const auto wrong = Keys("Actual>0 AND Predicted<>Actual");
    // The class names from a direct join, used to check that Species in column 1 shows each row's
    // stored name.
    auto names = project->OpenProject(false)->OpenRecordset(
        "SELECT Test.MainPrimaryKey, LinkDataSource.Species FROM Test INNER JOIN LinkDataSource ON "
        "Test.MainPrimaryKey = LinkDataSource.IndexCounter1 WHERE MainPrimaryKey >= 101;",
        dao::RecordsetType::Snapshot);
    std::map<long, QString> species;
    for (; !names->Eof(); names->MoveNext()) species[names->Fields(0).AsLong()] = QString::fromStdString(names->Fields(1).AsString());
    for (int r = 0; r < int(keys.size()); ++r) {
        const long k = keys[size_t(r)];
        const bool red = std::find(wrong.begin(), wrong.end(), k) != wrong.end();
        // The row style is set only for misclassified rows. Row 103 differs but has Actual -1, so
        // it is outside wrong and must not be red.
        const QVariant style = Model()->data(Model()->index(r, 1), CBrowseModel::RowStyleRole);
        EXPECT_EQ(style.isValid(), red) << k;
        if (k == 102) {
            EXPECT_EQ(Model()->Text(r, 2), "N/A");
        }
        if (k == 103) {
            EXPECT_EQ(Model()->Text(r, 1), "N/A");
            EXPECT_FALSE(style.isValid());
        }
        if (k != 103) {
            EXPECT_EQ(Model()->Text(r, 1), species[k]) << k;
        }
    }
    // Columns 0-3 keep their width, the first data column included.
    QTableView* right = grid->Grid()->SplitView(1);
    // In the test view column 3 is fixed as well: a request for w3 + 40 is undone.
    const int w3 = right->columnWidth(3);
    right->horizontalHeader()->resizeSection(3, w3 + 40);
    EXPECT_EQ(right->columnWidth(3), w3);
}

TEST_F(BrowseFixture, LongClassNamesAreCutToTheWidth) {
    // Gives one stored class name a length of 47 characters.
    Exec("UPDATE DValues_5 SET DValues = 'virginica-with-a-name-far-too-long-for-a-column' WHERE ValueNum = 3;");
    Browse(1);
    const auto& items = Model()->Columns()[1].valueItems;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].display, "N/A");
    EXPECT_EQ(items[1].display, "N/A");
    // The shown name must be a prefix of the stored one, with fewer than 50 characters and at most
    // 100 pixels wide in the grid's font.
    const QString cut = items[4].display;
    EXPECT_TRUE(QString("virginica-with-a-name-far-too-long-for-a-column").startsWith(cut));
    EXPECT_LT(cut.size(), 50);
    EXPECT_LE(QFontMetrics(grid->Grid()->font()).horizontalAdvance(cut), 100);
}

TEST_F(BrowseFixture, DoubleClickAndSpaceToggleTheMark) {
    // Key 2 gets a Null mark, the case the double-click must treat as unmarked.
    Exec("UPDATE Test SET Mark = Null WHERE MainPrimaryKey = 2;");
    Browse(0);
    const auto keys = GridKeys();
    const int row2 = int(std::find(keys.begin(), keys.end(), 2) - keys.begin());
    const int row3 = int(std::find(keys.begin(), keys.end(), 3) - keys.begin());
    QTableView* right = grid->Grid()->SplitView(1);
    grid->show();
    QApplication::processEvents();

    // Other keys move no row: the grid is searched with its Find dialog, not
    // row by row through the whole table at each key.
    grid->Grid()->SetRow(row2);
    grid->Grid()->SetCol(4);
    // Typing "4" on column 4 of the right split, and "v" on column 1 of the left split, must both
    // leave the row where it was.
    QKeyEvent four(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
    QApplication::sendEvent(right, &four);
    EXPECT_EQ(grid->Grid()->Row(), row2);
    grid->Grid()->SetCol(1);
    QKeyEvent v(QEvent::KeyPress, Qt::Key_V, Qt::NoModifier, QStringLiteral("v"));
    QApplication::sendEvent(grid->Grid()->SplitView(0), &v);
    EXPECT_EQ(grid->Grid()->Row(), row2);

    // Double-clicking key 2's mark cell writes -1, which adds key 2 to the marked set and gives
    // its row a picture.
    Press(right->viewport(), CellOf(right, row2, 4), Qt::LeftButton, QEvent::MouseButtonDblClick);
    EXPECT_EQ(Keys("Mark=-1"), (std::vector<long>{2, 3, 5, 101, 120, 150}));  // Null becomes marked
    EXPECT_TRUE(Model()->data(Model()->index(row2, 0), Qt::DecorationRole).isValid());

    grid->Grid()->SetRow(row3);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // Space on key 3 clears its mark from -1 to 0.
    QApplication::sendEvent(right, &space);
    EXPECT_EQ(Keys("Mark=-1"), (std::vector<long>{2, 5, 101, 120, 150}));  // -1 becomes 0

    // After a press on the headings neither changes a mark, until a press below them.
    Press(right->horizontalHeader()->viewport(), HeadingOf(right, 4), Qt::LeftButton);
    QApplication::sendEvent(right, &space);
    Press(right->viewport(), CellOf(right, row3, 4), Qt::LeftButton, QEvent::MouseButtonDblClick);
    EXPECT_EQ(Keys("Mark=-1"), (std::vector<long>{2, 5, 101, 120, 150}));
    Press(right->viewport(), CellOf(right, row3, 4), Qt::LeftButton);
    QApplication::sendEvent(right, &space);
    EXPECT_EQ(Keys("Mark=-1"), (std::vector<long>{2, 3, 5, 101, 120, 150}));  // 0 becomes -1

    // A source without the mark of Test: the toggle writes nothing, not even the first column.
    grid->SetRecordSource("SELECT Test.MainPrimaryKey, Test.Actual FROM Test");
    ASSERT_TRUE(grid->RecordSet()->Updatable());
    grid->Grid()->SetRow(0);
    // Space is sent to whichever split shows column 1.
    QApplication::sendEvent(right->isColumnHidden(1) ? grid->Grid()->SplitView(0) : right, &space);
    EXPECT_EQ(Keys(""), Range150());
    EXPECT_EQ(Keys("Mark=-1"), (std::vector<long>{2, 3, 5, 101, 120, 150}));
    // Puts the browse SQL back as the record source.
    Show();

    // A read-only record set leaves the marks alone, silently.
    grid->SetReadOnly(true);
    grid->Refresh();
    grid->Grid()->SetRow(row2);
    QApplication::sendEvent(right, &space);
    EXPECT_EQ(Keys("Mark=-1"), (std::vector<long>{2, 3, 5, 101, 120, 150}));
    EXPECT_TRUE(dialogs.Messages().empty());
}

// The model is searched as any of Qt's models: exact or by start, letter case
// ignored unless asked, from a start row and wrapping round.
TEST_F(BrowseFixture, TheModelMatchesAsQtModelsDo) {
    Browse(0);
    const int species = ColumnOf(QStringLiteral("Species")), key = ColumnOf(QStringLiteral("IndexCounter1"));
    ASSERT_GE(species, 0);
    std::vector<int> virginica;
    for (int r = 0; r < Model()->Count(); ++r)
        if (Model()->Text(r, species) == QLatin1String("virginica")) virginica.push_back(r);
    // The sample holds 50 virginica rows, and their grid rows are kept in grid order.
    ASSERT_EQ(virginica.size(), 50u);
    const auto rows = [](const QModelIndexList& hits) {
        std::vector<int> r;
        for (const QModelIndex& i : hits) r.push_back(i.row());
        return r;
    };
    const QModelIndex top = Model()->index(0, species);
    // A hit count of -1 returns every hit.
    EXPECT_EQ(rows(Model()->match(top, Qt::DisplayRole, QStringLiteral("virginica"), -1, Qt::MatchExactly)), virginica);
    // Uppercase "VIRG" matches as a prefix because case is ignored, and the count of 2 stops the
    // search after the first two rows. With MatchCaseSensitive the same prefix finds nothing.
    EXPECT_EQ(rows(Model()->match(top, Qt::DisplayRole, QStringLiteral("VIRG"), 2, Qt::MatchStartsWith)),
              (std::vector<int>{virginica[0], virginica[1]}));
    EXPECT_TRUE(Model()
                    ->match(top, Qt::DisplayRole, QStringLiteral("VIRG"), 1,
                            Qt::MatchStartsWith | Qt::MatchCaseSensitive)
                    .isEmpty());
    const QModelIndex last = Model()->index(virginica.back(), species);
    // The search starts at the last virginica row, so with MatchWrap the second hit is the first
    // virginica row.
    EXPECT_EQ(rows(Model()->match(last, Qt::DisplayRole, QStringLiteral("virginica"), 2,
                                  Qt::MatchExactly | Qt::MatchWrap)),
              (std::vector<int>{virginica.back(), virginica[0]}));
    const auto keys = GridKeys();
    const int row42 = int(std::find(keys.begin(), keys.end(), 42) - keys.begin());
    // An integer 42 matches the key column's displayed value in the row of key 42.
    EXPECT_EQ(rows(Model()->match(Model()->index(0, key), Qt::DisplayRole, 42, 1, Qt::MatchExactly)),
              std::vector<int>{row42});
}

TEST_F(BrowseFixture, RightClicksShowTheirMenus) {
    Browse(1);
    grid->show();
    QApplication::processEvents();
    QTableView* left = grid->Grid()->SplitView(0);
    QTableView* right = grid->Grid()->SplitView(1);
    grid->Grid()->SetRow(0);
    const auto shown = [] {
        QWidget* menu = QApplication::activePopupWidget();
        return menu ? menu->objectName() : QString();
    };

    // A right-click on heading 5 opens popGrid and makes column 5 the current column.
    Press(right->horizontalHeader()->viewport(), HeadingOf(right, 5), Qt::RightButton);
    EXPECT_EQ(shown(), "popGrid");
    EXPECT_EQ(grid->Grid()->Col(), 5);
    grid->ActiveBar("popGrid")->hide();

    // A band the bar does not hold shows nothing; an empty name means popGrid.
    grid->ShowPopup("popNone");
    EXPECT_EQ(shown(), "");
    grid->ShowPopup("popCopy");
    grid->ActiveBar("popCopy")->hide();
    grid->ShowPopup("");
    EXPECT_EQ(shown(), "popGrid");
    grid->ActiveBar("popGrid")->hide();
    // Past the last column: no menu.
    Press(right->horizontalHeader()->viewport(), QPoint(right->horizontalHeader()->length() + 50, 5), Qt::RightButton);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(grid->Grid()->Col(), 5);

    // A right-click on a left-split cell opens popCopy. It first moves the cursor to that row,
    // column and split.
    Press(left->viewport(), CellOf(left, 3, 1), Qt::RightButton);
    EXPECT_EQ(shown(), "popCopy");
    EXPECT_EQ(grid->Grid()->Row(), 3);
    EXPECT_EQ(grid->Grid()->Col(), 1);
    EXPECT_EQ(grid->Grid()->Split(), 0);
    grid->ActiveBar("popCopy")->hide();
    EXPECT_FALSE(grid->ActiveBar("popCopy")->actions().at(2)->isEnabled());  // live prediction off at start
    // SetSpecialSelectEnable turns on the option that is off at start.
    grid->SetSpecialSelectEnable(true);
    EXPECT_TRUE(grid->SpecialSelectEnable());
}

// With TESSARY_SCREENSHOTS set ("1" for build/screenshots, or a folder), the
// two views over the sample are written as PNG files for a person to look at.
TEST_F(BrowseFixture, Screenshots) {
    QString out = qEnvironmentVariable("TESSARY_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "TESSARY_SCREENSHOTS not set";
    // The value "1" puts the images in a screenshots folder under TESSARY_BINARY_DIR.
    if (out == "1") out = qEnvironmentVariable("TESSARY_BINARY_DIR") + "/screenshots";
    ASSERT_TRUE(QDir().mkpath(out));
    grid->resize(1000, 420);
    grid->show();
    Browse(0);
    grid->Grid()->SetRow(2);
    grid->Grid()->SetCol(4);
    QApplication::processEvents();
    const QImage all = grid->grab().toImage();
    // The grab has the widget's size in device pixels, which shows that the whole widget was
    // captured.
    ASSERT_EQ(all.size(), grid->size() * grid->devicePixelRatio());
    EXPECT_TRUE(all.save(out + "/grid_all_rows.png"));
    Browse(1);
    // Same sort handler as in the sorting test, so that SortDESC reorders the test rows before the
    // second image.
    QObject::connect(grid.get(), &base::IGridPanel::AddSort, [this](const QString& field, bool desc) {
        sql->AddSort(field.toStdString(), desc);
        grid->SetRecordSource(QString::fromStdString(sql->GetSql()));
    });
    grid->Grid()->SetRow(0);
    grid->Grid()->SetCol(2);
    grid->SortDESC();
    QApplication::processEvents();
    EXPECT_TRUE(grid->grab().toImage().save(out + "/grid_test_rows.png"));
}
