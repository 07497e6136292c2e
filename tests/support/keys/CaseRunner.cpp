/*
 * Runs key cases through a driver that returns violation texts, where an empty list means the case
 * passed. Cases are drawn from a seed by index (Drawn), parsed from text (Fixed), or chosen
 * through environment variables (FromEnvironment). Each failure is reported with a command line
 * that reruns it and, unless KEYS_SHRINK is 0, with the smallest case Shrink finds that fails with
 * the same signature. Cases matching a known fault are left out unless KEYS_KNOWN is set nonzero.
 */
#include "CaseRunner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>

namespace keys {

namespace {

// The seed of the cases the test command runs.
constexpr uint64_t kSeed = 20261213;

// The text before the first ':' of the first violation: "order: x" gives "order". A violation with
// no colon gives the whole text, and no violations give "".
std::string Signature(const std::vector<std::string>& violations) {
    return violations.empty() ? std::string() : violations[0].substr(0, violations[0].find(':'));
}

// This program with the environment the test command gives it, as a command.
std::string Program() {
    std::string command;
    // Only the variables that are set are put in front. readlink does not terminate path, so its
    // length n is used instead.
    for (const char* name : {"QT_QPA_PLATFORM", "TESSARY_CLASSES", "TESSARY_REGISTRY", "TESSARY_SOURCE_DIR", "TESSARY_BINARY_DIR"})
        if (const char* v = std::getenv(name)) command += std::string(name) + "=" + v + " ";
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return command + (n > 0 ? std::string(path, size_t(n)) : std::string("<test program>"));
}

std::string Report(const std::vector<std::string>& violations) {
    std::string s;
    for (const std::string& v : violations) s += "\n    " + v;
    return s;
}

// An unset or empty variable gives otherwise. Text that is not a number gives 0 through strtol.
long Env(const char* name, long otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : otherwise;
}

}  // namespace

uint64_t CaseRunner::Seed() {
    const char* v = std::getenv("KEYS_SEED");
    return v && *v ? std::strtoull(v, nullptr, 10) : kSeed;
}

// An exception becomes a single violation beginning "error", so its signature is "error".
std::vector<std::string> CaseRunner::Run(const KeyCase& c) const {
    try {
        return mDriver(c);
    } catch (const std::exception& e) {
        return {std::string("error: ") + e.what()};
    }
}

// Greedy: takes the first smaller case whose signature matches and starts again from it. It stops
// when no candidate matches or when the deadline passes (KEYS_SHRINK_SECONDS, 60 by default). A
// candidate that passes or fails differently is never taken, and with no match the failing case
// itself is returned.
KeyCase CaseRunner::Shrink(const KeyCase& failing, const std::string& signature) const {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(Env("KEYS_SHRINK_SECONDS", 60));
    KeyCase best = failing;
    for (bool smaller = true; smaller && Clock::now() < until;) {
        smaller = false;
        for (const KeyCase& c : best.Smaller()) {
            if (Clock::now() >= until) break;
            if (Signature(Run(c)) == signature) {
                best = c;
                smaller = true;
                break;
            }
        }
    }
    return best;
}

const Known* CaseRunner::KnownFault(const KeyCase& c) const {
    // A nonzero KEYS_KNOWN turns the filter off. Otherwise the first matching entry is returned as
    // a pointer into mKnown.
    if (Env("KEYS_KNOWN", 0)) return nullptr;
    for (const Known& k : mKnown)
        if (k.meets(c)) return &k;
    return nullptr;
}

void CaseRunner::Drawn(uint64_t seed, int first, int count) const {
    const bool shrink = Env("KEYS_SHRINK", 1) != 0;
    std::map<std::string, int> left;
    // Each case depends only on the seed and its index, so one case can be drawn again alone, as
    // the "again" line does with KEYS_FIRST=i KEYS_CASES=1.
    for (int i = first; i < first + count; ++i) {
        const KeyCase c = KeyCase::Draw(seed, i, mPaths);
        if (const Known* k = KnownFault(c)) {
            // Left-out cases are counted per fault for the summary printed after the loop.
            ++left[k->fault];
            continue;
        }
        const auto began = std::chrono::steady_clock::now();
        const auto violations = Run(c);
        // Any value of KEYS_TIMES, even an empty one, turns the timing lines on.
        if (std::getenv("KEYS_TIMES"))
            std::printf("KEYS_TIME %d %.3f %s\n", i,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), c.Text().c_str());
        if (violations.empty()) continue;
        const std::string program = Program();
        std::string text = "case " + std::to_string(i) + " of seed " + std::to_string(seed) + ": " + c.Text() +
                           Report(violations) + "\n  again: KEYS_SEED=" + std::to_string(seed) + " KEYS_FIRST=" +
                           std::to_string(i) + " KEYS_CASES=1 " + program + " --gtest_filter='*Environment*'";
        if (shrink) {
            const KeyCase small = Shrink(c, Signature(violations));
            text += "\n  smallest: KEYS_CASE='" + small.Text() + "' " + program + " --gtest_filter='*Environment*'" +
                    Report(Run(small));
        }
        // ADD_FAILURE lets the loop go on, so one run reports every failing case.
        ADD_FAILURE() << text;
        std::printf("KEYS_FAILED seed=%llu case=%d %s\n", static_cast<unsigned long long>(seed), i, Signature(violations).c_str());
    }
    for (const auto& [fault, n] : left) std::printf("left out (known fault, KEYS_KNOWN=1 runs them): %d cases of %s\n", n, fault.c_str());
}

void CaseRunner::Fixed(const std::string& text) const {
    const auto c = KeyCase::Parse(text);
    ASSERT_TRUE(c) << "not a case: " << text;
    if (const Known* k = KnownFault(*c)) GTEST_SKIP() << "expected to fail until fixed: " << k->fault;
    const auto violations = Run(*c);
    EXPECT_TRUE(violations.empty()) << text << Report(violations) << "\n  again: KEYS_CASE='" << text << "' "
                                    << Program() << " --gtest_filter='*Environment*'";
}

bool CaseRunner::FromEnvironment() const {
    // KEYS_CASE comes before KEYS_SEED and KEYS_FIRST. True is returned even when the text does
    // not parse, since the run was still asked for.
    if (const char* text = std::getenv("KEYS_CASE"); text && *text) {
        const auto c = KeyCase::Parse(text);
        EXPECT_TRUE(c) << "not a case: " << text;
        if (!c) return true;
        const auto violations = Run(*c);
        std::string smallest;
        if (!violations.empty() && Env("KEYS_SHRINK", 1) != 0) {
            const KeyCase small = Shrink(*c, Signature(violations));
            smallest = "\n  smallest: KEYS_CASE='" + small.Text() + "'" + Report(Run(small));
        }
        EXPECT_TRUE(violations.empty()) << c->Text() << Report(violations) << smallest;
        return true;
    }
    // False means no variable asked for a run. Otherwise the defaults are seed kSeed, first case 0
    // and 100 cases.
    if (!std::getenv("KEYS_SEED") && !std::getenv("KEYS_FIRST")) return false;
    Drawn(Seed(), int(Env("KEYS_FIRST", 0)), int(Env("KEYS_CASES", 100)));
    return true;
}

}  // namespace keys
