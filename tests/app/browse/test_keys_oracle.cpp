// Rows found again by a table's key, tested differentially through the
// program's own layers: a project made over a table drawn from every key
// SQLite allows (refused where the table's key cannot name its rows), then the
// data grid's model pages before and after the background count, sorted or
// not; marks set on rows and read back; and the classification run over a
// range of test rows; Python's sqlite3 changing the table in between, its own
// SELECT the oracle (see keys/Walk.h). keys/CaseRunner.h says how to run
// other seeds.
#include "CBrowseGrid.h"
#include "CBrowseModel.h"
#include "CDataDef.h"
#include "CKeyField.h"
#include "CProject.h"
#include "CSqlMachine.h"
#include "CTRX.h"
#include "CTreeError.h"
#include "MBrowseViews.h"
#include "MdbUtils.h"
#include "ProjectTestSupport.h"
#include "RecordingHandler.h"
#include "AppServicesTesting.h"
#include "UGrid.h"

#include "keys/CaseRunner.h"
#include "keys/Draw.h"
#include "keys/Session.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

#include <set>

using namespace keys;

namespace {

const std::vector<Path> kPaths = {Path::Grid, Path::Marks, Path::Classify};

OtherProgram& Other() {
    static OtherProgram other;
    return other;
}

// What the project's table step must do with the case's table: the error
// numbers it may refuse it with (empty: it must take it). A project needs one
// key field (the last of a composite key) whose values each name one row, as
// the program compares them, and that it can find rows by.
std::set<long> Refusals(Session& s) {
    const KeyCase& c = s.c;
    if (c.kind == Kind::NoKey || c.kind == Kind::UniqueOnly) return {5};
    const std::string key = c.KeyFields().back();
    const std::string type = c.ProjectKeyType();
    const auto facts = s.Other().Rows(
        s.data, "SELECT count(*) - count(" + key + "), total(typeof(" + key + ") = 'text'), total(typeof(" + key +
                    ") IN ('integer', 'real')), total(typeof(" + key + ") = 'blob'), max(CASE WHEN typeof(" + key +
                    ") = 'text' THEN length(" + key + ") END), total(typeof(" + key + ") = 'text') - count(DISTINCT CASE WHEN typeof(" +
                    key + ") = 'text' THEN " + key + " END COLLATE NOCASE), total(typeof(" + key + ") IN ('integer', 'real') AND abs(" +
                    key + ") > 9007199254740992), total(typeof(" + key + ") IN ('integer', 'real')) - count(DISTINCT CASE WHEN typeof(" +
                    key + ") IN ('integer', 'real') THEN " + key + " END) FROM T")[0];
    const auto n = [&](int i) { return facts[size_t(i)] == "NULL" ? 0.0 : std::atof(facts[size_t(i)].c_str()); };
    std::set<long> refusals;
    std::string upper;
    for (char ch : type) upper += char(std::toupper(static_cast<unsigned char>(ch)));
    if (upper.find("BLOB") != std::string::npos) return {13};
    if (n(0) > 0) refusals.insert(94);
    if (n(3) > 0) refusals.insert(13);
    if (TextType(type)) {
        if (n(2) > 0) refusals.insert(13);
        if (n(4) > 255) refusals.insert(3163);
        if (n(5) > 0) refusals.insert(3022);
    } else {
        if (n(1) > 0) refusals.insert(13);
        if (n(6) > 0) refusals.insert(6);
        if (n(7) > 0) refusals.insert(3022);  // the last of several key fields repeats
    }
    return refusals;
}

// The project made over the data file as the table and statistics steps make it;
// the number it was refused with (0: made; kNoFurther: made, but with no
// output field to browse or classify by).
constexpr long kNoFurther = -4;

long MakeProject(Session& s, CProject& project, CDataDef& def, std::string& why) {
    try {
        {
            // The table step checks the key where the table is chosen.
            DatabasePtr source = dao::DBEngine::OpenDatabase(s.data, false, true);
            dao::TableDef table = source->TableDefs()["T"];
            CKeyField::OfTable(table).Refuse(*source, true);
            source->Close();
        }
        if (!project.Create(s.project)) return -1;
        if (!project.AttachDataSource(s.data, "T")) return -2;
        def.Initialize(project.OpenProject(false), "LinkDataSource");
        CKeyField::OfProject(project, def).Refuse(*project.OpenProject(false), false);
        def.CollectStats(project.OpenProject(false));
        if (!def.InitDone()) return -3;
        MdbUtils::CreateTestTable(project, def, true);
        bool output = false;
        for (int16_t i = 0; i < def.FieldCount(); ++i) {
            const std::string name = def.FieldName(i);
            if (def.UserMatchType(i) == MatchType::Unusable) continue;
            def.SetUserMatchType(i, name == "Cls" ? MatchType::Output : name == "N" ? MatchType::Numeric : MatchType::NotUsed);
            output = output || name == "Cls";
        }
        def.Save(project.OpenProject(false));
        // Without an output field (no rows to take one from) a person gets no further.
        if (!output) return kNoFurther;
    } catch (const app::RuntimeError& e) {
        why = e.what();
        return e.Number();
    } catch (const dao::DaoError& e) {
        why = e.what();
        return e.Number();
    }
    return 0;
}

// The grid over the project, shown, its view sorted as the case sorts.
struct Grid {
    std::shared_ptr<CSqlMachine> sql = std::make_shared<CSqlMachine>();
    std::unique_ptr<UGrid> grid = std::make_unique<UGrid>();
    int rid = -1, tag = -1;

