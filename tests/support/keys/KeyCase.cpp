/*
 * Holds one key case: a table kind and types, flags, a size, a walk path and a list of changes.
 * The case can be drawn from a seed and index, written as one line of name=value words and parsed
 * back, and broken into smaller cases for shrinking. It also gives the SQL that creates and fills
 * the table and the ORDER BY its statements use. The name tables map enumerators to words by
 * position, so KindName, PathName, OpName and ByName all rely on them following the enums' order.
 */
#include "KeyCase.h"

#include "Draw.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace keys {

namespace {

// Word i names enumerator i; a new enumerator needs its word at the same position.
const char* const kKinds[] = {"rowid", "rowid_desc", "int", "text", "text_nocase", "text_rtrim", "real",
                              "blob", "untyped", "without_rowid", "composite", "composite_without_rowid",
                              "no_key", "unique_only"};
const char* const kPaths[] = {"forward", "backward", "jump", "find", "edit", "loop", "grid", "marks", "classify"};
const char* const kOps[] = {"delete", "insert", "insert_near", "replace", "update_sort", "update_value",
                            "update_key", "refill", "vacuum", "other_table", "test_table"};

// Returns the enumerator at the matching position. A missing field reads as "" and matches no
// word, so it gives nullopt.
template <class E, size_t N>
std::optional<E> ByName(const char* const (&names)[N], const std::string& name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return E(i);
    return std::nullopt;
}

// The INTEGER PRIMARY KEY kind and both WITHOUT ROWID kinds refuse NULL keys; the other kinds may
// be drawn with nulls.
bool AllowsNull(Kind k) {
    return k != Kind::Rowid && k != Kind::WithoutRowid && k != Kind::CompositeWithoutRowid;
}

// The declared types a key field is drawn from, by kind.
std::string KeyTypeOf(Kind k, Draw& r) {
    // TextNocase and TextRtrim get plain "TEXT" because Create writes their collation itself.
    // Default covers NoKey and UniqueOnly.
    switch (k) {
    case Kind::Rowid:
    case Kind::RowidDesc: return "INTEGER";
    case Kind::Int: return r.Pick<std::string>({"INT", "BIGINT", "LONG"});
    case Kind::Text:
    case Kind::TextNocase:
    case Kind::TextRtrim: return "TEXT";
    case Kind::Real: return "REAL";
    case Kind::Blob: return "BLOB";
    case Kind::Untyped: return "";
    case Kind::WithoutRowid: return r.Pick<std::string>({"INT", "TEXT", "TEXT COLLATE NOCASE", "REAL", ""});
    case Kind::CompositeRowid:
    case Kind::CompositeWithoutRowid: return r.Pick<std::string>({"TEXT", "INT"});
    default: return r.Pick<std::string>({"INT", "TEXT", ""});
    }
}

std::string Hex(uint64_t v) {
    char b[24];
    // Lowercase hex with no prefix, as Parse reads it with base 16.
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
}

// A type name as one word of the text form.
std::string Word(std::string type) {
    // Spaces become '_' so a type stays one word, and empty becomes "-": "TEXT COLLATE NOCASE"
    // becomes TEXT_COLLATE_NOCASE.
    std::replace(type.begin(), type.end(), ' ', '_');
    return type.empty() ? "-" : type;
}
std::string Unword(std::string word) {
    if (word == "-") return {};
    std::replace(word.begin(), word.end(), '_', ' ');
    return word;
}

}  // namespace

const char* KindName(Kind k) { return kKinds[int(k)]; }
const char* PathName(Path p) { return kPaths[int(p)]; }
const char* OpName(Op o) { return kOps[int(o)]; }

// Differs from the class in Draw.cpp: an empty type and CLOB count as text here. "INT" and "REAL"
// give false; "", "VARCHAR" and "TEXT COLLATE RTRIM" give true.
bool TextType(const std::string& declared) {
    std::string u;
    for (char c : declared) u += char(std::toupper(static_cast<unsigned char>(c)));
    const std::string base = u.substr(0, u.find(" COLLATE"));
    if (base.empty()) return true;
    if (base.find("INT") != std::string::npos) return false;
    return base.find("CHAR") != std::string::npos || base.find("TEXT") != std::string::npos ||
           base.find("CLOB") != std::string::npos;
}

