// The random draws of a key case and the values of its rows, as SQLite
// literals: keys of every type a field may hold, Nulls, equal sort values,
// texts that differ only in case, by accents or by trailing spaces.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>

namespace keys {

struct KeyCase;

// The generator's own numbers: mt19937_64's sequence is fixed by the standard,
// so a seed draws the same case on every machine.
class Draw {
public:
    explicit Draw(uint64_t seed) : mGen(seed) {}
    uint64_t Next() { return mGen(); }
    int Below(int n) { return n <= 0 ? 0 : int(mGen() % uint64_t(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <class T>
    T Pick(std::initializer_list<T> v) {
        return *(v.begin() + Below(int(v.size())));
    }

private:
    std::mt19937_64 mGen;
};

// Two numbers into one seed.
uint64_t Mix(uint64_t a, uint64_t b);

// Row i of the case (from 0) as the values of its columns, in their order.
std::string RowValues(const KeyCase& c, int i);
// A new value of key field `field` (0: K or K1, 1: K2), of a sort value, of N.
std::string KeyValue(const KeyCase& c, int field, Draw& r);
std::string SortValue(const KeyCase& c, Draw& r);
std::string NumberValue(Draw& r);
// A value beside the literal one: the same text with a letter more or less or
// in the other case, the next number, a longer blob.
std::string Neighbour(const std::string& literal, Draw& r);
std::string TextLiteral(const std::string& utf8);

}  // namespace keys
