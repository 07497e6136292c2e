// A view's rows are found again by the table's own key, whatever key that is
// (the rowid itself, an INT or TEXT key beside the rowid, a table without a
// rowid) and whatever the stock sqlite3 shell does to the linked file once the
// first page is read: deletes rows read, inserts rows before the position,
// rewrites rows with INSERT OR REPLACE, or drops the table and fills it again
// in another order. With the background count taken before the change and
// after it, sorted and not: no row shown twice, none that still exists left
// out, each with its values as they are now, found by Find, and marked with
// Space.
#include "CDataControl.h"
#include "GridOverProject.h"
#include "ProjectTestSupport.h"
#include "StockShell.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace {

enum class Key { Rowid, Int, Text, WithoutRowid };
enum class Change { Delete, Insert, Replace, Rebuild, RefillTest };

struct Case {
    Key key;
    Change change;
    bool countFirst;  // the background count taken before the change
    bool sorted;      // the view sorted on a number column with ties
};

constexpr int kRows = 1000;

class TableKeys : public GridOverProject, public ::testing::WithParamInterface<Case> {
protected:

    bool TextKey() const { return GetParam().key == Key::Text; }

    // The key of row i (1-based) as the table holds it, and as Jet SQL writes it.
    std::string KeyOf(int i) const {
        if (!TextKey()) return std::to_string(i * 10);
        char b[16];
        std::snprintf(b, sizeof b, "k%05d", i * 10);
        return b;
    }
    std::string Literal(const std::string& k) const { return TextKey() ? "'" + k + "'" : k; }

    std::string Create(const std::string& table) const {
        const Key k = GetParam().key;
        const std::string type = k == Key::Int ? "INT" : k == Key::Text ? "TEXT" : "INTEGER";
        return "CREATE TABLE " + table + " (Id " + type + " PRIMARY KEY, A DOUBLE, T VARCHAR(20), Cls VARCHAR(10))" +
               (k == Key::WithoutRowid ? " WITHOUT ROWID" : "");
    }

    void SetUp() override {
        testsupport::App();
        if (testsupport::StockShell::Path().empty()) GTEST_SKIP() << "the stock sqlite3 shell is not installed";
        dataPath = dir.filePath("rows.db").toStdString();
        std::string fill = Create("Rows") + "; BEGIN;";
        for (int i = 1; i <= kRows; ++i)
            fill += "INSERT INTO Rows VALUES (" + Literal(KeyOf(i)) + ", " + std::to_string(i % 17) + ", 'was " +
                    std::to_string(i) + "', '" + (i % 2 ? "odd" : "even") + "');";
        ASSERT_EQ(testsupport::StockShell::Run(dataPath, fill + "COMMIT;"), "");
        MakeProject("Rows", "Cls");
        MdbUtils::AddMissingTestRows(*project, *def);
        Exec("UPDATE Test SET Mark = 0;");
        OpenGrid();
        if (GetParam().sorted) sql->AddSort("A", false);
        Show();
    }

    // Grid rows first..last as key -> T ("" keys: empty rows), read through the model.
    std::vector<std::pair<std::string, std::string>> Rows(int first, int last) const {
        std::vector<std::pair<std::string, std::string>> rows;
        const int id = Column("Id"), t = Column("T");
        for (int r = first; r <= last; ++r)
            rows.emplace_back(Model()->Value(r, id).toString().toStdString(), Model()->Value(r, t).toString().toStdString());
        return rows;
    }

    // The rows the file holds now, as key -> T.
    std::map<std::string, std::string> Now() const {
        std::map<std::string, std::string> now;
        const std::string out = testsupport::StockShell::Run(dataPath, "SELECT Id || '|' || T FROM Rows;");
        size_t from = 0;
        for (size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
            const std::string line = out.substr(from, nl - from);
            now[line.substr(0, line.find('|'))] = line.substr(line.find('|') + 1);
        }
        return now;
    }

    std::string Find(const std::string& criterion) {
        if (!grid->Data()->FindFirst(criterion)) return {};
        return grid->RecordSet()->Fields("Id").AsString();
    }

    // What the shell does to the file; the keys it rewrites.
    std::vector<std::string> ChangeFile(const std::vector<std::pair<std::string, std::string>>& firstPage) {
        std::string text;
        std::vector<std::string> rewritten;
        switch (GetParam().change) {
            case Change::Delete:
                for (int r = 10; r < 20; ++r) text += "DELETE FROM Rows WHERE Id = " + Literal(firstPage[size_t(r)].first) + ";";
                break;
            case Change::Insert:
                // Before the position read: between the first keys, or first in the sort.
                for (int i = 1; i <= 10; ++i) {
                    const std::string k = TextKey() ? KeyOf(i) + "5" : std::to_string(i * 10 + 5);
                    text += "INSERT INTO Rows VALUES (" + Literal(k) + ", -1, 'new', 'odd');";
                }
                break;
            case Change::Replace:
                for (int i : {5, 300, 301, 600, 999}) {
                    rewritten.push_back(KeyOf(i));
                    text += "INSERT OR REPLACE INTO Rows VALUES (" + Literal(KeyOf(i)) + ", " + std::to_string(i % 17) +
                            ", 'rewritten " + std::to_string(i) + "', '" + (i % 2 ? "odd" : "even") + "');";
                }
                break;
            case Change::RefillTest:
                break;
            case Change::Rebuild:
                text = "CREATE TABLE Copy AS SELECT * FROM Rows; DROP TABLE Rows; " + Create("Rows") +
                       "; INSERT INTO Rows SELECT * FROM Copy ORDER BY T DESC; DROP TABLE Copy;";
                for (int i : {5, 300, 777}) rewritten.push_back(KeyOf(i));
                break;
        }
        // It waits, as a program does, while the grid's count reads the file.
        if (GetParam().change == Change::RefillTest) {
            // The project's own table of test rows, emptied and filled again in another order.
            EXPECT_EQ(testsupport::StockShell::Run(
                          projectPath, "PRAGMA busy_timeout = 10000; BEGIN IMMEDIATE; CREATE TEMP TABLE Copy AS "
                                       "SELECT * FROM Test; DELETE FROM Test; INSERT INTO Test SELECT * FROM Copy "
                                       "ORDER BY MainPrimaryKey DESC; COMMIT;"),
                      "10000\n");
            return {KeyOf(5), KeyOf(300), KeyOf(777)};
        }
        EXPECT_EQ(testsupport::StockShell::Run(dataPath, "PRAGMA busy_timeout = 10000; BEGIN IMMEDIATE;" + text + "COMMIT;"),
                  "10000\n");
        return rewritten;
    }

