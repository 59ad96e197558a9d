#include "core/online/saltedge/SEUsernameMarks.h"

// The shared marking scheme lives with the other provider's user names; until
// it is linked here the letters pass unchanged (the proxy then sees an
// unmarked name).
QString se_markUsername(const QString& letters)
{
    return letters;
}
