#include "ChangeWriter.h"

#include "Draw.h"

#include <algorithm>

namespace keys {

namespace {

bool App(const KeyCase& c) { return c.path == Path::Grid || c.path == Path::Marks || c.path == Path::Classify; }

// A key beside `literal`. In a project's table a key is never rewritten with
// trailing spaces more or less: RTRIM takes that for the same key, the
// project's comparison for another, and either may be told (the grid finds
// the row by the first, its marks by the second).
std::string NearKey(const KeyCase& c, const std::string& literal, Draw& r) {
    std::string near = Neighbour(literal, r);
    if (!App(c) || c.kind != Kind::TextRtrim || near.size() < 2 || near[0] != '\'') return near;
    while (near.size() > 2 && near[near.size() - 2] == ' ') near.erase(near.size() - 2, 1);
    std::string bare = literal;
    while (bare.size() > 2 && bare[bare.size() - 2] == ' ') bare.erase(bare.size() - 2, 1);
    return near == bare ? near.substr(0, near.size() - 1) + "0'" : near;
}

// The key fields as the table of names declares them: the same type and collation.
std::vector<std::string> NameColumns(const KeyCase& c) {
    switch (c.kind) {
    case Kind::TextNocase: return {"TEXT COLLATE NOCASE"};
    case Kind::TextRtrim: return {"TEXT COLLATE RTRIM"};
    default: return c.Composite() ? std::vector<std::string>{c.keyType, c.key2Type} : std::vector<std::string>{c.keyType};
    }
}

std::string Remember(const KeyCase& c) {
    std::string cols;
    for (const std::string& k : c.KeyFields()) cols += k + ", ";
    return "INSERT INTO temp.names SELECT " + cols + "Rid FROM T;";
}

}  // namespace

std::string ChangeWriter::Names() const {
    const auto types = NameColumns(mCase);
    std::string cols;
    for (size_t f = 0; f < types.size(); ++f) cols += "k" + std::to_string(f) + " " + types[f] + ", ";
    return "CREATE TEMP TABLE IF NOT EXISTS names (" + cols + "rid INTEGER);" + Remember(mCase);
}

std::string ChangeWriter::RidOf(const std::vector<std::string>& key) {
    const std::string fresh = std::to_string(mNextRid++);
    if (!mCase.Named()) return fresh;
    // A project compares its key as text by NOCASE whatever the field's own
    // collation: to it a key that only that collation takes for the same is another.
    const bool nocase = App(mCase);
    std::string match;
    for (size_t f = 0; f < key.size(); ++f) {
        const std::string k = "k" + std::to_string(f);
        match += (f ? " AND " : "") + k + " = " + key[f] + (nocase ? " AND " + k + " = " + key[f] + " COLLATE NOCASE" : "");
    }
    return "coalesce((SELECT rid FROM temp.names WHERE " + match + " ORDER BY rowid DESC LIMIT 1), " + fresh + ")";
}

ChangeWriter::Statements ChangeWriter::Of(const Change& change, const TableNow& now, long cursor) {
    Draw r(change.seed);
    const KeyCase& c = mCase;
    const auto fields = c.KeyFields();
    std::vector<long> rids;
    for (const auto& [rid, row] : now.rows) rids.push_back(rid);
    const auto pick = [&] { return rids[size_t(r.Below(int(rids.size())))]; };
    const auto values = [&](const std::string& rid, const std::vector<std::string>& key, const std::string& sort) {
        std::string v = rid;
        for (const std::string& k : key) v += ", " + k;
        const std::string n = NumberValue(r);
        v += ", " + sort + ", " + n + ", '" + (r.Chance(50) ? "a" : "b") + "', '" + NewTag() + "'";
        if (c.rowidColumn) v += ", " + std::to_string(r.Below(1000));
        return v;
    };
    const auto newKey = [&] {
        std::vector<std::string> key;
        for (size_t f = 0; f < fields.size(); ++f) key.push_back(KeyValue(c, int(f), r));
        return key;
    };
    // A project refuses a table whose keys compare as one; another program
    // making such keys afterwards breaks what the project stands on: in a
    // project's table, a key is written only where no other row's key
    // compares as one with it.
    const auto fits = [&](const std::string& key, const std::string& other) {
        if (!App(c) || key.empty() || key[0] != '\'') return std::string("1");
        return "NOT EXISTS (SELECT 1 FROM T WHERE " + fields.back() + " = " + key + " COLLATE NOCASE" + other + ")";
    };
    Statements s;
    switch (change.op) {
    case Op::Insert:
        for (int n = 1 + r.Below(5); n-- > 0;)
        {
            const std::vector<std::string> key = newKey();
            s.sql += "INSERT OR IGNORE INTO T SELECT " + values(RidOf(key), key, SortValue(c, r)) + " WHERE " + fits(key.back(), "") + ";";
        }
        break;
    case Op::InsertNear: {
        if (rids.empty()) break;
        const RowNow& base = now.rows.at(now.rows.count(cursor) ? cursor : pick());
        for (int n = 1 + r.Below(3); n-- > 0;) {
            std::vector<std::string> key = base.key;
            key.back() = NearKey(c, key.back(), r);
            s.sql += "INSERT OR IGNORE INTO T SELECT " + values(RidOf(key), key, base.sort) + " WHERE " + fits(key.back(), "") + ";";
        }
        break;
    }
    case Op::Replace:
        for (int n = rids.empty() ? 0 : 1 + r.Below(3); n-- > 0;) {
            const RowNow& row = now.rows.at(pick());
            std::vector<std::string> key = row.key;
            if (r.Chance(20)) key.back() = NearKey(c, key.back(), r);
            s.sql += "INSERT OR REPLACE INTO T SELECT " + values(RidOf(key), key, r.Chance(50) ? SortValue(c, r) : row.sort) +
                     " WHERE " + fits(key.back(), " AND NOT " + fields.back() + " = " + key.back()) + ";";
        }
        break;
    case Op::Delete: {
        std::string in;
        for (int n = rids.empty() ? 0 : 1 + r.Below(3); n-- > 0;) in += (in.empty() ? "" : ", ") + std::to_string(pick());
        if (!in.empty()) s.sql = "DELETE FROM T WHERE Rid IN (" + in + ");";
        break;
    }
    case Op::UpdateSort:
    case Op::UpdateValue:
        for (int n = rids.empty() ? 0 : 1 + r.Below(4); n-- > 0;)
            s.sql += "UPDATE T SET " + std::string(change.op == Op::UpdateSort ? "S = " + SortValue(c, r) : "N = " + NumberValue(r)) +
                     ", Tag = '" + NewTag() + "' WHERE Rid = " + std::to_string(pick()) + ";";
        break;
    case Op::UpdateKey:
        for (int n = rids.empty() ? 0 : 1 + r.Below(2); n-- > 0;) {
            const long rid = pick();
            const std::string old = now.rows.at(rid).key.back();
            const std::string key = r.Chance(50) ? NearKey(c, old, r) : KeyValue(c, int(fields.size()) - 1, r);
            // Without a key the row stays itself; with one, its new key names it.
            std::vector<std::string> named = now.rows.at(rid).key;
            named.back() = key;
            const std::string to = c.Named() ? RidOf(named) : std::to_string(rid);
            s.sql += "UPDATE OR IGNORE T SET " + fields.back() + " = " + key + ", Rid = " + to + ", Tag = '" + NewTag() +
                     "' WHERE Rid = " + std::to_string(rid) + " AND " + fits(key, " AND Rid <> " + std::to_string(rid)) + ";";
        }
        break;
    case Op::Refill: {
        static const char* const kOrders[] = {"Rid DESC", "S DESC, Rid", "(Rid * 7919) % 101, Rid", "Tag DESC"};
        s.sql = "CREATE TABLE Refill AS SELECT * FROM T; DROP TABLE T; " + c.Create("T") +
                "INSERT INTO T SELECT * FROM Refill ORDER BY " + kOrders[r.Below(4)] + "; DROP TABLE Refill;";
        break;
    }
    case Op::Vacuum:
        s.sql = "VACUUM;";
        s.plain = true;
        break;
    case Op::OtherTable: s.sql = "UPDATE Other SET x = x + 1;"; break;
    case Op::TestTable:
        s.sql = "UPDATE Test SET Mark = CASE WHEN Mark = -1 THEN 0 ELSE -1 END WHERE rowid % 5 = " + std::to_string(r.Below(5)) + ";";
        s.project = true;
        break;
    default: break;
    }
    if (!s.sql.empty() && !s.project && !s.plain) s.sql += Remember(c);
    return s;
}

}  // namespace keys
