// Damaged stored trees, killed classifications and data that outgrew Test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <limits>

#include "CTRX.h"
#include "CTreeBlob.h"
#include "CTreeError.h"
#include "TreeFixture.h"
#include "LargestAllocation.h"

using treetest::Cell;
using treetest::Column;
using treetest::GeneratedProject;

namespace {

// Three columns in order: field 0 is numeric X, field 1 is text Colour and field 2 is the output
// Class. The damage cases below refer to fields by these positions.
const std::vector<Column> kColumns = {
    {"X", "REAL", MatchType::Numeric},
    {"Colour", "TEXT", MatchType::Text},
    {"Class", "TEXT", MatchType::Output},
};

// Builds n rows that are the same on every run. X is (i*37)%100 and the colour index is (i*7)%3.
// Class is A when X is below 40, otherwise B for red and C for the rest. For i = 2: X = 74, colour
// index 14 % 3 = 2 (blue), class C. The pattern gives the tree real splits on both inputs.
std::vector<std::vector<Cell>> Rows(int n) {
    const char* colours[] = {"red", "green", "blue"};
    std::vector<std::vector<Cell>> rows;
    for (int i = 0; i < n; ++i) {
        const double x = (i * 37) % 100;
        const int c = (i * 7) % 3;
        const char* cls = x < 40 ? "A" : (c == 0 ? "B" : "C");
        rows.push_back({Cell::D(x), Cell::T(colours[c]), Cell::T(cls)});
    }
    return rows;
}

// A project with a stored tree built on its first 300 rows.
struct TreeProject {
    // Trains on rows 1..300 with at least 2 items per node and saves the tree, leaving rows 301
    // onward for Classify. The tests can then replace the stored NodeData blob. Requiring more
    // than three nodes ensures there is at least one split below the root.
    explicit TreeProject(const char* tag, int rows = 600) : p(tag, kColumns, Rows(rows)) {
        EXPECT_TRUE(trx.Initialize(p.dataDef, &p.project));
        EXPECT_TRUE(trx.LoadData(1, 300));
        trx.SetMinItems(2);
        EXPECT_TRUE(trx.BuildTree());
        EXPECT_GT(trx.Nodes(), 3);
        trx.SaveTree(&p.project);
    }
    GeneratedProject p;
    CTRX trx;

