// Keys, values, enumeration and deletion in one store file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "HeldLock.h"
#include "SmallDisk.h"
#include "registry/registry.h"
#include "test_util.h"

// Another process making a file of the name a damaged store is set aside
// under, between the store's choice of the name and its move: the first move
// to such a name finds the file made. With gNoReplaceRefused the file system
// knows no rename that never replaces.
namespace {
// One-shot switch: while set, the next rename or link whose destination contains ".damaged-" first
// finds a file already made at that name. PlantAt clears it before writing, so only the first such
// move meets the planted file and every later move goes through untouched.
bool gPlant = false;
// While set, renameat2 with any nonzero flags fails with EINVAL. With no flags it still passes
// through, so the store must get by with moves that take no flags.
bool gNoReplaceRefused = false;
// Moves whose destination lacks ".damaged-" are never touched, so the store's ordinary writes run
// as usual even while gPlant is set. The planted file holds "another's", which is what the test
// later looks for among the set-aside copies.
void PlantAt(const char* to) {
    if (!gPlant || std::string(to).find(".damaged-") == std::string::npos) return;
    gPlant = false;
    std::ofstream(to) << "another's";
}
}  // namespace

// Shadows the library rename for the whole test binary. The real work goes through the raw
// renameat system call with AT_FDCWD, which gives rename's own meaning without calling back into
// this definition.
extern "C" int rename(const char* from, const char* to) {
    PlantAt(to);
    return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

// Refusing any flag with EINVAL makes the file system look as if it had no rename that never
// replaces. Calls with flags 0 behave as plain renames after the plant.
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if (gNoReplaceRefused && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    PlantAt(to);
    return int(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

// Planting before the real call means a link made to the chosen name finds the name taken. linkat
// never replaces an existing name, so that link fails with EEXIST.
extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    PlantAt(to);
    return int(::syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}

namespace {

// Returns the file's bytes exactly, embedded NULs included, because it reads in binary mode
// through the stream buffer.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// rfind(prefix, 0) == 0 is a prefix test on the entry name. For base "user.reg" it matches
// "user.reg.damaged-" followed by anything, but never a copy made for "cut.reg". Full paths are
// returned so callers can read or remove them directly.
std::vector<std::string> DamagedCopies(const std::string& dir, const std::string& base) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.rfind(base + ".damaged-", 0) == 0) out.push_back(e.path().string());
    }
    return out;
}

// For the fixture's lifetime, each test has a fresh temporary folder, with the user store and the
// class store both pointed at files inside it.
class RegistryTest : public ::testing::Test {
protected:
    testutil::TempDir dir;
    testutil::ScopedEnv user{"TESSARY_REGISTRY", dir.File("user.reg")};
    testutil::ScopedEnv classes{"TESSARY_CLASSES", dir.File("classes.reg")};

    // Creates or opens the path under the current user root with full access. A failure is only a
    // non-fatal expectation, so the caller then gets a null handle. The disposition pointer is
    // optional.
    HKEY Create(const char* path, uint32_t* disposition = nullptr) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &k, disposition), ERROR_SUCCESS);
        return k;
    }
    // Walks indexes from 0 until a call stops returning success. Any error ends the list, not just
    // running out of items.
    std::vector<std::string> Keys(HKEY k) {
        std::vector<std::string> out;
        std::string name;
        for (uint32_t i = 0; RegEnumKey(k, i, &name) == ERROR_SUCCESS; ++i) out.push_back(name);
        return out;
    }
    // Lists value names in the order the store enumerates them, with the same stop rule as Keys.
    std::vector<std::string> Values(HKEY k) {
        std::vector<std::string> out;
        std::string name;
        for (uint32_t i = 0; RegEnumValue(k, i, &name) == ERROR_SUCCESS; ++i) out.push_back(name);
        return out;
    }
};

