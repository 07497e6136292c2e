/*
 * Keeps the program's string settings in the current user's registry hive under Software, then
 * company, program name and an optional section. SaveSetting and DeleteSetting turn each registry
 * return code into true or false through Changed, which also warns once when the store is locked.
 * GetSetting falls back to the caller's default on any failure. Exceptions inside writes and
 * deletes are recorded by RecordErrors.
 */
#include "CRegSettings.h"
#include "ErrorGuard.h"

#include "registry/registry.h"
#include "ui/dialogs.h"

#include <vector>

namespace {

// Strips only spaces and tabs; text made of nothing else gives an empty string.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A key opened here, closed on every way out.
struct ScopedKey {
    HKEY key = nullptr;
    ScopedKey() = default;
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    ~ScopedKey() {
        if (key) RegCloseKey(key);
    }
};

// "*" names the key's unnamed default value.
const char* ValueName(const std::string& key) { return key == "*" ? "" : key.c_str(); }

}  // namespace

// A name that trims to nothing falls back to DefaultCompany, keeping that part of the key path
// filled.
void CRegSettings::SetCompany(const std::string& company) {
    mCompany = Trim(company);
    if (mCompany.empty()) mCompany = DefaultCompany;
}

void CRegSettings::SetAppName(const std::string& appName) {
    mAppName = Trim(appName);
    if (mAppName.empty()) mAppName = ProductName;
}

// An empty section names the program's own key.
std::string CRegSettings::KeyPath(const std::string& section) const {
    std::string path = "Software\\" + mCompany + "\\" + mAppName;
    if (!section.empty()) path += "\\" + section;
    return path;
}

bool CRegSettings::Changed(int32_t rc) {
    // The box appears at most once per object: exchange returns the flag's old value, so only the
    // first locked write sees false. Other failures return false without a box.
    if (rc == ERROR_LOCK_VIOLATION && !mToldLocked.exchange(true))
        ui::MsgBox(QStringLiteral("Another program holds the lock on the settings file ") +
                       QString::fromStdString(reg::StorePath(HKEY_CURRENT_USER)) +
                       QStringLiteral(". Settings were read as they stand; changes to them are not saved while "
                                      "it holds the lock."),
                   ui::Buttons::OK, ui::Icon::Exclamation, QString::fromStdString(mAppName));
    return rc == ERROR_SUCCESS;
}

bool CRegSettings::SaveSetting(const std::string& section, const std::string& key, const std::string& value) {
    return base::RecordErrors("CRegSettings::SaveSetting", [&] {
        ScopedKey k;
        uint32_t disposition = 0;
        int32_t rc = RegCreateKeyEx(HKEY_CURRENT_USER, KeyPath(section).c_str(), REG_OPTION_NON_VOLATILE,
                                    KEY_SET_VALUE, &k.key, &disposition);
        if (rc == ERROR_SUCCESS)
            rc = RegSetValueEx(k.key, ValueName(key), 0, REG_SZ, value.c_str(), uint32_t(value.size() + 1));
        return Changed(rc);
    });
}

std::string CRegSettings::GetSetting(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) const {
    std::string result = defaultValue;
    try {
        ScopedKey k;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, KeyPath(section).c_str(), 0, KEY_QUERY_VALUE, &k.key) != ERROR_SUCCESS)
            return result;
        uint32_t type = 0, size = 0;
        // The first query asks only for the size; a value of zero bytes keeps the default.
        if (RegQueryValueEx(k.key, ValueName(key), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size >= 1) {
            std::vector<char> buffer(size);
            // Only string types replace the default, and an expandable string comes back
            // unexpanded.
            if (RegQueryValueEx(k.key, ValueName(key), nullptr, &type, buffer.data(), &size) == ERROR_SUCCESS &&
                (type == REG_SZ || type == REG_EXPAND_SZ)) {
                // Cutting at the first zero gives the same text whether or not the stored data
                // ended with one.
                result.assign(buffer.data(), size);
                // Up to the terminating zero.
                const auto nul = result.find('\0');
                if (nul != std::string::npos) result.resize(nul);
            }
        }
    } catch (...) {
        // Not readable: the default.
        base::RecordCaught("CRegSettings::GetSetting");
    }
    return result;
}

bool CRegSettings::DeleteSetting(const std::string& section, const std::optional<std::string>& key) {
    return base::RecordErrors("CRegSettings::DeleteSetting", [&] {
        ScopedKey k;
        // A non-empty key deletes just that value. An absent or empty key deletes the whole
        // section with its subkeys, through the program's key opened with full access.
        if (key && !key->empty()) {
            if (RegOpenKeyEx(HKEY_CURRENT_USER, KeyPath(section).c_str(), 0, KEY_SET_VALUE, &k.key) != ERROR_SUCCESS)
                return false;
            return Changed(RegDeleteValue(k.key, ValueName(*key)));
        }
        if (RegOpenKeyEx(HKEY_CURRENT_USER, KeyPath("").c_str(), 0, KEY_ALL_ACCESS, &k.key) != ERROR_SUCCESS)
            return false;
        return Changed(RegDeleteTree(k.key, section.c_str()));
    });
}