KeyCase KeyCase::Draw(uint64_t seed, int index, const std::vector<Path>& paths) {
    // The order of the draws below fixes what a seed means; adding, removing or moving one changes
    // every later field of every printed seed.
    keys::Draw r(Mix(seed, uint64_t(index)));
    KeyCase c;
    c.path = paths[size_t(r.Below(int(paths.size())))];
    const bool app = c.path == Path::Grid || c.path == Path::Marks || c.path == Path::Classify;
    // A project refuses tables without a key of one field that names every
    // row: most of its cases are drawn from the tables it takes.
    static const Kind kTaken[] = {Kind::Rowid, Kind::RowidDesc, Kind::Int,  Kind::Text,
                                  Kind::TextNocase, Kind::TextRtrim, Kind::Real, Kind::WithoutRowid};
    // A non-project path never draws the Chance, so it uses one draw fewer here.
    c.kind = app && r.Chance(80) ? kTaken[r.Below(int(std::size(kTaken)))] : Kind(r.Below(int(Kind::Count)));
    c.keyType = KeyTypeOf(c.kind, r);
    if (c.Composite()) c.key2Type = r.Pick<std::string>({"INT", "TEXT"});
    c.sortType = r.Pick<std::string>({"INT", "TEXT", "REAL", ""});
    c.nulls = AllowsNull(c.kind) && r.Chance(app ? 10 : 35);
    c.mixed = c.kind != Kind::Rowid && r.Chance(app ? 8 : 25);
    c.wal = r.Chance(70);
    c.rowidColumn = r.Chance(6);
    // Most tables of a project's cases reach its grid; the others are refused as their keys call for.
    if (app) c.fit = r.Chance(85);
    const int size = r.Below(100);
    // 4% empty, 21% 1..6 rows, 60% 7..306, 15% from 300 up to 899 (project) or 2999.
    c.rows = size < 4 ? 0 : size < 25 ? 1 + r.Below(6) : size < 85 ? 7 + r.Below(300) : 300 + r.Below(app ? 600 : 2700);
    c.order = r.Below(8);
    // A few blocks, or many small ones.
    c.block = r.Chance(30) ? 1 + r.Below(4) : 1 + r.Below(std::max(1, c.rows / 3 + 1));
    // Overrides the block drawn above; that draw still runs, so later draws keep their place.
    if (app) c.block = 1 + r.Below(6);
    c.variant = r.Below(64);
    // The seeds are cut to 32 bits, as Text writes them and Parse reads them.
    c.pathSeed = uint32_t(r.Next());
    c.dataSeed = uint32_t(r.Next());
    const int blocks = std::max(1, c.rows / c.block);
    for (int n = r.Below(4); n-- > 0;) {
        Change ch;
        // Weighted: the changes that move rows most often.
        static const Op kOps[] = {Op::Delete, Op::Delete, Op::Insert, Op::Insert, Op::InsertNear, Op::InsertNear,
                                  Op::Replace, Op::Replace, Op::UpdateSort, Op::UpdateSort, Op::UpdateValue,
                                  Op::UpdateKey, Op::UpdateKey, Op::Refill, Op::Vacuum, Op::OtherTable, Op::TestTable};
        ch.op = kOps[r.Below(int(std::size(kOps)))];
        ch.seed = uint32_t(r.Next());
        // at runs 0..min(blocks, 6): rows 20 and block 4 give blocks 5, so 0..5.
        ch.at = r.Below(std::min(blocks, 6) + 1);
        c.changes.push_back(ch);
    }
    // Stable, so changes at the same block keep the order they were drawn in.
    std::stable_sort(c.changes.begin(), c.changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
    return c;
}

// One line of name=value words with no spaces inside a value, so Parse splits it on whitespace;
// key2 appears only for composite kinds.
std::string KeyCase::Text() const {
    std::ostringstream s;
    s << "kind=" << KindName(kind) << " key=" << Word(keyType);
    if (Composite()) s << " key2=" << Word(key2Type);
    s << " sort=" << Word(sortType) << " rows=" << rows << " ds=" << Hex(dataSeed);
    std::string flags;
    for (auto [on, name] : {std::pair{nulls, "nulls"}, {mixed, "mixed"}, {wal, "wal"}, {rowidColumn, "rowidcol"}, {fit, "fit"}})
        if (on) flags += std::string(flags.empty() ? "" : ",") + name;
    s << " flags=" << (flags.empty() ? "-" : flags) << " path=" << PathName(path) << " order=" << order
      << " block=" << block << " variant=" << variant << " ps=" << Hex(pathSeed) << " changes=";
    if (changes.empty()) s << "-";
    for (size_t i = 0; i < changes.size(); ++i)
        s << (i ? "," : "") << OpName(changes[i].op) << ":" << Hex(changes[i].seed) << "@" << changes[i].at;
    return s.str();
}

// Each word needs an '='; a repeated name keeps its last value, and a missing field reads as ""
// and so as 0 or empty. Only kind and path must name a known value. A change reads as
// op:hexseed@at, e.g. insert:1f@2.
std::optional<KeyCase> KeyCase::Parse(const std::string& text) {
    std::map<std::string, std::string> f;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        const size_t eq = w.find('=');
        if (eq == std::string::npos) return std::nullopt;
        f[w.substr(0, eq)] = w.substr(eq + 1);
    }
    KeyCase c;
    const auto kind = ByName<Kind>(kKinds, f["kind"]);
    const auto path = ByName<Path>(kPaths, f["path"]);
    if (!kind || !path) return std::nullopt;
    c.kind = *kind;
    c.path = *path;
    c.keyType = Unword(f["key"]);
    c.key2Type = Unword(f["key2"]);
    c.sortType = Unword(f["sort"]);
    c.rows = std::atoi(f["rows"].c_str());
    c.dataSeed = uint32_t(std::strtoull(f["ds"].c_str(), nullptr, 16));
    const std::string& flags = f["flags"];
    // Wrapping both sides in commas keeps one flag name from matching inside another.
    const auto has = [&](const char* name) { return ("," + flags + ",").find(std::string(",") + name + ",") != std::string::npos; };
    c.nulls = has("nulls");
    c.mixed = has("mixed");
    c.wal = has("wal");
    c.rowidColumn = has("rowidcol");
    c.fit = has("fit");
    c.order = std::atoi(f["order"].c_str());
    // block never drops below 1.
    c.block = std::max(1, std::atoi(f["block"].c_str()));
    c.variant = std::atoi(f["variant"].c_str());
    c.pathSeed = uint32_t(std::strtoull(f["ps"].c_str(), nullptr, 16));
    std::istringstream list(f["changes"] == "-" ? "" : f["changes"]);
    for (std::string one; std::getline(list, one, ',');) {
        const size_t colon = one.find(':'), at = one.find('@');
        if (colon == std::string::npos || at == std::string::npos) return std::nullopt;
        const auto op = ByName<Op>(kOps, one.substr(0, colon));
        if (!op) return std::nullopt;
        c.changes.push_back({*op, uint32_t(std::strtoull(one.substr(colon + 1, at - colon - 1).c_str(), nullptr, 16)),
                             std::atoi(one.substr(at + 1).c_str())});
    }
    return c;
}

