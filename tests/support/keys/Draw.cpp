/*
 * Turns a case and a seed into SQLite literals for keys, sort values, numbers and whole rows. A
 * declared type is first reduced to a rough class, and each field mostly gets values of that
 * class, edge values included; a mixed case sometimes gets another class. Every draw goes through
 * a Draw, so one seed always gives the same literals. RowValues seeds a fresh Draw for each row,
 * and Neighbour reads a literal back to write one beside it.
 */
#include "Draw.h"

#include "KeyCase.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace keys {

namespace {

enum class Class { Integer, Real, Text, Blob, None };

// Upper-cases the type and cuts it at " COLLATE"; "INT" is tested before "TEXT", so a type holding
// both counts as Integer. "LONG" is named on its own because it holds no "INT". Any other
// non-empty type, such as "REAL" or "NUMERIC", falls to Real.
Class ClassOf(const std::string& declared) {
    std::string u;
    for (char c : declared) u += char(std::toupper(static_cast<unsigned char>(c)));
    u = u.substr(0, u.find(" COLLATE"));
    if (u.empty()) return Class::None;
    if (u.find("INT") != std::string::npos || u == "LONG") return Class::Integer;
    if (u.find("TEXT") != std::string::npos || u.find("CHAR") != std::string::npos) return Class::Text;
    if (u.find("BLOB") != std::string::npos) return Class::Blob;
    return Class::Real;
}

// u picks the band: 86% (93% when fit) small values, e.g. scale 10 gives Below(40) - 2, so -2..37.
// Then ±2^53 ±2, then 2^31 ±5, which also takes the top band when not wide. Only wide fields reach
// 2^62 or INT64_MAX.
std::string IntValue(Draw& r, int scale, bool wide, bool fit = false) {
    const int u = r.Below(100);
    int64_t v;
    if (u < 86 || (fit && u < 93)) v = int64_t(r.Below(scale * 4)) - scale / 4;
    else if (u < 93) v = (r.Chance(50) ? 1 : -1) * (int64_t(1) << 53) + r.Below(5) - 2;  // around 2^53
    else if (u < 97 || !wide) v = (int64_t(1) << 31) + r.Below(10) - 5;
    else v = r.Chance(50) ? (int64_t(1) << 62) + r.Below(100) : INT64_MAX - r.Below(3);
    return std::to_string(v);
}

std::string RealValue(Draw& r, int scale, bool fit = false) {
    const int u = r.Below(100);
    double v;
    // With scale 10 this gives -5..14 plus one of the fractions, so equal values repeat often.
    if (u < 85 || (fit && u < 90)) v = double(r.Below(scale * 2) - 5) + r.Pick({0.0, 0.5, 0.25, 0.1, 0.3});
    else if (u < 90) v = r.Pick({1e15 + 0.5, 9007199254740992.0, -9007199254740993.0, 1e-300, 1e300});
    else if (u < 95) v = r.Chance(50) ? 0.0 : -0.0;
    else v = double(r.Below(scale));
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    std::string s = b;
    // %.17g prints 3.0 as "3" and -0.0 as "-0"; the added ".0" keeps SQLite reading a real, not an
    // integer. 'n' covers "inf" and "nan".
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

std::string TextValue(Draw& r, int scale, bool longer = true) {
    static const char* const kStems[] = {"a",  "A",  "b", "B", "ab", "AB", "Ab", "\xC3\xA9", "\xC3\x89", "e",
                                         "E",  "\xC3\xA4", "\xC3\x84", "\xC3\x9F", "_", "[", "^", "`", "z", "Z",
                                         "k",  "K",  "~", "0", "10", "9",  " a", ""};
    // Chance(1) is drawn before longer is tested, so the same number of draws is used whatever
    // longer is.
    if (r.Chance(1) && longer) return TextLiteral(std::string(300, 'x') + std::to_string(r.Below(scale)));
    std::string t = kStems[r.Below(int(std::size(kStems)))];
    if (r.Chance(75)) t += std::to_string(r.Below(scale * 2));
    // A trailing space in 8% of texts (two in 30% of those) gives RTRIM something to compare.
    if (r.Chance(8)) t += r.Chance(70) ? " " : "  ";
    return TextLiteral(t);
}

std::string BlobValue(Draw& r) {
    static const char* const kBytes[] = {"00", "01", "41", "61", "FF"};
    std::string s = "X'";
    // Zero to three bytes; zero gives the empty blob X''.
    for (int n = r.Below(4); n-- > 0;) s += kBytes[r.Below(5)];
    return s + "'";
}

std::string AnyValue(Draw& r, int scale, bool longer) {
    switch (r.Below(4)) {
    case 0: return IntValue(r, scale, false);
    case 1: return RealValue(r, scale);
    case 2: return TextValue(r, scale, longer);
    default: return BlobValue(r);
    }
}

// K1 of a composite key: few values, so that K2 tells rows apart.
std::string GroupValue(Class c, Draw& r) {
    if (c == Class::Integer) return std::to_string(1 + r.Below(3));
    return TextLiteral(r.Pick<std::string>({"r1", "r2", "R1", "\xC3\xA9"}));
}

// At least 10, otherwise the row count, so value ranges grow with the table.
int Scale(const KeyCase& c) { return c.rows < 10 ? 10 : c.rows; }

}  // namespace

namespace {

uint64_t SplitMix(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// Hashes a, folds in b, and hashes again, so neighbouring indexes of one seed still give far-apart
// seeds.
uint64_t Mix(uint64_t a, uint64_t b) { return SplitMix(SplitMix(a) ^ b); }

// Doubles each single quote: it's becomes 'it''s'. Bytes pass unchanged, UTF-8 included.
std::string TextLiteral(const std::string& utf8) {
    std::string s = "'";
    for (char c : utf8) {
        if (c == '\'') s += '\'';
        s += c;
    }
    return s + "'";
}

std::string KeyValue(const KeyCase& c, int field, Draw& r) {
    const int scale = Scale(c);
    // Null is drawn first, so a nulls case gets NULL in 8% of key values whatever the type.
    if (c.nulls && r.Chance(8)) return "NULL";
    const Class cls = ClassOf(field == 1 ? c.key2Type : c.keyType);
    if (c.Composite() && field == 0) return GroupValue(cls, r);
    // The program's statistics refuse any text longer than 255 characters and
    // a number field holding texts (not only a key's): in a project's table
    // such values are drawn in its key alone.
    const bool app = c.path == Path::Grid || c.path == Path::Marks || c.path == Path::Classify;
    // In a project path a value may be long or of another class only when not fit, Named, not
    // UniqueOnly, and in the only or last key field.
    const bool longer = !c.fit && (!app || (c.Named() && c.kind != Kind::UniqueOnly && (!c.Composite() || field == 1)));
    const bool other = c.mixed && longer && r.Chance(15);
    switch (cls) {
    case Class::Integer:
        if (other) return r.Chance(50) ? TextValue(r, scale, longer) : RealValue(r, scale, c.fit);
        // wide follows keyType alone, for either field.
        return IntValue(r, scale, c.keyType == "BIGINT", c.fit);
    case Class::Real: return other ? (r.Chance(50) ? TextValue(r, scale, longer) : BlobValue(r)) : RealValue(r, scale, c.fit);
    case Class::Text: return other ? BlobValue(r) : TextValue(r, scale, longer);
    case Class::Blob: return other ? (r.Chance(50) ? IntValue(r, scale, false) : TextValue(r, scale, longer)) : BlobValue(r);
    default: return AnyValue(r, scale, longer);
    }
}

std::string SortValue(const KeyCase& c, Draw& r) {
    // Small value sets, so many rows tie on S and the order falls to later terms.
    if (r.Chance(10)) return "NULL";
    switch (ClassOf(c.sortType)) {
    case Class::Integer: return std::to_string(r.Below(5));
    case Class::Text:
        return TextLiteral(r.Pick<std::string>({"a", "A", "b", "B", "\xC3\xA9", "\xC3\x89", "a ", "", "_", "10", "9"}));
    case Class::Real: return r.Pick<std::string>({"0.5", "1.0", "1.5", "-2.25", "10000000000.0"});
    default:
        switch (r.Below(4)) {
        case 0: return std::to_string(r.Below(5));
        case 1: return r.Pick<std::string>({"0.5", "1.5"});
        case 2: return TextLiteral(r.Pick<std::string>({"a", "A", "b", "\xC3\xA9"}));
        default: return r.Chance(20) ? "X'00'" : "'b'";
        }
    }
}

std::string NumberValue(Draw& r) {
    return std::to_string(r.Below(100)) + (r.Chance(20) ? ".5" : "");
}

// Columns in the order Columns() lists: Rid, keys, S, N, Cls, Tag, then rowid if present. Each row
// has its own Draw, so a row's values never depend on other rows.
std::string RowValues(const KeyCase& c, int i) {
    Draw r(Mix(c.dataSeed, uint64_t(i) + 1));
    const int rid = i + 1;
    std::string v = std::to_string(rid);
    for (size_t f = 0; f < c.KeyFields().size(); ++f) v += ", " + KeyValue(c, int(f), r);
    v += ", " + SortValue(c, r);
    // For i = 2: 74 + Below(5) gives N 74..78, so Cls is 'b' unless the 10% flip turns it to 'a'.
    const int n = (i * 37 + r.Below(5)) % 100;
    v += ", " + std::to_string(n) + (r.Chance(20) ? ".5" : "");
    v += std::string(", '") + ((n < 50) != r.Chance(10) ? "a" : "b") + "'";
    v += ", 't" + std::to_string(rid) + ".0'";
    if (c.rowidColumn) v += ", " + std::to_string(r.Below(1000));
    return v;
}

std::string Neighbour(const std::string& literal, Draw& r) {
    if (literal == "NULL") return literal;
    if (literal.rfind("X'", 0) == 0) {
        std::string inner = literal.substr(2, literal.size() - 3);
        // Adds or drops one byte, two hex digits; a blob with no byte to drop always grows.
        if (r.Chance(50) || inner.size() < 2) inner += "00";
        else inner.erase(inner.size() - 2);
        return "X'" + inner + "'";
    }
    if (literal[0] == '\'') {
        std::string inner;
        // Undoes TextLiteral's quote doubling by skipping the second quote of each pair.
        for (size_t i = 1; i + 1 < literal.size(); ++i) {
            inner += literal[i];
            if (literal[i] == '\'') ++i;
        }
        switch (r.Below(4)) {
        case 0: inner += "0"; break;
        case 1: inner += " "; break;
        case 2:
            // A whole character less, not a byte of one.
            while (!inner.empty() && (static_cast<unsigned char>(inner.back()) & 0xC0) == 0x80) inner.pop_back();
            if (!inner.empty()) inner.pop_back();
            break;
        default:
            // Flips the case of the first ASCII letter only; a text with none comes back the same.
            for (char& ch : inner)
                if (std::isalpha(static_cast<unsigned char>(ch))) {
                    ch = std::isupper(static_cast<unsigned char>(ch)) ? char(std::tolower(ch)) : char(std::toupper(ch));
                    break;
                }
        }
        return TextLiteral(inner);
    }
    // A '.', exponent or "inf"/"nan" marks a real, which moves by ±0.5.
    if (literal.find_first_of(".eEn") != std::string::npos) {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", std::strtod(literal.c_str(), nullptr) + (r.Chance(50) ? 0.5 : -0.5));
        std::string s = b;
        return s.find_first_of(".en") == std::string::npos ? s + ".0" : s;
    }
    const int64_t v = std::strtoll(literal.c_str(), nullptr, 10);
    // At INT64_MAX the step goes down and at INT64_MIN up, so the sum never overflows.
    return std::to_string(r.Chance(50) ? (v == INT64_MAX ? v - 1 : v + 1) : (v == INT64_MIN ? v + 1 : v - 1));
}

}  // namespace keys
