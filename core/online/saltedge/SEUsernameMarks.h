#pragma once
// The marks the maker's proxies check in a generated user name: 32 random
// lower-case letters in, the same length out, with some letters replaced by
// check letters of the system's own scheme. One scheme serves both
// providers; this is the only place the Salt Edge client reaches it.
#include <QString>

QString se_markUsername(const QString& letters);