// Each candidate makes one step: drops a change, cuts rows, clears a flag, sets S to INT, doubles
// the block, or moves a change one block earlier.
std::vector<KeyCase> KeyCase::Smaller() const {
    std::vector<KeyCase> out;
    for (size_t i = 0; i < changes.size(); ++i) {
        KeyCase c = *this;
        c.changes.erase(c.changes.begin() + long(i));
        out.push_back(c);
    }
    // Sizes at or past rows are skipped and equal ones kept once: rows 1 gives only 0, rows 0
    // gives none.
    for (int n : {rows / 8, rows / 2, rows - rows / 4, rows - 1}) {
        if (n < 0 || n >= rows) continue;
        KeyCase c = *this;
        c.rows = n;
        if (std::none_of(out.begin(), out.end(), [&](const KeyCase& o) { return o.Text() == c.Text(); })) out.push_back(c);
    }
    for (bool KeyCase::*flag : {&KeyCase::nulls, &KeyCase::mixed, &KeyCase::rowidColumn, &KeyCase::wal}) {
        if (!(this->*flag)) continue;
        KeyCase c = *this;
        c.*flag = false;
        out.push_back(c);
    }
    if (sortType != "INT") {
        KeyCase c = *this;
        c.sortType = "INT";
        out.push_back(c);
    }
    // Fewer, larger blocks; changes earlier.
    if (block < rows) {
        KeyCase c = *this;
        c.block = std::min(rows, block * 2);
        out.push_back(c);
    }
    for (size_t i = 0; i < changes.size(); ++i)
        if (changes[i].at > 0) {
            KeyCase c = *this;
            c.changes[i].at--;
            out.push_back(c);
        }
    return out;
}

// Named K, or K1 and K2 for a composite key, as Create declares them.
std::vector<std::string> KeyCase::KeyFields() const {
    if (Composite()) return {"K1", "K2"};
    return {"K"};
}

// The last key field's type: K2's for a composite key.
std::string KeyCase::ProjectKeyType() const { return Composite() ? key2Type : keyType; }

// Same order as the columns Create declares and the values RowValues writes.
std::vector<std::string> KeyCase::Columns() const {
    std::vector<std::string> cols = {"Rid"};
    for (const std::string& k : KeyFields()) cols.push_back(k);
    for (const char* c : {"S", "N", "Cls", "Tag"}) cols.push_back(c);
    if (rowidColumn) cols.push_back("rowid");
    return cols;
}