    // Rows shown: none twice, every one that existed before and still does
    // among them, each with its value as it is now.
    // Rows before valuesFrom were read before the change.
    void ExpectEachOnce(const std::vector<std::pair<std::string, std::string>>& rows, const std::set<std::string>& before,
                        const std::map<std::string, std::string>& now, size_t valuesFrom, const char* what) {
        std::map<std::string, int> seen;
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto& [k, t] = rows[r];
            if (k.empty()) continue;
            ++seen[k];
            const auto it = now.find(k);
            if (r >= valuesFrom && it != now.end()) {
                EXPECT_EQ(t, it->second) << what << ": row " << k;
            }
        }
        int twice = 0, missing = 0;
        for (const auto& [k, n] : seen) twice += n > 1;
        for (const auto& [k, t] : now) missing += before.count(k) && !seen.count(k);
        EXPECT_EQ(twice, 0) << what << ": rows shown twice";
        EXPECT_EQ(missing, 0) << what << ": rows that exist, never shown";
    }
};

TEST_P(TableKeys, EveryRowShownOnceFoundAndMarkedAfterAnotherProgramsChange) {
    const Case c = GetParam();
    const auto first = Rows(0, CBrowseModel::PageRows - 1);
    std::set<std::string> before;
    for (int i = 1; i <= kRows; ++i) before.insert(KeyOf(i));
    if (c.countFirst) EXPECT_EQ(Model()->Count(), kRows);
    else ASSERT_FALSE(Model()->CountKnown()) << "the change is to come before the count";
    const std::vector<std::string> rewritten = ChangeFile(first);
    const std::map<std::string, std::string> now = Now();

    // Read on from the second page, then the count (if not taken yet).
    auto on = Rows(CBrowseModel::PageRows, std::min(kRows, Model()->rowCount()) - 1);
    const long count = Model()->Count();
    if (count > Model()->PageRows + long(on.size())) {
        const auto rest = Rows(CBrowseModel::PageRows + int(on.size()), int(count) - 1);
        on.insert(on.end(), rest.begin(), rest.end());
    }
    std::vector<std::pair<std::string, std::string>> read = first;
    read.insert(read.end(), on.begin(), on.end());
    ExpectEachOnce(read, before, now, first.size(), "read on");

    // The whole view read again.
    Model()->InvalidateAll();
    const auto all = Rows(0, int(Model()->Count()) - 1);
    ExpectEachOnce(all, before, now, 0, "read again");
    for (const std::string& k : rewritten) {
        EXPECT_EQ(Find("[Id] = " + Literal(k)), k);
        EXPECT_EQ(Find("[T] = '" + now.at(k) + "'"), k);
    }

    // A rewritten row (or any row that is left) marked with Space: the mark is stored.
    const std::string target = rewritten.empty() ? now.rbegin()->first : rewritten.back();
    int row = -1;
    for (int r = 0; r < int(all.size()); ++r)
        if (all[size_t(r)].first == target) row = r;
    ASSERT_GE(row, 0);
    grid->Grid()->SetRow(row);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(grid->Grid()->SplitView(1), &space);
    QApplication::processEvents();
    auto marked = project->OpenProject(false)->OpenRecordset(
        "SELECT Mark FROM Test WHERE MainPrimaryKey = " + Literal(target), dao::RecordsetType::Snapshot);
    ASSERT_FALSE(marked->Eof());
    EXPECT_NE(marked->Fields(0).AsLong(), 0) << "row " << target << " marked";
    EXPECT_TRUE(dialogs.Messages().empty()) << dialogs.Messages()[0].text.toStdString();
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (Key k : {Key::Rowid, Key::Int, Key::Text, Key::WithoutRowid})
        for (Change ch : {Change::Delete, Change::Insert, Change::Replace, Change::Rebuild, Change::RefillTest})
            for (bool countFirst : {true, false})
                for (bool sorted : {false, true}) cases.push_back({k, ch, countFirst, sorted});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    static const char* const keys[] = {"RowidKey", "IntKey", "TextKey", "WithoutRowid"};
    static const char* const changes[] = {"Delete", "Insert", "Replace", "Rebuild", "RefillTest"};
    return std::string(keys[int(c.key)]) + "_" + changes[int(c.change)] + (c.countFirst ? "_CountFirst" : "_CountAfter") +
           (c.sorted ? "_Sorted" : "");
}

INSTANTIATE_TEST_SUITE_P(Tables, TableKeys, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
