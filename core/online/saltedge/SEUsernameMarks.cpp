#include "core/online/saltedge/SEUsernameMarks.h"

#include "core/online/LoginNameMarks.h"

// The marks every provider's generated login names carry. The address is not
// fetched here (the caller may be on the main thread): the scheme's default
// digits stand in for it. Without a configured scheme the letters pass as
// they are.
QString se_markUsername(const QString& letters)
{
    return login_marks::verifyUsername(letters, std::nullopt).value_or(letters);
}
