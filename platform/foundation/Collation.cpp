#include "platform/foundation/Collation.h"

#include "platform/foundation/Locale.h"

#include <memory>

namespace platform {

icu::Collator* threadCollator(CollatorKind kind)
{
    struct Cached {
        std::unique_ptr<icu::Collator> collator;
        unsigned generation = ~0u;
    };
    thread_local Cached cache[2];
    Cached& c = cache[kind == CollatorKind::Primary ? 0 : 1];
    const unsigned current = Locale::regionSettingsGeneration();
    if (!c.collator || c.generation != current) {
        UErrorCode status = U_ZERO_ERROR;
        c.collator.reset(icu::Collator::createInstance(Locale::currentICULocale(), status));
        if (U_FAILURE(status))
            c.collator.reset();
        if (c.collator) {
            if (kind == CollatorKind::Primary) {
                c.collator->setStrength(icu::Collator::PRIMARY);
            } else {
                c.collator->setStrength(icu::Collator::SECONDARY);
                c.collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
            }
        }
        c.generation = current;
    }
    return c.collator.get();
}

} // namespace platform
