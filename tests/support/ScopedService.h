// Installs a service into the installed program's globals for the life of the
// object; the one it replaced is back after it.
#pragma once

#include "AppGlobals.h"

namespace testsupport {

template <typename Service>
class ScopedService {
public:
    explicit ScopedService(Service* service) : mPrevious(app::Globals().Install<Service>(service)) {}
    ~ScopedService() { app::Globals().Install<Service>(mPrevious); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    Service* mPrevious;
};

}  // namespace testsupport
