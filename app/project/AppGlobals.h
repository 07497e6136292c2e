// The program's single instances and its services, as members of one object
// that the start-up code owns and installs; created and released in the order
// of start-up and clean-up. Tests install a fresh one each. It lives in the
// lowest app layer so that the data model reaches settings, status and
// windows without including what sits above it: the members of higher layers
// are only declared here (a shared_ptr is released without its complete type)
// and a service is kept by its interface's type, which this layer never names.
#pragma once

#include "AppErrors.h"

#include <cstdint>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

class CDataDef;
class CMRUList;
class CProject;
class CRegSettings;
class CSqlMachine;
class CTRX;

namespace app {

class AppGlobals {
public:
    AppGlobals() = default;
    AppGlobals(const AppGlobals&) = delete;
    AppGlobals& operator=(const AppGlobals&) = delete;

    std::shared_ptr<CRegSettings> gRegSettings;
    std::shared_ptr<CMRUList> gMRUList;
    std::shared_ptr<CProject> gProject;
    std::shared_ptr<CDataDef> gDataDef;
    std::shared_ptr<CSqlMachine> gSqlMachine;
    std::shared_ptr<CTRX> gTRX;
    int32_t gTreeMode = -1;  // -1 no view chosen yet, 0 rule tree, 1 flow chart
    bool gOdbcChosen = false;  // the data-source dialog's ODBC entry was picked

    // A service, by the interface it is reached through, installed by the
    // layer that implements it (not owned; nullptr uninstalls). Returns the
    // one it replaces.
    template <typename Service>
    Service* Install(Service* service) {
        void*& slot = mServices[std::type_index(typeid(Service*))];
        return static_cast<Service*>(std::exchange(slot, static_cast<void*>(service)));
    }
    // The installed service; error 91 (object variable not set) when none is.
    template <typename Service>
    Service& Get() const {
        Service* service = Find<Service>();
        if (!service) RaiseError(91);
        return *service;
    }
    // The installed service or null, for the callers that have a course of
    // their own without it (a panel shown alone, a destructor).
    template <typename Service>
    Service* Find() const {
        const auto it = mServices.find(std::type_index(typeid(Service*)));
        return it == mServices.end() ? nullptr : static_cast<Service*>(it->second);
    }

private:
    std::unordered_map<std::type_index, void*> mServices;
};

// Installation (not owned; nullptr uninstalls); returns the one it replaces.
AppGlobals* SetGlobals(AppGlobals* globals);
// The installed instances: the one way to the single instances and the
// services; error 91 (object variable not set) when none is installed.
AppGlobals& Globals();

}  // namespace app
