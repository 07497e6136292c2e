// Statistics collection over generated tables of the column kinds SQLite
// allows, each holding any kind of value SQLite lets it keep: a number or date
// field holding what its type cannot refuses the table, naming the first such
// field; a text field holding a text longer than 255 characters is a Memo
// field; every other table is taken as declared. The oracle is the stock
// sqlite3 shell's own reading of the file (typeof, length).
//
// TESSARY_STATS_SEED=<n> runs another seed; scripts/stats-seeds.sh runs many.
#include "CDataDef.h"
#include "CProject.h"
#include "ProjectTestSupport.h"

#include "RecordingHandler.h"
#include "StockShell.h"

#include <sqlite3.h>

#include <random>
#include <sstream>

namespace {

enum class Kind { Number, Date, Text };

struct Column {
    const char* decl;
    Kind kind;
    int16_t type;  // as the program reads the declaration
};

const Column kColumns[] = {{"INT", Kind::Number, dao::dbLong},      {"REAL", Kind::Number, dao::dbDouble},
                           {"DOUBLE", Kind::Number, dao::dbDouble}, {"DATE", Kind::Date, dao::dbDate},
                           {"TEXT", Kind::Text, dao::dbText},       {"VARCHAR(10)", Kind::Text, dao::dbText},
                           {"", Kind::Text, dao::dbText}};

// One value of any kind as an SQL literal; cases 0 to 4 are what a typed
// field cannot hold and texts longer than 255 characters.
std::string AnyValue(std::mt19937& rng) {
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    switch (pick(16)) {
        case 0: return "''";
        case 1: return "'?'";
        case 2: return "'w" + std::to_string(pick(50)) + "'";
        case 3: return "x'" + std::string(size_t(2 * (1 + pick(3))), "0A"[pick(2)]) + "'";
        case 4: return "printf('%.*c', " + std::to_string(250 + pick(20)) + ", '\u00e9')";
        case 5: case 6: return "NULL";
        case 7: case 8: case 9: return "'2020-" + std::to_string(10 + pick(3)) + "-" + std::to_string(10 + pick(18)) + "'";
        case 10: case 11: case 12: return std::to_string(pick(100)) + "." + std::to_string(pick(10));
        default: return std::to_string(pick(1000) - 300);
    }
}

// A value for a field of the kind: mostly one its type holds, seldom any.
std::string Value(std::mt19937& rng, Kind kind) {
    for (;;) {
        const std::string v = AnyValue(rng);
        if (kind == Kind::Text || rng() % 100 == 0) return v;
        const bool text = v.front() == '\'' || v.front() == 'x' || v.front() == 'p';
        if (!text || (kind == Kind::Date && v.starts_with("'2020-"))) return v;
    }
}

class GeneratedStats : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    ui::ScopedRecorder boxes;
};

}  // namespace

TEST_F(GeneratedStats, RefusedExactlyWhenAFieldHoldsWhatItsTypeCannotAndMemoExactlyForLongTexts) {
    if (testsupport::StockShell::Path().empty()) GTEST_SKIP() << "the stock sqlite3 shell is not installed";
    const char* given = std::getenv("TESSARY_STATS_SEED");
    const unsigned seed = given ? unsigned(std::strtoul(given, nullptr, 10)) : 20261214u;
    std::mt19937 rng(seed);
    for (int t = 0; t < 30; ++t) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", table " + std::to_string(t));
        std::vector<Column> columns;
        std::string sql = "CREATE TABLE T (Id INTEGER PRIMARY KEY";
        for (int c = 0, n = 1 + int(rng() % 5); c < n; ++c) {
            columns.push_back(kColumns[rng() % std::size(kColumns)]);
            sql += ", C" + std::to_string(c) + " " + columns.back().decl;
        }
        sql += "); BEGIN;";
        for (int r = 1, rows = int(rng() % 40); r <= rows; ++r) {
            sql += "INSERT INTO T VALUES (" + std::to_string(r);
            for (const Column& c : columns) sql += ", " + Value(rng, c.kind);
            sql += ");";
        }
        const std::string data = dir.File("t" + std::to_string(t) + ".db");
        ASSERT_EQ(testsupport::StockShell::Run(data, sql + "COMMIT;"), "");

        // Per column, as SQLite keeps it: what a typed field cannot hold, the
        // longest text (a date field's texts are dates when of their form).
        std::string oracle = "SELECT ";
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::string n = "C" + std::to_string(c);
            const std::string unfit =
                columns[c].kind == Kind::Text ? "0"
                : columns[c].kind == Kind::Number
                    ? "typeof(" + n + ") IN ('text', 'blob')"
                    : "typeof(" + n + ") = 'blob' OR (typeof(" + n + ") = 'text' AND " + n +
                          " NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]')";
            oracle += std::string(c ? ", " : "") + "(SELECT count(*) FROM T WHERE " + unfit +
                      "), (SELECT coalesce(max(length(" + n + ")), 0) FROM T WHERE typeof(" + n + ") = 'text')";
        }
        std::istringstream read(testsupport::StockShell::Run(data, oracle + ";"));
        std::vector<long> facts;
        for (std::string f; std::getline(read, f, '|');) facts.push_back(std::stol(f));
        ASSERT_EQ(facts.size(), 2 * columns.size());
        int refused = -1;
        for (size_t c = 0; c < columns.size() && refused < 0; ++c)
            if (facts[2 * c] > 0) refused = int(c);

        CProject project;
        project.Create(dir.File("t" + std::to_string(t) + ".txp"));
        project.AttachDataSource(data, "T");
        DatabasePtr db = project.OpenProject(false);
        ASSERT_TRUE(db);
        CDataDef def;
        def.Initialize(db, "LinkDataSource");
        boxes.calls.clear();
        def.CollectStats(db);
        if (refused >= 0) {
            ASSERT_EQ(boxes.calls.size(), 1u);
            EXPECT_EQ(boxes.calls[0].title, "CDataDef::GatherStats");
            const std::string field = "The field C" + std::to_string(refused) + " of table T is a " +
                                      (columns[size_t(refused)].kind == Kind::Date ? "date" : "number") + " field";
            EXPECT_NE(boxes.calls[0].text.toStdString().find(field), std::string::npos) << boxes.calls[0].text.toStdString();
            EXPECT_FALSE(def.InitDone());
            continue;
        }
        ASSERT_TRUE(boxes.calls.empty()) << boxes.calls[0].title.toStdString() << ": " << boxes.calls[0].text.toStdString();
        EXPECT_TRUE(def.InitDone());
        for (size_t c = 0; c < columns.size(); ++c) {
            const bool memo = columns[c].kind == Kind::Text && facts[2 * c + 1] > 255;
            EXPECT_EQ(def.FieldType(int16_t(c + 1)), memo ? int16_t(dao::dbMemo) : columns[c].type) << "C" << c;
            if (memo) {
                EXPECT_EQ(def.MaxClass(int16_t(c + 1)), 0) << "C" << c;
            }
        }
    }
}
