// The kinds of primary key a data table of the benchmarks may have, picked by
// name ("--key NAME"), so that each is timed at full size: a quadratic path
// hides in the kind nobody timed. The keys are not in the order the rows are
// stored: row r (1-based) of n gets the key of Spread(r, n), a permutation.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

struct BenchKey {
    const char* name;
    const char* column;      // the key column Id as declared
    const char* constraint;  // after the columns ("" for none)
    const char* options;     // after the column list
    enum Value { Integer, Text, Real } value;
    bool region;  // a second key field Region before Id
};

inline const BenchKey kBenchKeys[] = {
    {"rowid", "Id INTEGER PRIMARY KEY", "", "", BenchKey::Integer, false},
    {"desc", "Id INTEGER PRIMARY KEY DESC", "", "", BenchKey::Integer, false},
    {"int", "Id INT PRIMARY KEY", "", "", BenchKey::Integer, false},
    {"text", "Id TEXT PRIMARY KEY", "", "", BenchKey::Text, false},
    {"nocase", "Id TEXT PRIMARY KEY COLLATE NOCASE", "", "", BenchKey::Text, false},
    {"real", "Id REAL PRIMARY KEY", "", "", BenchKey::Real, false},
    {"without-rowid", "Id INT PRIMARY KEY", "", " WITHOUT ROWID", BenchKey::Integer, false},
    {"composite", "Id INT NOT NULL", ", PRIMARY KEY (Region, Id)", " WITHOUT ROWID", BenchKey::Integer, true},
};

// The value after `flag` among the arguments, the two removed from them;
// `otherwise` when the flag is not given.
inline std::string TakeOption(int& argc, char** argv, const char* flag, std::string otherwise) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0) {
            otherwise = argv[i + 1];
            for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    return otherwise;
}

// The kind named by "--key NAME" among the arguments (removed from them), or
// by the environment variable `variable`; "rowid" when neither names one.
// Null for a name that is no kind.
inline const BenchKey* PickBenchKey(int& argc, char** argv, const char* variable = nullptr) {
    const char* v = variable ? std::getenv(variable) : nullptr;
    const std::string name = TakeOption(argc, argv, "--key", v && *v ? v : "rowid");
    for (const BenchKey& k : kBenchKeys)
        if (name == k.name) return &k;
    std::fprintf(stderr, "no key kind %s; one of:", name.c_str());
    for (const BenchKey& k : kBenchKeys) std::fprintf(stderr, " %s", k.name);
    std::fprintf(stderr, "\n");
    return nullptr;
}

// A permutation of 1..n: keys far from the order rows are written in.
inline long Spread(long r, long n) {
    long m = 48271;
    while (std::gcd(m, n) != 1) ++m;
    return long((__int128(r - 1) * m) % n) + 1;
}

// The columns that come before the rest of a row: Region (when the kind has
// it), then Id; returns how many.
inline int KeyColumns(const BenchKey& k, std::string& columns) {
    columns = k.region ? std::string("Region INT NOT NULL, ") + k.column : k.column;
    return k.region ? 2 : 1;
}

// Binds the key values of the row whose spread number is p from parameter i on; returns the next parameter.
inline int BindBenchKey(const BenchKey& k, sqlite3_stmt* st, int i, long p) {
    if (k.region) sqlite3_bind_int64(st, i++, p % 7);
    if (k.value == BenchKey::Integer) {
        sqlite3_bind_int64(st, i, p);
    } else if (k.value == BenchKey::Real) {
        sqlite3_bind_double(st, i, double(p) + 0.5);
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "k%08ld", p);
        sqlite3_bind_text(st, i, text, -1, SQLITE_TRANSIENT);
    }
    return i + 1;
}

// The same key values as SQL over a number p: "Region, Id" or "Id".
inline std::string BenchKeySql(const BenchKey& k, const std::string& p) {
    const std::string id = k.value == BenchKey::Integer ? p
                           : k.value == BenchKey::Real  ? "(" + p + ") + 0.5"
                                                        : "printf('k%08d', " + p + ")";
    return k.region ? "(" + p + ") % 7, " + id : id;
}
