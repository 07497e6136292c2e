// Text: UTF conversions, the one comparison of text, and Like.
//
// The program compares text one way, everywhere: as SQLite's own NOCASE does.
// The letters A-Z fold to a-z; every other character is itself, so texts
// compare by code point ("é" and "É" are two values, "_" sorts before "a").
// Any SQLite computes that order, so the indexes in the files we write are
// valid for every tool that reads them, and the statements we generate name
// NOCASE (kTextCollation) wherever text is compared, sorted or grouped,
// whatever collation a linked source declares. In-program lookups that must
// agree with the database (class names, key ranges, names) use CompareText.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace dao::detail {
namespace {

// Decodes one code point from UTF-8; invalid bytes stand for themselves.
inline char32_t NextCp(const unsigned char*& p, const unsigned char* end) {
    unsigned c = *p++;
    if (c < 0x80) return c;
    // The lead byte sets how many continuation bytes follow. A byte from 0x80 to 0xBF gives 0 and
    // is returned as its own value, with only that one byte consumed. So is a lead byte whose
    // sequence is cut short by end or by a bad continuation byte.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0 || end - p < extra) return c;
    // The mask keeps the lead byte's payload bits: C3 A9 gives 0xC3 & 0x1F = 0x03, then (0x03 <<
    // 6) | 0x29 = 0xE9.
    char32_t cp = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return c;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // p passes the continuation bytes only once all are checked, so after a failure the next call
    // starts at the byte after the lead.
    p += extra;
    return cp;
}

inline char32_t NextCp16(const char16_t*& p, const char16_t* end) {
    char32_t c = *p++;
    // A high unit followed by a low unit combines: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600. An unpaired surrogate is returned as is, consuming one unit.
    if (c >= 0xD800 && c < 0xDC00 && p < end && *p >= 0xDC00 && *p < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
    }
    return c;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Used only by LowerUtf8 in this file, never by the comparison, which folds A-Z alone.
char32_t FoldLower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x178) return 0xFF;
    // In these paired ranges the even value is the upper one: setting the low bit lowers it (0x100
    // | 1 = 0x101), and an odd value stays.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    // Here the odd value is the upper one: 0x139 becomes 0x13A, and an even value stays.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

// One element of a Like pattern matched at text position.
bool MatchClass(const std::u32string& pat, size_t& pi, char32_t ch) {
    // pat[pi] == '['
    size_t i = pi + 1;
    bool negate = false;
    if (i < pat.size() && pat[i] == '!') {
        negate = true;
        ++i;
    }
    bool hit = false;
    bool first = true;
    // A ']' right after '[' or '[!' is taken as a member, not the end, because first is still
    // true: "[]a]" matches ']' or 'a'.
    while (i < pat.size() && (pat[i] != ']' || first)) {
        first = false;
        char32_t lo = pat[i];
        // lo-hi is a range unless the '-' is followed by ']': "[a-]" holds 'a' and '-'. Bounds
        // compare as folded code points.
        if (i + 2 < pat.size() && pat[i + 1] == '-' && pat[i + 2] != ']') {
            char32_t hi = pat[i + 2];
            if (ch >= lo && ch <= hi) hit = true;
            i += 3;
        } else {
            if (ch == lo) hit = true;
            ++i;
        }
    }
    pi = i < pat.size() ? i + 1 : i;  // past ']'
    // With '!' the result flips: "[!0-9]" matches any character but a digit.
    return hit != negate;
}

// Both strings are already folded. '?' takes one character, '#' one digit, '[' one class, and '*'
// any run; every other code point matches only itself.
bool LikeCps(const std::u32string& t, const std::u32string& p) {
    // Iterative matcher with backtracking to the last '*'.
    size_t ti = 0, pi = 0, starP = std::u32string::npos, starT = 0;
    while (ti < t.size()) {
        if (pi < p.size()) {
            char32_t pc = p[pi];
            if (pc == '*') {
                // Remembers where the pattern resumes after this '*' and the text position at
                // which the '*' so far claims nothing.
                starP = ++pi;
                starT = ti;
                continue;
            }
            if (pc == '?') {
                ++pi;
                ++ti;
                continue;
            }
            // A '#' on a non-digit falls through to the backtrack below, as do a failed class and
            // a failed literal.
            if (pc == '#') {
                if (t[ti] >= '0' && t[ti] <= '9') {
                    ++pi;
                    ++ti;
                    continue;
                }
            } else if (pc == '[') {
                size_t np = pi;
                if (MatchClass(p, np, t[ti])) {
                    pi = np;
                    ++ti;
                    continue;
                }
            } else if (pc == t[ti]) {
                ++pi;
                ++ti;
                continue;
            }
        }
        // With no '*' seen, a mismatch fails. Otherwise the last '*' takes one more character and
        // the rest retries: "abxc" against "a*c" retries at 'b', then 'x', then matches 'c'.
        if (starP == std::u32string::npos) return false;
        pi = starP;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// The fold of the comparison: A-Z to a-z, nothing else.
inline char32_t FoldAscii(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// The pattern is folded as the text is in Match, so "[A-C]" becomes "[a-c]" and matches "B" after
// it folds to 'b'.
std::u32string FoldedCps(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    auto end = p + s.size();
    while (p < end) out += FoldAscii(NextCp(p, end));
    return out;
}

}  // namespace

// Raises a-z and the same ranges FoldLower lowers: 0xE9 becomes 0xC9, 0xFF becomes 0x178, and
// 0x101 becomes 0x100.
char32_t FoldUpper(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c < 0x100) return c;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~char32_t(1);
    // Odd values here are already upper: 0x13A becomes 0x139.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 32;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 37;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 63;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

std::u16string Utf8ToU16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    auto end = p + s.size();
    while (p < end) {
        char32_t cp = NextCp(p, end);
        // 0x1F600 less 0x10000 is 0xF600, giving units 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

// Counts the units Utf8ToU16 would produce for the same text, decoding identically, without
// building them.
size_t U16Length(std::string_view s) {
    size_t n = 0;
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    auto end = p + s.size();
    while (p < end) n += NextCp(p, end) >= 0x10000 ? 2 : 1;
    return n;
}

std::string U16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    const char16_t* p = s.data();
    const char16_t* end = p + s.size();
    while (p < end) AppendUtf8(out, NextCp16(p, end));
    return out;
}

std::string UpperUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    auto end = p + s.size();
    while (p < end) AppendUtf8(out, FoldUpper(NextCp(p, end)));
    return out;
}

// The output is re-encoded from decoded code points, so its byte length can differ from the
// input's.
std::string LowerUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    auto end = p + s.size();
    while (p < end) AppendUtf8(out, FoldLower(NextCp(p, end)));
    return out;
}

// Only bytes 'A' to 'Z' fold. Every byte of a multi-byte sequence is 0x80 or above and compares
// unchanged. When one text is a prefix of the other, the shorter sorts first: "AB" against "abc"
// is -1.
int CompareUtf8(const char* a, size_t na, const char* b, size_t nb) {
    // Byte by byte, as NOCASE compares: UTF-8's byte order is code-point order.
    const size_t n = na < nb ? na : nb;
    for (size_t i = 0; i < n; ++i) {
        unsigned ca = static_cast<unsigned char>(a[i]);
        unsigned cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca += 32;
        if (cb >= 'A' && cb <= 'Z') cb += 32;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return na == nb ? 0 : na < nb ? -1 : 1;
}

// Two texts are equal under CompareUtf8 exactly when their results here are equal byte for byte.
std::string FoldForCompare(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return CompareUtf8(a.data(), a.size(), b.data(), b.size()) == 0;
}

// Bit 1 is set by a byte from 'A' to 'Z', bit 2 by a byte from '[' through 'z'. The scan stops
// once both bits are set, so the result is 0 to 3.
int TextLetters(std::string_view text) {
    int seen = 0;
    for (size_t i = 0; i < text.size() && seen != 3; ++i) {
        const char c = text[i];
        seen |= c >= 'A' && c <= 'Z' ? 1 : c >= '[' && c <= 'z' ? 2 : 0;
    }
    return seen;
}

// plain_ is cleared by any wildcard; folding never alters '*', '?', '#' or '['.
LikePattern::LikePattern(std::string_view pattern) : raw_(pattern), folded_(FoldedCps(pattern)) {
    for (char32_t c : folded_)
        if (c == '*' || c == '?' || c == '#' || c == '[') plain_ = false;
}

bool LikePattern::Match(std::string_view text) const {
    // A plain pattern compares with the same A-Z fold as LikeCps, so "ABC" matches "abc".
    if (plain_) return CompareUtf8(text.data(), text.size(), raw_.data(), raw_.size()) == 0;
    // One buffer per thread: a scan matches a million texts without allocating.
    thread_local std::u32string t;
    t.clear();
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    auto end = p + text.size();
    while (p < end) t += FoldAscii(NextCp(p, end));
    return LikeCps(t, folded_);
}

// Folds and scans the pattern on every call; a LikePattern kept across many texts does that once.
bool LikeUtf8(std::string_view text, std::string_view pattern) { return LikePattern(pattern).Match(text); }

// Only the space character is trimmed. An all-space text gives an empty string, because e never
// passes b.
std::string TrimSpaces(std::string_view s, bool left, bool right) {
    size_t b = 0, e = s.size();
    if (left)
        while (b < e && s[b] == ' ') ++b;
    if (right)
        while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace dao::detail

namespace dao {

// Surrogate pairs are decoded before comparing, so U+1F600 (units D83D DE00) sorts above U+FF21 as
// its UTF-8 bytes do. Raw units would put it below.
int CompareText(std::u16string_view a, std::u16string_view b) {
    // By code point, as the UTF-8 bytes of the same texts compare.
    const char16_t* pa = a.data();
    const char16_t* ea = pa + a.size();
    const char16_t* pb = b.data();
    const char16_t* eb = pb + b.size();
    while (pa < ea && pb < eb) {
        char32_t ca = detail::FoldAscii(detail::NextCp16(pa, ea));
        char32_t cb = detail::FoldAscii(detail::NextCp16(pb, eb));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (pa < ea) return 1;
    if (pb < eb) return -1;
    return 0;
}

int CompareText(std::string_view a, std::string_view b) {
    return detail::CompareUtf8(a.data(), a.size(), b.data(), b.size());
}

namespace {

// A number as SQLite holds it: an integer, or a real.
struct KeyNumber {
    // Tells which of i or d holds the value; the other is zero.
    bool integer;
    int64_t i;
    double d;
};

KeyNumber NumberOfKey(const VARIANT& v) {
    switch (v.vt) {
    case VT_I1: return {true, v.cVal, 0};
    case VT_UI1: return {true, v.bVal, 0};
    case VT_I2: return {true, v.iVal, 0};
    case VT_UI2: return {true, v.uiVal, 0};
    case VT_I4: return {true, v.lVal, 0};
    case VT_UI4: return {true, v.ulVal, 0};
    case VT_INT: return {true, v.intVal, 0};
    case VT_UINT: return {true, v.uintVal, 0};
    case VT_I8: return {true, v.llVal, 0};
    // True counts as -1 and false as 0.
    case VT_BOOL: return {true, v.boolVal ? -1 : 0, 0};
    case VT_CY:
        // Currency is scaled by 10000: 30000 is the integer 3, and 125000 is the real 12.5.
        if (v.cyVal.int64 % 10000 == 0) return {true, v.cyVal.int64 / 10000, 0};
        return {false, 0, double(v.cyVal.int64) / 10000.0};
    case VT_UI8:
        // Values above INT64_MAX do not fit i and are compared as reals.
        if (v.ullVal <= uint64_t(INT64_MAX)) return {true, int64_t(v.ullVal), 0};
        return {false, 0, double(v.ullVal)};
    default: return {false, 0, VarToDouble(v)};
    }
}

// An integer against a real, exactly (a double holds no integer above 2^53
// that it does not round).
int CompareIntReal(int64_t i, double d) {
    // A real below -2^63 is smaller than every integer, and one from 2^63 up is larger than every
    // integer.
    if (d < -9223372036854775808.0) return 1;
    if (d >= 9223372036854775808.0) return -1;
    const int64_t whole = int64_t(d);  // toward zero
    if (i != whole) return i < whole ? -1 : 1;
    // With equal whole parts the fraction decides. 3 against 3.5 leaves 0.5 and gives -1; -3
    // against -3.5 leaves -0.5 and gives 1.
    const double rest = d - double(whole);
    return rest > 0 ? -1 : rest < 0 ? 1 : 0;
}

int CompareNumbers(const KeyNumber& a, const KeyNumber& b) {
    if (a.integer && b.integer) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    if (a.integer) return CompareIntReal(a.i, b.d);
    // The integer is b here, so the sign is reversed.
    if (b.integer) return -CompareIntReal(b.i, a.d);
    return a.d < b.d ? -1 : a.d > b.d ? 1 : 0;
}

// SQLite's classes of values, in its order.
int ClassOfKey(const VARIANT& v) {
    // Empty and Null sort first, then numbers (every type not listed), then text, then byte
    // arrays.
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
    if (v.vt == VT_BSTR) return 2;
    if (v.vt == (VT_ARRAY | VT_UI1)) return 3;
    return 1;
}

std::string_view BytesOf(const VARIANT& v) {
    void* p = nullptr;
    LONG lb = 0, ub = -1;
    SafeArrayGetLBound(v.parray, 1, &lb);
    SafeArrayGetUBound(v.parray, 1, &ub);
    SafeArrayAccessData(v.parray, &p);
    SafeArrayUnaccessData(v.parray);  // the array outlives the comparison
    return std::string_view(static_cast<const char*>(p), p ? size_t(ub - lb + 1) : 0);
}

}  // namespace

int CompareKeys(const VARIANT& a, const VARIANT& b) {
    // A variant held by reference is unwrapped on either side before its class is taken.
    if (a.vt == (VT_VARIANT | VT_BYREF)) return CompareKeys(*a.pvarVal, b);
    if (b.vt == (VT_VARIANT | VT_BYREF)) return CompareKeys(a, *b.pvarVal);
    const int ca = ClassOfKey(a), cb = ClassOfKey(b);
    // Values of different classes never compare equal: any number sorts before any text.
    if (ca != cb) return ca < cb ? -1 : 1;
    switch (ca) {
    case 0: return 0;
    case 1: return CompareNumbers(NumberOfKey(a), NumberOfKey(b));
    case 2:
        // A null BSTR is read as empty text of length 0.
        return CompareText(std::u16string_view(a.bstrVal ? a.bstrVal : u"", SysStringLen(a.bstrVal)),
                           std::u16string_view(b.bstrVal ? b.bstrVal : u"", SysStringLen(b.bstrVal)));
    default: {
        const std::string_view x = BytesOf(a), y = BytesOf(b);
        // Bytes compare as memcmp does over the shared length; on a tie the shorter array sorts
        // first.
        const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
        if (c) return c < 0 ? -1 : 1;
        return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    }
    }
}

// Both sides go through U16ToUtf8, so a surrogate pair becomes one code point before matching.
bool LikeText(std::u16string_view text, std::u16string_view pattern) {
    return detail::LikeUtf8(detail::U16ToUtf8(text), detail::U16ToUtf8(pattern));
}

}  // namespace dao
