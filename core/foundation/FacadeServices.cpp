#include "core/foundation/FacadeServices.h"

#include <atomic>

namespace {
std::atomic<FacadeServices*> gFacade{nullptr};
}

FacadeServices* FacadeServices::shared()
{
    return gFacade.load();
}

void FacadeServices::setShared(FacadeServices* facade)
{
    gFacade.store(facade);
}
