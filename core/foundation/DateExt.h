#pragma once
// Date display texts in the user's locale, and the calling thread's shared
// date formatter that the date-text and import-date operations reuse.
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"

#include <QString>

// The calling thread's shared formatter (made with the platform defaults).
// Every user sets the properties it needs before it formats or reads.
DateFormatter& sharedDateFormatter();