std::string KeyCase::Create(const std::string& t) const {
    std::string key;
    switch (kind) {
    case Kind::Rowid: key = "K INTEGER PRIMARY KEY"; break;
    case Kind::RowidDesc: key = "K INTEGER PRIMARY KEY DESC"; break;
    case Kind::TextNocase: key = "K TEXT COLLATE NOCASE PRIMARY KEY"; break;
    case Kind::TextRtrim: key = "K TEXT COLLATE RTRIM PRIMARY KEY"; break;
    case Kind::CompositeRowid:
    case Kind::CompositeWithoutRowid: key = "K1 " + keyType + ", K2 " + key2Type; break;
    case Kind::NoKey:
    case Kind::UniqueOnly: key = "K " + keyType; break;
    default: key = "K " + keyType + " PRIMARY KEY"; break;
    }
    // The quoted "rowid" is an ordinary INT column that takes the name from SQLite's built-in
    // rowid.
    std::string sql = "CREATE TABLE " + t + " (Rid INTEGER, " + key + ", S " + sortType + ", N REAL, Cls TEXT, Tag TEXT" +
                      (rowidColumn ? ", \"rowid\" INT" : "") + (Composite() ? ", PRIMARY KEY (K1, K2)" : "") + ")" +
                      (HasRowid() ? "" : " WITHOUT ROWID") + ";";
    // UniqueOnly has no primary key; only this index keeps its keys distinct.
    if (kind == Kind::UniqueOnly) sql += "CREATE UNIQUE INDEX " + t + "_K ON " + t + " (K);";
    return sql;
}

std::string KeyCase::Fill(const std::string& t) const {
    // A negative row count gives an empty table.
    std::vector<int> order(static_cast<size_t>(std::max(rows, 0)));
    for (int i = 0; i < rows; ++i) order[size_t(i)] = i;
    // Written in an order of their own: the rowids follow neither the key nor the sort.
    keys::Draw shuffle(dataSeed);
    // Shuffled with dataSeed alone, while each row's values have their own Draw, so the order
    // never changes a row's values. OR IGNORE drops a row whose key collides, so the table may
    // hold fewer rows than rows.
    for (int i = rows - 1; i > 0; --i) std::swap(order[size_t(i)], order[size_t(shuffle.Below(i + 1))]);
    std::string sql;
    for (int i : order) sql += "INSERT OR IGNORE INTO " + t + " VALUES (" + RowValues(*this, i) + ");";
    return sql;
}

namespace {

// The columns of the statements' ORDER BY, each descending or not.
std::vector<std::pair<std::string, bool>> OrderColumns(const KeyCase& c) {
    const std::string k = c.KeyFields()[0];
    // order 0 gives no ORDER BY; 7 sorts a composite key by K1 then K2 descending, any other by
    // Cls descending then key.
    switch (c.order) {
    case 1: return {{"S", false}};
    case 2: return {{"S", true}};
    case 3: return {{k, false}};
    case 4: return {{k, true}};
    case 5: return {{"S", false}, {"N", true}};
    case 6: return {{"N", false}};
    case 7: return c.Composite() ? std::vector<std::pair<std::string, bool>>{{"K1", false}, {"K2", true}}
                                 : std::vector<std::pair<std::string, bool>>{{"Cls", true}, {k, false}};
    default: return {};
    }
}

}  // namespace

// Comma-joined, each column after prefix; empty when order is 0.
std::string KeyCase::JetOrder(const std::string& prefix) const {
    std::string jet;
    for (const auto& [column, desc] : OrderColumns(*this))
        jet += (jet.empty() ? "" : ", ") + prefix + column + (desc ? " DESC" : "");
    return jet;
}

std::vector<KeyCase::Term> KeyCase::OrderTerms() const {
    std::vector<Term> terms;
    for (const auto& [column, desc] : OrderColumns(*this)) {
        // N is declared REAL and Cls TEXT in Create; K and K1 take keyType, so sort type "" gives
        // NOCASE and INT gives BINARY.
        const std::string declared = column == "S" ? sortType : column == "N" ? "REAL" : column == "Cls" ? "TEXT"
                                     : column == "K2" ? key2Type : keyType;
        // A number field's texts (a mixed field's) sort as SQLite sorts them there: BINARY.
        terms.push_back({column, TextType(declared) ? "NOCASE" : "BINARY", desc});
    }
    return terms;
}

}  // namespace keys