TEST_F(RegistryTest, StringsDwordsAndTheDefaultValue) {
    uint32_t disp = 0;
    HKEY k = Create("Software\\Tavrel\\Tessary\\Settings", &disp);
    // None of the four levels existed, so the first create reports a new key.
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    const char text[] = "C:\\Projects\\iris.txp";
    // sizeof text counts the terminating NUL: 20 characters plus 1 gives 21, the size the later
    // queries expect.
    ASSERT_EQ(RegSetValueEx(k, "LastFile", 0, REG_SZ, text, sizeof text), ERROR_SUCCESS);
    uint32_t n = 42;
    ASSERT_EQ(RegSetValueEx(k, "Count", 0, REG_DWORD, &n, 4), ERROR_SUCCESS);
    // A null name sets the key's unnamed value, read back further down through the empty name "".
    // 8 is the seven letters plus their NUL.
    ASSERT_EQ(RegSetValueEx(k, nullptr, 0, REG_SZ, "default", 8), ERROR_SUCCESS);
    // Three bytes with no NUL, stored as given. The read below shows the size growing to 4.
    ASSERT_EQ(RegSetValueEx(k, "NoNul", 0, REG_SZ, "abc", 3), ERROR_SUCCESS);
    const unsigned char blob[] = {0, 1, 0xFF, '\n', '\t', '%'};
    ASSERT_EQ(RegSetValueEx(k, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    RegCloseKey(k);

    HKEY r = nullptr;
    // Every part of the path is spelled in a different case, so the open only succeeds if key
    // lookup ignores case. Value lookup does too ("lastfile").
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\TAVREL\\tessary\\settings", 0, KEY_READ, &r), ERROR_SUCCESS);
    uint32_t type = 0, size = 0;
    // With a null buffer the call fills in only the type and the size.
    ASSERT_EQ(RegQueryValueEx(r, "lastfile", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof text);
    char buf[64];
    // A 5-byte buffer cannot hold 21 bytes. The call reports ERROR_MORE_DATA and writes the needed
    // size back through the pointer.
    uint32_t small = 5;
    EXPECT_EQ(RegQueryValueEx(r, "LastFile", nullptr, &type, buf, &small), ERROR_MORE_DATA);
    EXPECT_EQ(small, sizeof text);
    // Size is in and out: each query overwrites it with the byte count, so it is reset to the
    // buffer's capacity before every read.
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(r, "LastFile", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, text);
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(r, "NoNul", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);  // terminated on the way out
    EXPECT_STREQ(buf, "abc");
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(r, "", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "default");
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(r, "Blob", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    // Compared with explicit lengths, because the blob holds a 0 byte that would end a C-string
    // comparison.
    EXPECT_EQ(std::string(buf, size), std::string(reinterpret_cast<const char*>(blob), sizeof blob));
    EXPECT_EQ(RegQueryValueEx(r, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(r);

    uint32_t got = 0;
    // The typed helpers check the stored type: a DWORD is not returned as a string, and a string
    // is not returned as a DWORD.
    EXPECT_TRUE(reg::GetDword(HKEY_CURRENT_USER, "Software\\Tavrel\\Tessary\\Settings", "Count", &got));
    EXPECT_EQ(got, 42u);
    std::string s;
    EXPECT_FALSE(reg::GetString(HKEY_CURRENT_USER, "Software\\Tavrel\\Tessary\\Settings", "Count", &s));
    EXPECT_FALSE(reg::GetDword(HKEY_CURRENT_USER, "Software\\Tavrel\\Tessary\\Settings", "LastFile", &got));

    // Opening an existing key through create says so.
    k = Create("Software\\Tavrel", &disp);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);
}

TEST_F(RegistryTest, BadArgumentsAreRefused) {
    HKEY k = Create("A");
    uint16_t two = 2;
    // A DWORD must be given 4 bytes, so 2 is refused.
    EXPECT_EQ(RegSetValueEx(k, "D", 0, REG_DWORD, &two, 2), ERROR_INVALID_PARAMETER);
    // A nonzero size with null data is refused rather than read.
    EXPECT_EQ(RegSetValueEx(k, "D", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(nullptr, "D", 0, REG_SZ, "x", 2), ERROR_INVALID_HANDLE);
    // Preset to a non-null value, so the check that follows shows a failed open clears the output
    // handle.
    HKEY out = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Nope\\Deeper", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(out, nullptr);
    std::string longName(300, 'x');
    // A 300-character key name is refused at create.
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, longName.c_str(), 0, 0, &out, nullptr), ERROR_INVALID_PARAMETER);
    uint32_t size = 4;
    char buf[4];
    // A buffer without a size pointer is refused before the value is even looked up. With a size
    // pointer, the missing value is reported.
    EXPECT_EQ(RegQueryValueEx(k, "D", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(k, "D", nullptr, nullptr, buf, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);  // roots close harmlessly
    // An empty subkey name would delete the root itself, and that is denied.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, EnumerationIsInNameOrderIgnoringCase) {
    HKEY k = Create("Root");
    for (const char* name : {"beta", "Alpha", "gamma", "Delta"}) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyEx(k, name, 0, 0, &sub, nullptr), ERROR_SUCCESS);
        RegCloseKey(sub);
        ASSERT_EQ(RegSetValueEx(k, name, 0, REG_SZ, "x", 2), ERROR_SUCCESS);
    }
    ASSERT_EQ(RegSetValueEx(k, "", 0, REG_SZ, "d", 2), ERROR_SUCCESS);
    // "ALPHA" matches the existing "Alpha" value because case is ignored. The value is replaced,
    // its type becomes DWORD and its listed name takes the new spelling. The key named Alpha keeps
    // its spelling.
    ASSERT_EQ(RegSetValueEx(k, "ALPHA", 0, REG_DWORD, "\1\0\0\0", 4), ERROR_SUCCESS);  // same value, new spelling
    // Sorted ignoring case: Alpha, beta, Delta, gamma. A plain byte order would put both
    // capitalized names first.
    EXPECT_EQ(Keys(k), (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
    // The unnamed value sorts first as the empty name, which puts ALPHA at index 1, the entry
    // checked for REG_DWORD below.
    EXPECT_EQ(Values(k), (std::vector<std::string>{"", "ALPHA", "beta", "Delta", "gamma"}));
    std::string name;
    uint32_t type = 0;
    ASSERT_EQ(RegEnumValue(k, 1, &name, &type), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    // There are 4 keys and 5 values, so index 4 and index 5 are the first ones past the end.
    EXPECT_EQ(RegEnumKey(k, 4, &name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValue(k, 5, &name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(k);
}

TEST_F(RegistryTest, DeletingValuesKeysAndTrees) {
    HKEY k = Create("Top\\Mid\\Leaf");
    RegCloseKey(k);
    k = Create("Top");
    ASSERT_EQ(RegSetValueEx(k, "v", 0, REG_SZ, "1", 2), ERROR_SUCCESS);
    // The name is matched ignoring case, so "V" deletes "v" and a second delete finds nothing.
    EXPECT_EQ(RegDeleteValue(k, "V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(k, "v"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(k, "Mid"), ERROR_ACCESS_DENIED);  // has a subkey
    // A relative path with a separator reaches the leaf below Mid. Once the leaf is gone, Mid
    // could be deleted on its own.
    EXPECT_EQ(RegDeleteKey(k, "Mid\\Leaf"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(k, "Mid\\Leaf"), ERROR_FILE_NOT_FOUND);
    HKEY deep = Create("Top\\Mid\\A\\B\\C");
    // The whole subtree goes at once, however deep, matched ignoring case. Afterwards Top has no
    // subkeys left.
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "top\\mid"), ERROR_SUCCESS);
    EXPECT_EQ(Keys(k), std::vector<std::string>{});
    // A handle to a deleted key says so instead of writing into nowhere.
    EXPECT_EQ(RegSetValueEx(deep, "x", 0, REG_SZ, "1", 2), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    // The handle taken before the tree went now refuses both values and subkeys with
    // ERROR_KEY_DELETED.
    EXPECT_EQ(RegCreateKeyEx(deep, "D", 0, 0, &sub, nullptr), ERROR_KEY_DELETED);
    RegCloseKey(deep);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Top\\Missing"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

TEST_F(RegistryTest, RootsAndTheirFiles) {
    EXPECT_EQ(reg::StorePath(HKEY_CURRENT_USER), dir.File("user.reg"));
    // The local machine root shares the user's file. The class root has its own file, so values
    // set there are invisible from the user root.
    EXPECT_EQ(reg::StorePath(HKEY_LOCAL_MACHINE), dir.File("user.reg"));
    EXPECT_EQ(reg::StorePath(HKEY_CLASSES_ROOT), dir.File("classes.reg"));
    ASSERT_TRUE(reg::SetString(HKEY_CLASSES_ROOT, "CLSID\\{X}", "", "class"));
    ASSERT_TRUE(reg::SetString(HKEY_LOCAL_MACHINE, "Software\\M", "v", "machine"));
    std::string s;
    EXPECT_FALSE(reg::GetString(HKEY_CURRENT_USER, "CLSID\\{X}", "", &s));
    EXPECT_TRUE(reg::GetString(HKEY_CURRENT_USER, "Software\\M", "v", &s));  // one file for both
    EXPECT_EQ(s, "machine");
    EXPECT_NE(ReadFile(dir.File("classes.reg")).find("CLSID"), std::string::npos);

    // Without overrides the stores live under the configuration folder.
    ::unsetenv("TESSARY_REGISTRY");
    ::unsetenv("TESSARY_CLASSES");
    {
        // With no override variables, the config-home variable decides the folder and both stores
        // go in one subfolder of it.
        testutil::ScopedEnv xdg("XDG_CONFIG_HOME", dir.File("config"));
        EXPECT_EQ(reg::StorePath(HKEY_CURRENT_USER), dir.File("config") + "/tessary/user.reg");
        EXPECT_EQ(reg::StorePath(HKEY_CLASSES_ROOT), dir.File("config") + "/tessary/classes.reg");
        // Reading a store that does not exist creates nothing.
        EXPECT_FALSE(reg::GetString(HKEY_CURRENT_USER, "A", "b", &s));
        // A read of a missing store creates neither the file nor its folders. The first write
        // creates the whole chain.
        EXPECT_FALSE(std::filesystem::exists(dir.File("config")));
        ASSERT_TRUE(reg::SetString(HKEY_CURRENT_USER, "A", "b", "c"));
        EXPECT_TRUE(std::filesystem::exists(dir.File("config") + "/tessary/user.reg"));
    }
    {
        ::unsetenv("XDG_CONFIG_HOME");
        // With the config-home variable unset, the stores fall back to .config under HOME.
        testutil::ScopedEnv home("HOME", dir.File("home"));
        EXPECT_EQ(reg::StorePath(HKEY_CURRENT_USER), dir.File("home") + "/.config/tessary/user.reg");
    }
}

TEST_F(RegistryTest, NamesAndDataWithAnyCharactersSurviveTheFile) {
    // The name has a tab, a percent sequence, a newline and non-ASCII bytes. The data is built
    // with an explicit length of 21, so the embedded NUL and the bytes after it are kept.
    std::string name = "tab\there%20 new\nline \xE2\x82\xAC";
    std::string data = std::string("embedded\0nul\ttab\r\n%41", 21);
    // The first level has a percent sequence and non-ASCII bytes, the second a space. Both must
    // survive however the file encodes names.
    HKEY k = Create(("Odd key %41 \xC3\xA9" "\\" + std::string("x y")).c_str());
    ASSERT_EQ(RegSetValueEx(k, name.c_str(), 0, REG_SZ, data.data(), uint32_t(data.size())), ERROR_SUCCESS);
    RegCloseKey(k);
    std::string text = ReadFile(dir.File("user.reg"));
    // Re-read from another file with the same bytes.
    std::ofstream(dir.File("copy.reg"), std::ios::binary) << text;
    // The user root now points at a byte-for-byte copy. The value below can only come from parsing
    // that file, not from the first file.
    testutil::ScopedEnv other("TESSARY_REGISTRY", dir.File("copy.reg"));
    HKEY r = nullptr;
    // Only the ASCII letters change case in this path; the non-ASCII bytes are given as written.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "odd KEY %41 \xC3\xA9\\X Y", 0, KEY_READ, &r), ERROR_SUCCESS);
    char buf[64];
    uint32_t size = sizeof buf, type = 0;
    ASSERT_EQ(RegQueryValueEx(r, name.c_str(), nullptr, &type, buf, &size), ERROR_SUCCESS);
    // The returned size includes the NUL added on the way out, so size - 1 is the 21 stored bytes.
    EXPECT_EQ(std::string(buf, size - 1), data);
    RegCloseKey(r);
}

TEST_F(RegistryTest, DamagedFilesAreSetAsideNotOverwritten) {
    const std::string garbage = "\x01\x02 this is not a store \xFF\n";
    std::ofstream(dir.File("user.reg"), std::ios::binary) << garbage;
    std::string s;
    HKEY k = nullptr;
    // An unparsable store makes the open fail with ERROR_BADDB and moves the file aside. Exactly
    // one copy holds the original bytes, and the store's name is left free.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A", 0, KEY_READ, &k), ERROR_BADDB);
    auto aside = DamagedCopies(dir.Path().string(), "user.reg");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0]), garbage);
    EXPECT_FALSE(std::filesystem::exists(dir.File("user.reg")));
    // The store starts empty and works.
    ASSERT_TRUE(reg::SetString(HKEY_CURRENT_USER, "A", "b", "c"));
    ASSERT_TRUE(reg::GetString(HKEY_CURRENT_USER, "A", "b", &s));
    EXPECT_EQ(s, "c");
}

// A file made under the chosen name just before the move keeps its contents;
// the damaged store goes under the next name, with or without a rename that
// never replaces.
TEST_F(RegistryTest, ADamagedFileSetAsideNeverReplacesAFileMadeMeanwhile) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "no such rename" : "a rename that never replaces");
        // Copies from the previous pass are removed so the comparison below sees only this pass's
        // two files.
        for (auto& f : DamagedCopies(dir.Path().string(), "user.reg")) std::filesystem::remove(f);
        // to_string(refused) makes each pass's garbage distinct, "0" or "1" at its end.
        const std::string garbage = "not a store " + std::to_string(refused);
        std::ofstream(dir.File("user.reg"), std::ios::binary) << garbage;
        gPlant = true;
        gNoReplaceRefused = refused;
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A", 0, KEY_READ, &k), ERROR_BADDB);
        gNoReplaceRefused = false;
        // gPlant is cleared only inside PlantAt, so it still being set means the store never
        // attempted a move to a ".damaged-" name.
        EXPECT_FALSE(gPlant) << "the move was made";
        std::vector<std::string> contents;
        for (const auto& f : DamagedCopies(dir.Path().string(), "user.reg")) contents.push_back(ReadFile(f));
        std::sort(contents.begin(), contents.end());
        // Sorting ignores which name each file ended under. The planted file keeps its contents,
        // and the garbage sits under a second name.
        EXPECT_EQ(contents, (std::vector<std::string>{"another's", garbage}));
        EXPECT_FALSE(std::filesystem::exists(dir.File("user.reg")));
        EXPECT_TRUE(reg::SetString(HKEY_CURRENT_USER, "A", "b", "c"));
        // Removing the new store lets the next pass start from its own garbage.
        std::filesystem::remove(dir.File("user.reg"));
    }
}

TEST_F(RegistryTest, TruncatedFilesAreDamagedAtEveryCut) {
    for (int i = 0; i < 20; ++i) {
        std::string key = "Key" + std::to_string(i);
        // Values of 0 to 19 characters make the class store comfortably over 100 bytes.
        ASSERT_TRUE(reg::SetString(HKEY_CLASSES_ROOT, key, "value", std::string(i, 'v')));
    }
    const std::string full = ReadFile(dir.File("classes.reg"));
    ASSERT_GT(full.size(), 100u);
    // Cuts at 1, 8, 15 and so on up to the file's size, exclusive. Every such prefix must read as
    // damaged, never as a smaller valid store.
    for (size_t cut = 1; cut < full.size(); cut += 7) {
        SCOPED_TRACE(cut);
        // Each cut starts from nothing: the previous truncated file and its set-aside copy are
        // removed, so exactly one copy is counted per cut.
        std::filesystem::remove(dir.File("cut.reg"));
        for (auto& f : DamagedCopies(dir.Path().string(), "cut.reg")) std::filesystem::remove(f);
        std::ofstream(dir.File("cut.reg"), std::ios::binary) << full.substr(0, cut);
        // Overrides only the class store, so the user store from the fixture is left out of the
        // cuts.
        testutil::ScopedEnv env("TESSARY_CLASSES", dir.File("cut.reg"));
        // A write is refused too: nothing may replace the damaged file silently.
        EXPECT_FALSE(reg::SetString(HKEY_CLASSES_ROOT, "New", "v", "x"));
        // The refused write still set the file aside: one copy, holding exactly the prefix.
        auto aside = DamagedCopies(dir.Path().string(), "cut.reg");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ReadFile(aside[0]), full.substr(0, cut));
    }
}

TEST_F(RegistryTest, APathThatIsNotAFileIsLeftAlone) {
    std::filesystem::create_directory(dir.File("folder.reg"));
    std::ofstream(dir.File("folder.reg") + "/keep.txt") << "mine";
    testutil::ScopedEnv env("TESSARY_REGISTRY", dir.File("folder.reg"));
    // A folder at the store's path makes writes fail and opens report ERROR_BADDB. Unlike a
    // damaged file, it is not moved aside, and its contents stay.
    EXPECT_FALSE(reg::SetString(HKEY_CURRENT_USER, "A", "b", "c"));
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A", 0, KEY_READ, &k), ERROR_BADDB);
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.reg")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("folder.reg") + "/keep.txt"));
    EXPECT_TRUE(DamagedCopies(dir.Path().string(), "folder.reg").empty());
}

// A settings file reached through a link is worked on where the link leads:
// the link stays, and the file it leads to holds the change and what it held.
// A link to nothing leads to the file the first change makes.
TEST_F(RegistryTest, ASettingsFileThatIsALinkIsWorkedOnWhereItLeads) {
    namespace fs = std::filesystem;
    // real gets a value before any link exists. link and dangling are made next, as relative links
    // into the same folder.
    const std::string real = dir.File("real.reg"), link = dir.File("link.reg"), dangling = dir.File("dangling.reg");
    // Reads value name under key A through a store override that lasts only for this call.
    // "(none)" stands for a missing value.
    const auto valueIn = [](const std::string& file, const char* name) {
        testutil::ScopedEnv env("TESSARY_REGISTRY", file);
        std::string s;
        return reg::GetString(HKEY_CURRENT_USER, "A", name, &s) ? s : "(none)";
    };
    {
        // The block ends the override before the links are made.
        testutil::ScopedEnv env("TESSARY_REGISTRY", real);
        ASSERT_TRUE(reg::SetString(HKEY_CURRENT_USER, "A", "old", "kept"));
    }
    // Relative targets resolve against the link's own folder. later.reg does not exist yet, so the
    // second link leads nowhere.
    fs::create_symlink("real.reg", link);
    fs::create_symlink("later.reg", dangling);
    for (const std::string& named : {link, dangling}) {
        SCOPED_TRACE(named);
        testutil::ScopedEnv env("TESSARY_REGISTRY", named);
        // The write goes through the name as given. The link must still be a link afterwards, and
        // the value must read back through it.
        EXPECT_TRUE(reg::SetString(HKEY_CURRENT_USER, "A", "new", "made"));
        EXPECT_TRUE(fs::is_symlink(named)) << "the link was replaced";
        EXPECT_EQ(valueIn(named, "new"), "made");
    }
    // The linked file kept its earlier value beside the new one, and the dangling link's first
    // write created later.reg.
    EXPECT_EQ(valueIn(real, "new"), "made");
    EXPECT_EQ(valueIn(real, "old"), "kept");
    EXPECT_EQ(valueIn(dir.File("later.reg"), "new"), "made");
}

// A link or a pipe where the lock file goes is not taken for it: the change
// is refused and what is there stays as it was.
TEST_F(RegistryTest, ALockFileThatIsNotAFileIsRefused) {
    namespace fs = std::filesystem;
    // The lock file sits beside the store, with ".lock" appended to its name.
    const std::string lock = dir.File("user.reg") + ".lock", target = dir.File("target");
    const std::vector<std::pair<const char*, std::function<void()>>> plants = {
        {"a link", [&] { fs::create_symlink("target", lock); }},
        {"a named pipe", [&] { ::mkfifo(lock.c_str(), 0600); }},
    };
    for (const auto& [what, plant] : plants) {
        SCOPED_TRACE(what);
        plant();
        // symlink_status does not follow a link, so this records the type of the name itself: link
        // or pipe.
        const auto before = fs::symlink_status(lock).type();
        EXPECT_FALSE(reg::SetString(HKEY_CURRENT_USER, "A", "b", "c"));
        EXPECT_EQ(fs::symlink_status(lock).type(), before);
        // The link points at a name that does not exist. Anything created there would have been
        // made through the link.
        EXPECT_FALSE(fs::exists(target)) << "made through the link";
        // Removing the plant lets the next case, and the final write, start with no lock file.
        fs::remove(lock);
    }
    // With the lock path free, the lock file can be made and the same write succeeds.
    EXPECT_TRUE(reg::SetString(HKEY_CURRENT_USER, "A", "b", "c"));
}

TEST_F(RegistryTest, MangledFilesNeverCrashTheReader) {
    ASSERT_TRUE(reg::SetString(HKEY_CLASSES_ROOT, "A\\B", "name", "text value"));
    ASSERT_TRUE(reg::SetDword(HKEY_CLASSES_ROOT, "A", "n", 7));
    const std::string good = ReadFile(dir.File("classes.reg"));
    std::mt19937 rng(7);
    int parsed = 0, damaged = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        // Round mod 4 gives 1 to 4 random byte overwrites per round. The fixed seed gives the same
        // 300 mangled files on every run.
        for (int flips = 1 + round % 4; flips > 0; --flips)
            bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng)] = char(rng() & 0xFF);
        // Each round has its own file, so the set-aside copy counted below belongs only to that
        // round.
        std::string path = dir.File("m" + std::to_string(round) + ".reg");
        std::ofstream(path, std::ios::binary) << bytes;
        testutil::ScopedEnv env("TESSARY_CLASSES", path);
        HKEY k = nullptr;
        // Three outcomes are allowed: it parses, it is damaged and set aside, or the flips still
        // form a store without key A. Anything else fails the round.
        int32_t rc = RegOpenKeyEx(HKEY_CLASSES_ROOT, "A", 0, KEY_READ, &k);
        if (rc == ERROR_SUCCESS) {
            ++parsed;
            std::string name;
            // Enumerating every value walks whatever a mangled file parsed into.
            for (uint32_t i = 0; RegEnumValue(k, i, &name) == ERROR_SUCCESS; ++i) {
            }
            RegCloseKey(k);
        } else if (rc == ERROR_BADDB) {
            ++damaged;
            EXPECT_EQ(DamagedCopies(dir.Path().string(), "m" + std::to_string(round) + ".reg").size(), 1u);
        } else {
            EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND) << "round " << round;
        }
    }
    // More than 200 of the 300 rounds must be caught as damaged.
    EXPECT_GT(damaged, 200);  // nearly every flip breaks the format and is noticed
}

TEST_F(RegistryTest, AnEmptyFileIsAnEmptyStore) {
    std::ofstream(dir.File("user.reg")).close();
    std::string s;
    HKEY k = nullptr;
    // A zero-length file is a store with no keys. Key A is not found, nothing is set aside, and
    // the first write works.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(DamagedCopies(dir.Path().string(), "user.reg").empty());
    EXPECT_TRUE(reg::SetString(HKEY_CURRENT_USER, "A", "", "x"));
}

// Another process holding a store's lock for long, for the user's settings and
// for the class store alike: reads go on at once with the file as it stands; a
// change gives up after a short wait, later ones sooner, and nothing is written.
TEST_F(RegistryTest, ALockHeldByAnotherProcessNeverHangs) {
    using Clock = std::chrono::steady_clock;
    // Seconds elapsed since t, as a fraction, for the timing bounds below.
    const auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    // Each root has its own store file and its own lock file beside it, and both are checked the
    // same way.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}) {
        const std::string file = reg::StorePath(root);
        SCOPED_TRACE(file);
        ASSERT_TRUE(reg::SetString(root, "Software\\Kept", "v", "before"));
        const std::string before = ReadFile(file);
        // Another holder takes the store's lock file. Where that cannot be done, the test is
        // skipped with the reason given.
        testsupport::HeldLock other(file + ".lock", 20);
        if (!other.Held()) GTEST_SKIP() << other.Why();
        Clock::time_point t = Clock::now();
        std::string s;
        HKEY k = nullptr;
        // Opening with full access and reading need no lock: both return the file's current value
        // within half a second.
        ASSERT_EQ(RegOpenKeyEx(root, "Software\\Kept", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        EXPECT_TRUE(reg::GetString(root, "Software\\Kept", "v", &s));
        EXPECT_EQ(s, "before");
        EXPECT_LT(since(t), 0.5);
        t = Clock::now();
        // The first change waits more than 1.5 s and less than 3 s, then gives up with
        // ERROR_LOCK_VIOLATION.
        EXPECT_EQ(RegSetValueEx(k, "v", 0, REG_SZ, "after", 6), ERROR_LOCK_VIOLATION);
        EXPECT_GT(since(t), 1.5);
        EXPECT_LT(since(t), 3.0);
        t = Clock::now();
        // The three changes that follow fail within one second together, and the file's bytes stay
        // as they were.
        EXPECT_EQ(RegDeleteValue(k, "v"), ERROR_LOCK_VIOLATION);
        EXPECT_EQ(RegDeleteTree(root, "Software"), ERROR_LOCK_VIOLATION);
        EXPECT_FALSE(reg::SetString(root, "Software\\New", "v", "x"));
        EXPECT_LT(since(t), 1.0);
        EXPECT_EQ(ReadFile(file), before);
        // Once the other lets go, changes are made again at once.
        other.Release();
        t = Clock::now();
        // Once the lock is free, the same handle writes at once, with no lock wait.
        EXPECT_EQ(RegSetValueEx(k, "v", 0, REG_SZ, "after", 6), ERROR_SUCCESS);
        // No lock wait (2 s); the write's own syncs may take a while on a busy disk.
        EXPECT_LT(since(t), 1.5);
        EXPECT_TRUE(reg::GetString(root, "Software\\Kept", "v", &s));
        EXPECT_EQ(s, "after");
        RegCloseKey(k);
    }
}

TEST_F(RegistryTest, UnwritableFolderGivesAnError) {
    // Root ignores the folder's permission bits, so the refusal cannot be shown as root.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    std::filesystem::create_directory(dir.File("ro"));
    // Read and search only: the folder can be looked into, but no file can be created in it.
    std::filesystem::permissions(dir.File("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    testutil::ScopedEnv env("TESSARY_REGISTRY", dir.File("ro") + "/user.reg");
    EXPECT_FALSE(reg::SetString(HKEY_CURRENT_USER, "A", "b", "c"));
    // Write permission is given back after the check so the folder can be changed again. The check
    // before it is non-fatal, so this line still runs when it fails.
    std::filesystem::permissions(dir.File("ro"), std::filesystem::perms::owner_all);
}

}  // namespace

TEST_F(RegistryTest, AWriteThatWouldPassTheReadersLimitIsRefused) {
    HKEY k = Create("Software\\Tavrel\\Tessary\\Big");
    // Each value is within the writer's own limit; the two together would make
    // a file past the reader's.
    const std::string blob(16u << 20, '\x5A');
    // 16 << 20 is 16,777,216 bytes per value.
    ASSERT_EQ(RegSetValueEx(k, "One", 0, REG_BINARY, blob.data(), uint32_t(blob.size())), ERROR_SUCCESS);
    const std::string before = ReadFile(dir.File("user.reg"));
    // The second would make a file the reader calls damaged: refused, nothing changed.
    EXPECT_EQ(RegSetValueEx(k, "Two", 0, REG_BINARY, blob.data(), uint32_t(blob.size())), ERROR_CANTWRITE);
    EXPECT_EQ(ReadFile(dir.File("user.reg")), before);
    EXPECT_EQ(Values(k), (std::vector<std::string>{"One"}));
    RegCloseKey(k);

    // The setting kept reads back whole and nothing was set aside.
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Tavrel\\Tessary\\Big", 0, KEY_READ, &again), ERROR_SUCCESS);
    uint32_t size = 0;
    // The kept value reads back at its full 16,777,216 bytes.
    EXPECT_EQ(RegQueryValueEx(again, "One", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, blob.size());
    // No copy was set aside, because the refusal came before any oversized file was written.
    EXPECT_TRUE(DamagedCopies(dir.Path().string(), "user.reg").empty());
    RegCloseKey(again);
}

TEST_F(RegistryTest, KeysNestedTooDeepAreRefusedAndSuchFilesSetAside) {
    // 512 levels are allowed; one more below them, by a handle, is not.
    std::string path512 = "Software";
    // "Software" plus 511 further "k" levels makes exactly 512 levels.
    for (int i = 1; i < 512; ++i) path512 += "\\k";
    HKEY k = Create(path512.c_str());
    ASSERT_NE(k, nullptr);
    HKEY sub = nullptr;
    // One level below them, created through the handle, is refused, and the output handle stays
    // null.
    EXPECT_EQ(RegCreateKeyEx(k, "k", 0, KEY_ALL_ACCESS, &sub, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(sub, nullptr);
    RegCloseKey(k);
    std::string deep(200000, 'a');
    // Every odd index becomes a separator, giving 100,000 one-letter levels, far past 512. Create
    // refuses the path, and open reports it not found.
    for (size_t i = 1; i < deep.size(); i += 2) deep[i] = '\\';
    HKEY none = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, deep.c_str(), 0, KEY_ALL_ACCESS, &none, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, deep.c_str(), 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);

    // A damaged file 300,000 levels deep is set aside, not followed.
    std::string path;
    // Builds "k\k\k..." with 300,000 levels for a key line in the store file.
    for (int i = 0; i < 300000; ++i) path += i ? "\\k" : "k";
    {
        // The scope closes and flushes the file before the store reads it.
        std::ofstream out(dir.File("user.reg"), std::ios::binary | std::ios::trunc);
        out << "TESSARY-REGISTRY 1\nK\t" << path << "\nV\tx\t4\t01000000\nEND\t2\n";
    }
    HKEY root = nullptr;
    // The file is set aside as damaged instead of being followed, and a new key can be created
    // afterwards.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "k", 0, KEY_READ, &root), ERROR_BADDB);
    EXPECT_EQ(DamagedCopies(dir.Path().string(), "user.reg").size(), 1u);
    HKEY fresh = Create("Software\\After");
    RegCloseKey(fresh);
}

// The store on a full disk: the write is refused, the file and what it holds
// stay as they were, and no part-written copy is left beside it.
TEST(RegistryFullDisk, AWriteWithoutRoomIsRefusedAndChangesNothing) {
    // 256 << 10 is a 262,144-byte disk. Where one cannot be made, the test is skipped with the
    // reason.
    testsupport::SmallDisk disk(256 << 10);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    testutil::ScopedEnv user("TESSARY_REGISTRY", disk.File("user.reg"));
    ASSERT_TRUE(reg::SetString(HKEY_CURRENT_USER, "Software\\Tavrel\\Tessary\\Config", "Kept", "yes"));
    const std::string before = ReadFile(disk.File("user.reg"));
    // Only 4 << 10 = 4,096 bytes are left free, less than the 65,536-byte value, so the new store
    // cannot be written in full.
    disk.LeaveFree(4 << 10);
    EXPECT_FALSE(reg::SetString(HKEY_CURRENT_USER, "Software\\Tavrel\\Tessary\\Config", "Big", std::string(64 << 10, 'b')));
    disk.Unfill();
    // After the disk is emptied again, the bytes on disk match the earlier read, Big is absent and
    // Kept still reads "yes".
    EXPECT_EQ(ReadFile(disk.File("user.reg")), before);
    std::string value;
    EXPECT_FALSE(reg::GetString(HKEY_CURRENT_USER, "Software\\Tavrel\\Tessary\\Config", "Big", &value));
    EXPECT_TRUE(reg::GetString(HKEY_CURRENT_USER, "Software\\Tavrel\\Tessary\\Config", "Kept", &value));
    EXPECT_EQ(value, "yes");
    // No file named user.reg.tmp is left beside the store.
    EXPECT_FALSE(std::filesystem::exists(disk.File("user.reg.tmp")));
}
