// Runs key cases in a test program: drawn ones by seed (the fixed seed in the
// test command, any seed through the environment), numbered fixed ones, or
// one case written out. A failing drawn case is made smaller while it keeps
// failing the same way, and printed as a command that runs it again:
//   KEYS_SEED=<n> KEYS_FIRST=<i> KEYS_CASES=<count>   drawn cases i... of seed n
//   KEYS_CASE='<case text>'                            that case alone
// with --gtest_filter='*Environment*'; KEYS_SHRINK=0 leaves a failing case as
// drawn. Drawn cases that meet a known fault not fixed yet are left out of the
// test command, and said so; KEYS_KNOWN=1 runs them too (the fuzz script does).
#pragma once

#include "KeyCase.h"

#include <functional>
#include <string>
#include <vector>

namespace keys {

// A driver runs the case's path on the program and returns the violations.
using Driver = std::function<std::vector<std::string>(const KeyCase&)>;

// A fault found and not fixed yet, and the cases that meet it.
struct Known {
    const char* fault;
    std::function<bool(const KeyCase&)> meets;
};

class CaseRunner {
public:
    CaseRunner(std::vector<Path> paths, Driver driver, std::vector<Known> known = {})
        : mPaths(std::move(paths)), mDriver(std::move(driver)), mKnown(std::move(known)) {}

    // The seed of the test command, or KEYS_SEED.
    static uint64_t Seed();
    // Cases first..first+count-1 of the seed; each failure is added to the test with its command.
    void Drawn(uint64_t seed, int first, int count) const;
    // A fixed case, written out: it must pass, unless it meets a known fault.
    void Fixed(const std::string& text) const;
    // What the environment asks for; false when it asks for nothing.
    bool FromEnvironment() const;

private:
    std::vector<std::string> Run(const KeyCase& c) const;
    KeyCase Shrink(const KeyCase& c, const std::string& signature) const;
    const Known* KnownFault(const KeyCase& c) const;
    std::vector<Path> mPaths;
    Driver mDriver;
    std::vector<Known> mKnown;
};

}  // namespace keys
