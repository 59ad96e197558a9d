/*
 * Keeps the process-wide facade as an atomic pointer it does not own, and passes currency sign
 * lookups to the shared CurrenciesHelper with the current symbol setting.
 */
#include "core/foundation/FacadeServices.h"

#include "core/foundation/CurrenciesHelper.h"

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

QString FacadeServices::getSignFromCurrencyCode(const QString& code)
{
    return CurrenciesHelper::sharedCurrenciesHelper()->signForCurrencyCode(code, showCurrencySymbol());
}