    // Loading through `load` is refused as a damaged tree whose message holds `expected`.
    void ExpectRefused(const std::string& what, const std::function<void(CTRX&)>& load, const std::string& expected) {
        // Uses a fresh engine so that nothing from the fixture's trained tree can make the load
        // succeed.
        CTRX back;
        ASSERT_TRUE(back.Initialize(p.dataDef, &p.project));
        try {
            load(back);
            ADD_FAILURE() << what << ": the tree was loaded";
        } catch (const CTreeError& e) {
            // Only CTreeError is caught here. Any other exception type leaves the helper and fails
            // the test.
            EXPECT_EQ(e.Number(), 13) << what;
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << what << ": " << e.what();
        }
        // A refused load must leave no partial tree behind.
        EXPECT_FALSE(back.HasTree()) << what;
    }
};

// Runs work in a child process that is expected to die by SIGKILL.
template <class F>
void InKilledChild(F&& work) {
    // fork gives the work its own process, so a SIGKILL raised inside it ends only the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves with _exit, which skips the atexit handlers and stdio flushing inherited
    // from the parent. Status 3 marks an exception and 0 a finished run. The parent counts both as
    // failures because it requires death by signal.
    if (child == 0) {
        try {
            work();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// Counts the keys from..to whose second value is not -1. at() throws std::out_of_range if a key in
// the range has no Test row, which fails the test.
int Classified(const std::map<long, std::pair<int, int>>& test, long from, long to) {
    int n = 0;
    for (long k = from; k <= to; ++k)
        if (test.at(k).second != -1) ++n;
    return n;
}

}  // namespace

// Rewrites the little-endian node count at bytes 12..13 and the width at bytes 14..15 with large
// values while the blob stays short. The blob must be refused, and the largest allocation made
// while trying must stay under 1 MiB.
TEST(HostileTree, ShortBlobWithHugeCountsIsRefusedBeforeAllocating) {
    CTreeModel tree;
    for (const auto& [count, width] : {std::pair{32767, 32767}, std::pair{2, 32767}, std::pair{32767, 1}}) {
        std::string blob = CTreeBlob::Pack(tree);  // an empty model gives the bare header
        ASSERT_EQ(blob.size(), 32u);
        // 32767 is written low byte first, 0xFF, then 0x7F.
        blob[12] = char(count & 0xFF);
        blob[13] = char(count >> 8);
        blob[14] = char(width & 0xFF);
        blob[15] = char(width >> 8);
        // Only the 2-node case gets 44 zero bytes, enough for two 22-byte node records. The other
        // two cases keep the bare 32-byte header.
        blob += std::string(size_t(count == 2 ? 44 : 0), '\0');
        // Cleared before each attempt so the bound checked afterwards reflects this Unpack alone.
        gLargest = 0;
        try {
            CTreeBlob::Unpack(blob, &tree);
            ADD_FAILURE() << count << " nodes, " << width << " slots loaded";
        } catch (const CTreeError& e) {
            EXPECT_EQ(e.Number(), 13);
            EXPECT_NE(std::string(e.what()).find("NodeData is damaged"), std::string::npos);
        }
        // 1 << 20 is 1,048,576 bytes.
        EXPECT_LT(gLargest.load(), size_t(1) << 20) << count << " x " << width;
        // The refused unpack leaves the target model empty.
        EXPECT_TRUE(tree.Empty());
    }
}

// Each damage changes one field of one node in a copy of the good tree and stores it as the
// project's NodeData. LoadTree must then refuse it with a message naming a node. The good tree is
// written back last to show the refusals came from the damage alone.
TEST(HostileTree, TreeThatDoesNotFitTheFieldsIsRefusedOnLoad) {
    TreeProject t("misfit");
    const CTreeModel& good = t.trx.Tree();
    // Find a threshold test and a categorical test to damage.
    int32_t threshold = -1, categorical = -1;
    // Starts at 1 to skip the root. It keeps the first node of each kind: NodeType 2 for a
    // threshold test and 1 for a categorical one.
    for (int32_t n = 1; n < good.Nodes(); ++n) {
        if (good.Node(n).NodeType == 2 && threshold < 0) threshold = n;
        if (good.Node(n).NodeType == 1 && categorical < 0) categorical = n;
    }
    ASSERT_GT(threshold, 0);
    ASSERT_GT(categorical, 0);

    struct Damage {
        const char* what;
        int32_t node;
        std::function<void(TRXNode&)> change;
    };
    // Field numbers follow kColumns. Colour takes three values in Rows, so branch class 4 lies
    // beyond it.
    const std::vector<Damage> damages = {
        {"field beyond the inputs", threshold, [](TRXNode& n) { n.FieldNum = 40; }},
        {"the output field tested", threshold, [](TRXNode& n) { n.FieldNum = 2; }},
        {"negative field", threshold, [](TRXNode& n) { n.FieldNum = -3; }},
        {"class the output lacks", 0, [](TRXNode& n) { n.Class = 3; }},
        {"negative class", threshold, [](TRXNode& n) { n.Class = -1; }},
        {"branch class beyond the field's", categorical, [](TRXNode& n) { n.DisClass = 4; }},
        {"branch class 0", categorical, [](TRXNode& n) { n.DisClass = 0; }},
        {"threshold on a categorical field", threshold, [](TRXNode& n) { n.FieldNum = 1; }},
        {"classes of a numeric field", categorical, [](TRXNode& n) { n.FieldNum = 0; }},
        {"unknown test kind", threshold, [](TRXNode& n) { n.NodeType = 7; }},
    };
    for (const Damage& d : damages) {
        // A fresh copy per damage, so each case changes exactly one value.
        std::vector<TRXNode> nodes = good.AllNodes();
        d.change(nodes[size_t(d.node)]);
        CTreeModel bad;
        // Keeps the good slot width and child links, so only the changed node differs from the
        // good tree.
        bad.Assign(nodes, good.Slots(), good.AllChildren());
        t.p.SetNodeDataBytes(CTreeBlob::Pack(bad));
        CTRX back;
        ASSERT_TRUE(back.Initialize(t.p.dataDef, &t.p.project));
        try {
            back.LoadTree(&t.p.project);
            ADD_FAILURE() << d.what << ": the tree was loaded";
        } catch (const CTreeError& e) {
            EXPECT_EQ(e.Number(), 13) << d.what;
            EXPECT_NE(std::string(e.what()).find("NodeData is damaged: node"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(back.HasTree()) << d.what;
    }
    // The undamaged tree still loads.
    t.p.SetNodeDataBytes(CTreeBlob::Pack(good));
    CTRX back;
    ASSERT_TRUE(back.Initialize(t.p.dataDef, &t.p.project));
    back.LoadTree(&t.p.project);
    EXPECT_TRUE(back.HasTree());
}

// A threshold that is no number, or that no single holds, would classify every row
// one way and reach SQL as "nan": refused, naming the node.
TEST(HostileTree, ThresholdThatIsNoNumberIsRefusedOnLoad) {
    TreeProject t("cut");
    const CTreeModel& good = t.trx.Tree();
    // The first non-root threshold node. Its index is named in every expected message.
    int32_t threshold = -1;
    for (int32_t n = 1; n < good.Nodes() && threshold < 0; ++n)
        if (good.Node(n).NodeType == 2) threshold = n;
    ASSERT_GT(threshold, 0);
    const std::string node = "node " + std::to_string(threshold) + " has ";
    // The expected text is "<table> is damaged: node <n> has ", so the refusal must name the node.
    auto refused = [&](const std::string& what, const std::function<void(CTRX&)>& load, const char* table) {
        t.ExpectRefused(what, load, std::string(table) + " is damaged: " + node);
    };

    const float inf = std::numeric_limits<float>::infinity();
    // Both signs of NaN and both infinities must be refused alike.
    for (float cut : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        std::vector<TRXNode> nodes = good.AllNodes();
        nodes[size_t(threshold)].Cut = cut;
        CTreeModel bad;
        bad.Assign(nodes, good.Slots(), good.AllChildren());
        t.p.SetNodeDataBytes(CTreeBlob::Pack(bad));
        refused("NodeData cut " + std::to_string(cut), [&](CTRX& c) { c.LoadTree(&t.p.project); }, "NodeData");
    }
    // The largest cuts a single holds still load.
    for (float cut : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}) {
        // FLT_MAX and its negation are finite, so these must load. An exception here fails the
        // test.
        std::vector<TRXNode> nodes = good.AllNodes();
        nodes[size_t(threshold)].Cut = cut;
        CTreeModel edge;
        edge.Assign(nodes, good.Slots(), good.AllChildren());
        t.p.SetNodeDataBytes(CTreeBlob::Pack(edge));
        CTRX back;
        ASSERT_TRUE(back.Initialize(t.p.dataDef, &t.p.project));
        back.LoadTree(&t.p.project);
        EXPECT_TRUE(back.HasTree()) << cut;
    }
}

// A count, error or threshold that is no number or infinite is refused on load:
// the display would show it as an arbitrary whole number.
TEST(HostileTree, CountsThatAreNoFiniteNumberAreRefusedOnLoad) {
    TreeProject t("counts");
    const CTreeModel& good = t.trx.Tree();
    // The first categorical node below the root. Both it and the root receive each bad value.
    int32_t category = -1;
    for (int32_t n = 1; n < good.Nodes() && category < 0; ++n)
        if (good.Node(n).NodeType == 1) category = n;
    ASSERT_GT(category, 0);
    // A pointer to member lets one loop damage Cut, Items and Errors in turn.
    struct Field {
        const char* name;
        float TRXNode::*member;
        const char* column;
    };
    const Field fields[] = {{"threshold", &TRXNode::Cut, "Cut"},
                            {"item count", &TRXNode::Items, "Items"},
                            {"error count", &TRXNode::Errors, "Errors"}};
    const float inf = std::numeric_limits<float>::infinity();
    for (const Field& f : fields) {
        for (int32_t node : {0, category}) {
            for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
                std::vector<TRXNode> nodes = good.AllNodes();
                nodes[size_t(node)].*f.member = bad;
                CTreeModel damaged;
                damaged.Assign(nodes, good.Slots(), good.AllChildren());
                t.p.SetNodeDataBytes(CTreeBlob::Pack(damaged));
                // The message must name the damaged node's index, either 0 or the categorical
                // node's.
                t.ExpectRefused(std::string("NodeData ") + f.name + " " + std::to_string(bad) + " at node " +
                            std::to_string(node),
                        [&](CTRX& c) { c.LoadTree(&t.p.project); },
                        "NodeData is damaged: node " + std::to_string(node) + " has ");
            }
        }
    }
    // A finite count beyond the 32-bit range is shown as the largest one.
    std::vector<TRXNode> nodes = good.AllNodes();
    // 3e9 is above INT32_MAX (2,147,483,647) but finite, so the tree loads and the root's counts
    // read back clamped.
    nodes[0].Items = 3e9f;
    nodes[0].Errors = 2.9e9f;
    CTreeModel huge;
    huge.Assign(nodes, good.Slots(), good.AllChildren());
    t.p.SetNodeDataBytes(CTreeBlob::Pack(huge));
    CTRX back;
    ASSERT_TRUE(back.Initialize(t.p.dataDef, &t.p.project));
    back.LoadTree(&t.p.project);
    ASSERT_TRUE(back.HasTree());
    // The root's 3e9 items and 2.9e9 errors both come back as INT32_MAX.
    EXPECT_EQ(back.Items(), INT32_MAX);
    EXPECT_EQ(back.MissFits(), INT32_MAX);
    // WholeCount clamps low values to INT32_MIN, maps NaN to 0 and rounds halves to the even
    // neighbour: 12.5 gives 12 and 13.5 gives 14.
    EXPECT_EQ(CTRX::WholeCount(-3e38f), INT32_MIN);
    EXPECT_EQ(CTRX::WholeCount(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(CTRX::WholeCount(12.5f), 12);
    EXPECT_EQ(CTRX::WholeCount(13.5f), 14);
}

// Counts below zero, and errors above the items of their node, are a damaged
// tree too, naming the node; counts that meet, or pass by no more than
// rounding, are a tree.
TEST(HostileTree, CountsBelowZeroOrErrorsAboveItemsAreRefusedOnLoad) {
    TreeProject t("negative");
    const CTreeModel& good = t.trx.Tree();
    // The last node, a leaf, is checked as well as the root.
    const int32_t leaf = good.Nodes() - 1;
    struct Case {
        float items, errors;
        const char* fault;  // "" loads
    };
    // The expected messages print the counts as written, e.g. -1e+38 and 5.5. In the last case,
    // 3e5 * (1 + 1e-6) is about 300000.3 as a float. That puts errors above items by about one
    // millionth, which must still load.
    const Case cases[] = {{-1e38f, 1e38f, "has the item count -1e+38, below zero"},
                          {-1, 0, "has the item count -1, below zero"},
                          {5, -0.5f, "has the error count -0.5, below zero"},
                          {5, 5.5f, "has the error count 5.5, more than its 5 items"},
                          {0, 1, "has the error count 1, more than its 0 items"},
                          {5, 5, ""},
                          {0, 0, ""},
                          {3e5f, 3e5f * (1 + 1e-6f), ""}};
    for (const Case& c : cases) {
        for (int32_t node : {0, leaf}) {
            const std::string what = std::to_string(c.items) + "/" + std::to_string(c.errors) + " at node " +
                                     std::to_string(node);
            std::vector<TRXNode> nodes = good.AllNodes();
            nodes[size_t(node)].Items = c.items;
            nodes[size_t(node)].Errors = c.errors;
            CTreeModel stored;
            stored.Assign(nodes, good.Slots(), good.AllChildren());
            t.p.SetNodeDataBytes(CTreeBlob::Pack(stored));
            auto load = [&](CTRX& back) { back.LoadTree(&t.p.project); };
            // An empty fault string means the case must load.
            if (*c.fault) {
                t.ExpectRefused("NodeData " + what, load,
                                "NodeData is damaged: node " + std::to_string(node) + " " + c.fault + ".");
                continue;
            }
            CTRX back;
            ASSERT_TRUE(back.Initialize(t.p.dataDef, &t.p.project));
            load(back);
            EXPECT_TRUE(back.HasTree()) << what;
        }
    }
}

// A damaged Test table: the error names the project file and what happened.
TEST(HostileTree, DamagedTestTableNamesTheProjectFile) {
    TreeProject t("damagedtest");
    // Closed so the project file can be patched on disk with no connection open on it.
    t.p.project.CloseProject();
    sqlite3* raw = t.p.OpenRaw();
    sqlite3_stmt* st = nullptr;
    // Looks up the Test table's root page number and the page size in one query.
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                                      "WHERE name = 'Test'", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const int64_t root = sqlite3_column_int64(st, 0), page = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    sqlite3_close(raw);
    // Page 1 holds the database header and schema. A root above 1 means the patch touches Test
    // only.
    ASSERT_GT(root, 1);
    {
        std::fstream f(t.p.projectPath, std::ios::binary | std::ios::in | std::ios::out);
        // Pages are numbered from 1, so page root starts at byte (root - 1) * page.
        f.seekp((root - 1) * page);
        f.put('\x7f');  // no such kind of page
    }
    try {
        // If no exception is thrown, ADD_FAILURE fails the test. An exception of another type also
        // fails it.
        t.trx.Classify(301, 600);
        ADD_FAILURE() << "Classify ran on a damaged Test table";
    } catch (const dao::DaoError& e) {
        EXPECT_EQ(e.Number(), 3049);
        const std::string text = e.Description();
        // rfind from position 0 checks that the text starts with the project's file path.
        EXPECT_EQ(text.rfind("The database file '" + t.p.projectPath + "'", 0), 0u) << text;
        EXPECT_NE(text.find("is damaged"), std::string::npos) << text;
        // Neither the statement text nor an open-failure wording may appear in the message.
        EXPECT_EQ(text.find("UPDATE"), std::string::npos) << text;
        EXPECT_EQ(text.find("Cannot open database"), std::string::npos) << text;
    }
}

TEST(HostileTree, KilledClassifyKeepsWhatProgressReported) {
    TreeProject t("killed");
    // Closed so the child opens the project itself and the parent reads what the child left on
    // disk.
    t.p.project.CloseProject();
    // Killed right after progress said 50: the first half is stored.
    InKilledChild([&] {
        CTRX trx;
        // Status 4 marks a failed set-up. The parent then fails because it requires SIGKILL.
        if (!trx.Initialize(t.p.dataDef, &t.p.project)) ::_exit(4);
        trx.LoadTree(&t.p.project);
        // Raising SIGKILL inside the progress callback stops the process with no unwinding or
        // cleanup.
        trx.OnProgress = [](int16_t pc) {
            if (pc == 50) ::raise(SIGKILL);
        };
        trx.Classify(301, 600);
    });
    auto test = t.p.TestRows();
    // 50 % is first reached at row 149 of 300 (49.7 rounds to 50): those rows, in order.
    EXPECT_EQ(Classified(test, 301, 449), 149);
    // No row after the kill point may hold a class.
    EXPECT_EQ(Classified(test, 450, 600), 0);

    // Killed when progress said 100: every row is stored.
    InKilledChild([&] {
        CTRX trx;
        if (!trx.Initialize(t.p.dataDef, &t.p.project)) ::_exit(4);
        trx.LoadTree(&t.p.project);
        trx.OnProgress = [](int16_t pc) {
            if (pc == 100) ::raise(SIGKILL);
        };
        // This run covers all 600 rows, training rows included.
        trx.Classify(1, 600);
    });
    test = t.p.TestRows();
    EXPECT_EQ(Classified(test, 1, 600), 600);
    // The same as an undisturbed run gives.
    CTRX trx;
    ASSERT_TRUE(trx.Initialize(t.p.dataDef, &t.p.project));
    trx.LoadTree(&t.p.project);
    trx.Classify(1, 600);
    // The rows stored before the kill must equal those of a full run.
    EXPECT_EQ(t.p.TestRows(), test);
}

TEST(HostileTree, ClassifyAddsDataRowsThatTestLacks) {
    // Only 400 rows, so the data rows 401..420 added below are new to the project.
    TreeProject t("missing", 400);
    // Rows added to the data after the project was made, and Test rows lost.
    sqlite3* raw = nullptr;
    // The rows go into the data file, not the project, so Test has no rows for them.
    sqlite3_open(t.p.dataPath.c_str(), &raw);
    for (int k = 401; k <= 420; ++k)
        treetest::Sql(raw, "INSERT INTO Data VALUES (" + std::to_string(k) + ", 10, 'red', 'A')");
    sqlite3_close(raw);
    raw = t.p.OpenRaw();
    // Removes Test rows 350..359, inside the range classified below, and rows 1..4, outside it.
    treetest::Sql(raw, "DELETE FROM Test WHERE MainPrimaryKey BETWEEN 350 AND 359 OR MainPrimaryKey < 5");
    sqlite3_close(raw);

    t.trx.Classify(301, 420);
    const auto test = t.p.TestRows();
    // 400 rows minus 14 deleted is 386. Adding back 10 in range, 20 new and the 4 below 5 gives
    // 420.
    EXPECT_EQ(test.size(), 420u);
    for (long k = 301; k <= 420; ++k) {
        ASSERT_TRUE(test.count(k)) << k;
        EXPECT_NE(test.at(k).second, -1) << k;
        // Both values must be set for every row in the range.
        EXPECT_NE(test.at(k).first, 0) << k;
    }
    // Rows outside the range come back too, unclassified.
    for (long k = 1; k < 5; ++k) EXPECT_EQ(test.at(k), (std::pair<int, int>{-1, -1})) << k;
}

TEST(HostileTree, AProjectWithoutFieldDefinitionsSaysSo) {
    // Records dialogs instead of showing them, so the refusal message can be checked.
    ui::ScopedRecorder dialogs;
    CProject project;
    CTRX trx;
    // An empty data definition has no fields, so Initialize must fail.
    EXPECT_FALSE(trx.Initialize(std::make_shared<CDataDef>(), &project));
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].title.toStdString(), "CTRX::Initialize");
    EXPECT_TRUE(dialogs.Messages()[0].text.contains(QStringLiteral("no field definitions")))
        << dialogs.Messages()[0].text.toStdString();
}