    Grid(const KeyCase& c, const std::shared_ptr<CDataDef>& def, const std::shared_ptr<CProject>& project) {
        sql->Initialize(def, project);
        sql->SetBrowseType(0);
        const auto terms = c.OrderTerms();
        for (auto t = terms.rbegin(); t != terms.rend(); ++t) sql->AddSort(t->column, t->desc);
        grid->resize(900, 500);
        grid->SetDatabaseName(QString::fromStdString(project->FileName()));
        grid->show();
        Show(def, project);
    }
    void Show(const std::shared_ptr<CDataDef>& def, const std::shared_ptr<CProject>& project) {
        grid->SetRecordSource(QString::fromStdString(sql->GetSql()));
        if (!grid->DataBrowse()) grid->SetDataBrowse(MBrowseViews::NewBrowseView(0, def, project));
        const auto& cols = Model()->Columns();
        for (int i = 0; i < int(cols.size()); ++i) {
            if (cols[size_t(i)].dataField == "Rid") rid = i;
            if (cols[size_t(i)].dataField == "Tag") tag = i;
        }
    }
    CBrowseModel* Model() const { return grid->Grid()->Model(); }
    // Row r's Rid (0: empty) and tag, as the model gives them.
    long Rid(int r) const {
        const QVariant v = Model()->Value(r, rid);
        return v.isValid() ? long(v.toDouble()) : 0;
    }
    std::string Tag(int r) const { return Model()->Value(r, tag).toString().toStdString(); }
    void Toggle(int r) {
        grid->Grid()->SetRow(r);
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(grid->Grid()->SplitView(1), &space);
        QApplication::processEvents();
    }
};

// A key literal as the project compares keys: text by NOCASE (no two keys of
// a project's table compare as one).
std::string Folded(std::string literal) {
    if (!literal.empty() && literal[0] == '\'')
        for (char& ch : literal) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return literal;
}

// Marks of the project's Test table by key.
std::map<std::string, std::string> Marks(Session& s) {
    std::map<std::string, std::string> marks;
    for (const auto& row : s.Other().Rows(s.project, "SELECT MainPrimaryKey, Mark FROM Test")) marks[Folded(row[0])] = row[1];
    return marks;
}

bool Marked(const std::string& mark) { return mark != "NULL" && mark != "0"; }

// The grid's model read in its states: pages read in any order before and
// after the background count, marks, pages let go; another program's changes
// in between; then every row read again.
void GridPath(Session& s, Grid& g, PlacedRows& placed, bool marks) {
    Draw r(s.c.pathSeed);
    CBrowseModel* model = g.Model();
    if (g.rid < 0 || g.tag < 0) return placed.Fail("grid: the view shows no Rid or Tag column");
    const int steps = 4 + r.Below(6);
    for (int step = 0; step < steps; ++step) {
        s.Changes(step, nullptr, 0, [] {}, &placed);
        const int rows = model->rowCount();
        switch (r.Below(marks ? 6 : 5)) {
        case 0:
        case 1: {
            const int first = r.Below(rows / CBrowseModel::PageRows + 1) * CBrowseModel::PageRows;
            for (int row = first; row < std::min(rows, first + CBrowseModel::PageRows); ++row)
                placed.Shown(row, g.Rid(row), g.Tag(row), false);
            break;
        }
        case 2: model->Count(); break;
        case 3: model->InvalidateAll(); break;
        default: {
            if (rows == 0) break;
            // A row marked with Space: its key's mark in Test flips, and no other.
            const int row = r.Below(rows);
            const long rid = g.Rid(row);
            const TableNow now = s.Now();
            const auto before = Marks(s);
            g.Toggle(row);
            const auto after = Marks(s);
            if (!marks || rid == 0 || !now.rows.count(rid)) break;
            const std::string key = Folded(now.rows.at(rid).key.back());
            for (const auto& [k, mark] : after) {
                const auto was = before.find(k);
                const bool changed = was == before.end() || Marked(was->second) != Marked(mark);
                if (k == key && !changed) placed.Fail("mark: Space on place " + std::to_string(row) + " (Rid " + std::to_string(rid) + ") did not mark its key " + key);
                if (k != key && changed) placed.Fail("mark: Space on place " + std::to_string(row) + " (Rid " + std::to_string(rid) + ") marked key " + k);
            }
        }
        }
    }
    model->InvalidateAll();
    const long count = model->Count();
    for (int row = 0; row < count; ++row) placed.Shown(row, g.Rid(row), g.Tag(row), true);
}

// The marked rows read back: a view of the marked rows, shown anew, holds
// exactly the rows whose key is marked in Test, each once.
void MarkedView(Session& s, Grid& g, const std::shared_ptr<CDataDef>& def, const std::shared_ptr<CProject>& project,
                PlacedRows& placed) {
    g.sql->SetMarkView(1);
    g.Show(def, project);
    const TableNow now = s.Now();
    const auto marks = Marks(s);
    std::set<long> expected, shown;
    for (const auto& [rid, row] : now.rows) {
        const auto m = marks.find(Folded(row.key.back()));
        if (m != marks.end() && Marked(m->second)) expected.insert(rid);
    }
    const long count = g.Model()->Count();
    for (int row = 0; row < count; ++row) {
        const long rid = g.Rid(row);
        if (!shown.insert(rid).second) placed.Fail("marked view: Rid " + std::to_string(rid) + " shown twice");
        if (!expected.count(rid)) placed.Fail("marked view: Rid " + std::to_string(rid) + " shown, not marked");
    }
    for (long rid : expected)
        if (!shown.count(rid)) placed.Fail("marked view: Rid " + std::to_string(rid) + " marked, not shown");
}

// The classification run over test rows lo..hi (by place in the key's order):
// every row there throughout is classified, none outside the keys of the range.
std::vector<std::string> ClassifyPath(Session& s, CProject& project, const std::shared_ptr<CDataDef>& def) {
    const KeyCase& c = s.c;
    std::vector<std::string> out;
    const std::string key = c.KeyFields().back();
    const std::string collation = TextType(c.ProjectKeyType()) ? "NOCASE" : "BINARY";
    const auto ordered = s.Other().Rows(s.data, "SELECT Rid, " + key + " FROM T ORDER BY " + key + " COLLATE " + collation);
    if (ordered.size() < 4) return out;  // too few rows for a tree
    Draw r(c.pathSeed);
    CTRX trx;
    if (!trx.Initialize(def, &project) || !trx.LoadData(1, int32_t(ordered.size() / 2)) || !trx.BuildTree()) return out;
    const int lo = 1 + r.Below(int(ordered.size()));
    const int hi = lo + r.Below(int(ordered.size()) - lo + 1);
    if (s.Other().Run(s.project, "UPDATE Test SET Predicted = -1, Actual = -1") != "ok") return {"setup: Test not reset"};
    int step = 0;
    trx.OnProgress = [&](int16_t) { s.Changes(step++, nullptr, 0, [] {}); };
    try {
        trx.Classify(lo, hi);
    } catch (const CTreeError& e) {
        if (!(e.Number() == treeerr::kTestRowMissing && s.dataChanged))
            out.push_back("refused: the run ended with " + std::to_string(e.Number()) + " " + e.what());
        return out;
    }
    const TableNow end = s.Now();
    std::set<std::string> classified;
    for (const auto& row : s.Other().Rows(s.project, "SELECT MainPrimaryKey FROM Test WHERE Actual <> -1 OR Predicted <> -1"))
        classified.insert(Folded(row[0]));
    for (int p = lo; p <= hi; ++p) {
        const long rid = std::atol(ordered[size_t(p - 1)][0].c_str());
        const std::string& k = ordered[size_t(p - 1)][1];
        if (end.rows.count(rid) && !classified.count(Folded(k)))
            out.push_back("missing: test row " + std::to_string(p) + " of " + std::to_string(lo) + ".." + std::to_string(hi) +
                          " (key " + k + ") was not classified");
    }
    const std::string first = ordered[size_t(lo - 1)][1], last = ordered[size_t(hi - 1)][1];
    for (const auto& row : s.Other().Rows(s.project, "SELECT MainPrimaryKey FROM Test WHERE (Actual <> -1 OR Predicted <> -1) AND (MainPrimaryKey < " +
                                                         first + " COLLATE " + collation + " OR MainPrimaryKey > " + last +
                                                         " COLLATE " + collation + ")"))
        out.push_back("outside: the row of key " + row[0] + " was classified, outside the keys " + first + " .. " + last);
    if (out.size() > 12) out.resize(12);
    return out;
}

// The case on a project over its table; the violations.
std::vector<std::string> OnProject(Session& s) {
    const KeyCase& c = s.c;
    const std::string made = s.Make();
    if (made != "ok") return {"setup: the data file was not made: " + made};
    auto project = std::make_shared<CProject>();
    auto def = std::make_shared<CDataDef>();
    const std::set<long> refusals = Refusals(s);
    std::string why;
    const long refused = MakeProject(s, *project, *def, why);
    if (refused == kNoFurther) {
        project->CloseProject();
        return {};
    }
    if (refused < 0) return {"setup: the project was not made (" + std::to_string(refused) + ")"};
    std::vector<std::string> out;
    if (refused || !refusals.empty()) {
        std::string allowed;
        for (long n : refusals) allowed += (allowed.empty() ? "" : " or ") + std::to_string(n);
        if (!refused)
            out.push_back("taken: the project took a table of kind " + std::string(KindName(c.kind)) + " it must refuse with " + allowed);
        else if (!refusals.count(refused))
            out.push_back("refused: the project refused the table with " + std::to_string(refused) +
                          (allowed.empty() ? ", which it must take" : ", not " + allowed) + " (" + why.substr(0, 120) + ")");
    } else if (c.path == Path::Classify) {
        out = ClassifyPath(s, *project, def);
    } else {
        PlacedRows placed(s.Now());
        {
            Grid g(c, def, project);
            GridPath(s, g, placed, c.path == Path::Marks);
            if (c.path == Path::Marks) MarkedView(s, g, def, project, placed);
        }
        out = placed.End(s.Now());
    }
    project->CloseProject();
    return out;
}

std::vector<std::string> RunApp(const KeyCase& c) {
    testsupport::App();
    ui::ScopedRecorder dialogs;
    app::ScopedFakeShell shell;
    testsupport::TempDir dir;
    Session s(Other(), c, dir.File("data.db"), dir.File("project.txp"));
    std::vector<std::string> out = OnProject(s);
    // A refusal comes as an error; any box shown on the way is a fault of its own.
    for (const auto& m : dialogs.Messages())
        out.push_back("box: " + m.title.toStdString() + ": " + m.text.toStdString().substr(0, 160));
    return out;
}

// Faults found and not fixed yet: drawn cases that meet them are left out of
// the test command (KEYS_KNOWN=1 runs them), numbered cases of them skipped.
const std::vector<Known> kKnown = {};

const CaseRunner& Runner() {
    static const CaseRunner runner(kPaths, RunApp, kKnown);
    return runner;
}

// The test command's cases, in shards that run side by side.
constexpr int kShards = 8;
constexpr int kCasesPerShard = 50;

class AppKeys : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!OtherProgram::Available()) GTEST_SKIP() << "python3 is not installed";
    }
};

