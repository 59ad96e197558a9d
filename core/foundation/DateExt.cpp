#include "core/foundation/DateExt.h"

#include "platform/foundation/Locale.h"

namespace {

struct ThreadFormatter {
    DateFormatter formatter;
    unsigned generation = Locale::regionSettingsGeneration();
};

} // namespace

DateFormatter& sharedDateFormatter()
{
    thread_local ThreadFormatter shared;
    const unsigned generation = Locale::regionSettingsGeneration();
    if (shared.generation != generation) {
        shared.formatter.reset();
        shared.generation = generation;
    }
    return shared.formatter;
}
