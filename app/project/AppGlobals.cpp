// The one installed AppGlobals.
#include "AppGlobals.h"

namespace app {

namespace {

AppGlobals* gGlobals = nullptr;

}  // namespace

AppGlobals* SetGlobals(AppGlobals* globals) { return std::exchange(gGlobals, globals); }

AppGlobals& Globals() {
    if (!gGlobals) RaiseError(91);
    return *gGlobals;
}

}  // namespace app