TEST_P(AppKeys, DrawnCases) { Runner().Drawn(CaseRunner::Seed(), GetParam() * kCasesPerShard, kCasesPerShard); }

INSTANTIATE_TEST_SUITE_P(Shards, AppKeys, ::testing::Range(0, kShards));

// Numbered cases: each the smallest case of a fault the drawn cases found,
// made smaller while it failed the same way (see the database layer's test).
const char* const kNumbered[] = {
    // 1. INTEGER PRIMARY KEY DESC: after a refill the grid shows its rows empty.
    "kind=rowid_desc key=INTEGER sort=INT rows=2 ds=9cd094b5 flags=- path=grid order=0 block=5 variant=8 ps=22533413 "
    "changes=refill:485f0f72@0",
    // 2. ... a row rewritten by INSERT OR REPLACE is gone, and Space on its place marks nothing.
    "kind=rowid_desc key=INTEGER sort=INT rows=6 ds=dfdd1781 flags=- path=marks order=2 block=6 variant=10 ps=29802cdd "
    "changes=replace:437a7179@1",
    // 3. A composite key (its last field naming every row) is refused at the table step.
    "kind=composite key=INT key2=INT sort=INT rows=0 ds=fd1dc67b flags=- path=grid order=2 block=5 variant=20 "
    "ps=19b7caee changes=-",
    // 4. ... and so the classification run has no project.
    "kind=composite key=INT key2=INT sort=INT rows=0 ds=9e3e37be flags=- path=classify order=3 block=1 variant=14 "
    "ps=6a1245a7 changes=-",
    // 5. A row whose first key field is Null; a refill: the grid refused with 3197, its rows blank.
    "kind=composite key=INT key2=INT sort=INT rows=6 ds=822f53c6 flags=nulls,fit path=marks order=2 block=6 variant=31 "
    "ps=744d2528 changes=refill:84b5f96a@0",
};

class AppKeysNumbered : public AppKeys {};

TEST_P(AppKeysNumbered, Case) { Runner().Fixed(kNumbered[GetParam()]); }

INSTANTIATE_TEST_SUITE_P(Numbered, AppKeysNumbered, ::testing::Range(0, int(std::size(kNumbered))),
                         [](const auto& info) { return "Case" + std::to_string(info.param + 1); });

TEST(AppKeysEnvironment, Environment) {
    if (!OtherProgram::Available()) GTEST_SKIP() << "python3 is not installed";
    if (!Runner().FromEnvironment()) GTEST_SKIP() << "KEYS_CASE or KEYS_SEED not set";
}

}  // namespace
