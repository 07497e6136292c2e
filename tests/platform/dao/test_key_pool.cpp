// Pools of key values gathered apart, as the runs of a count gather them on
// threads of their own, then absorbed into one at once: generated values
// (texts that differ in case or trailing spaces only, whole and other reals,
// large negative integers, blobs of a text's bytes, the empty text) met many
// times within a pool and across pools, against a map of each value's one
// form as the oracle.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "KeyPool.h"

namespace {

using dao::detail::KeyPool;
using Value = std::shared_ptr<sqlite3_value>;
using Form = std::tuple<int, int64_t, double, std::string>;  // type, integer, real, bytes

// A value of one of the kinds a key may hold, drawn from a few so that most
// come again.
Value Draw(std::mt19937& rng, sqlite3_stmt* st) {
    static const char* texts[] = {"", "a", "A", "ab", "aB", "ab ", "ab  ", "Zed", "zed", "\xc3\xa9t\xc3\xa9", "x y"};
    const unsigned pick = rng() % 6;
    if (pick < 3) sqlite3_bind_text(st, 1, texts[rng() % std::size(texts)], -1, SQLITE_TRANSIENT);
    else if (pick == 3) sqlite3_bind_blob(st, 1, texts[1 + rng() % 3], 1 + int(rng() % 2), SQLITE_TRANSIENT);
    else if (pick == 4) sqlite3_bind_double(st, 1, double(int(rng() % 7) - 3) / (rng() % 2 ? 1 : 4));
    else sqlite3_bind_int64(st, 1, INT64_MIN / 2 - 1 - int64_t(rng() % 4));  // below where integers stand for themselves
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    Value v(sqlite3_value_dup(sqlite3_column_value(st, 0)), sqlite3_value_free);
    sqlite3_reset(st);
    return v;
}

// What the pool must take for one key: a whole real is that integer; under
// the fold, letters A-Z are one with a-z, or trailing spaces are dropped.
Form FormOf(sqlite3_value* v, KeyPool::Fold fold) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_INTEGER) return {type, sqlite3_value_int64(v), 0, ""};
    if (type == SQLITE_FLOAT) {
        const double d = sqlite3_value_double(v);
        if (d == double(int64_t(d))) return {SQLITE_INTEGER, int64_t(d), 0, ""};
        return {type, 0, d, ""};
    }
    std::string bytes(static_cast<const char*>(sqlite3_value_blob(v)), size_t(sqlite3_value_bytes(v)));
    if (type == SQLITE_TEXT && fold == KeyPool::Fold::Case)
        for (char& c : bytes) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    if (type == SQLITE_TEXT && fold == KeyPool::Fold::TrailingSpaces)
        while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    return {type, 0, 0, bytes};
}

Form FormAt(const KeyPool& pool, int64_t id) {
    const KeyPool::Key k = pool.At(id);
    return {k.type, k.type == SQLITE_INTEGER ? k.i : 0, k.d, std::string(k.bytes)};
}

TEST(DaoKeyPool, PoolsGatheredApartAreAbsorbedAtOnceIntoOneNumberForEachValue) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?1", -1, &st, nullptr), SQLITE_OK);
    std::mt19937 rng(20261214);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto fold = KeyPool::Fold(rng() % 3);
        const size_t parts = 1 + rng() % 7, columns = 1 + rng() % 3;
        KeyPool into;
        std::map<Form, int64_t> held;  // the oracle: each one form held, and its number
        for (size_t i = rng() % 20; i > 0; --i) {
            const Value v = Draw(rng, st);
            const int64_t id = into.Id(v.get(), fold);
            const auto [it, added] = held.emplace(FormOf(v.get(), fold), id);
            ASSERT_EQ(it->second, id);
        }
        // Rows of a few columns each, as a run gathers them.
        std::vector<KeyPool> pools(parts);
        std::vector<std::vector<std::pair<Value, int64_t>>> gathered(parts);
        for (size_t p = 0; p < parts; ++p) {
            std::vector<int64_t> last(columns, 0);
            for (size_t r = rng() % 400; r > 0; --r)
                for (size_t c = 0; c < columns; ++c) {
                    const Value v = Draw(rng, st);
                    gathered[p].emplace_back(v, pools[p].Gather(v.get(), fold, &last[c]));
                }
        }
        std::vector<std::vector<int64_t>> now(parts);
        into.AbsorbAll(pools, [&](size_t p, const KeyPool::Moved& moved) {
            for (const auto& g : gathered[p]) now[p].push_back(moved(g.second));
        });
        for (size_t p = 0; p < parts; ++p) {
            EXPECT_EQ(pools[p].Size(), 0u);
            for (size_t i = 0; i < gathered[p].size(); ++i) {
                sqlite3_value* v = gathered[p][i].first.get();
                const Form form = FormOf(v, fold);
                if (!KeyPool::Pooled(now[p][i])) {  // an integer that stands for itself
                    ASSERT_EQ(form, Form(SQLITE_INTEGER, now[p][i], 0, ""));
                    continue;
                }
                ASSERT_EQ(FormAt(into, now[p][i]), form);
                const auto [it, added] = held.emplace(form, now[p][i]);
                ASSERT_EQ(it->second, now[p][i]) << "one value under two numbers";
                ASSERT_EQ(into.Id(v, fold), now[p][i]);
            }
        }
        ASSERT_EQ(into.Size(), held.size());
        // Values met first now are searched in what was absorbed.
        const Value fresh = Draw(rng, st);
        const auto [it, added] = held.emplace(FormOf(fresh.get(), fold), 0);
        const int64_t id = into.Id(fresh.get(), fold);
        if (!added) {
            EXPECT_EQ(id, it->second);
        }
        EXPECT_EQ(into.Size(), held.size());
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace
