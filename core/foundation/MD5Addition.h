#pragma once
// MD5 digest of text (identifiers derived from names, request signatures).
#include <QString>

// The MD5 digest of the text's UTF-8 bytes as 32 lower-case hexadecimal
// digits; an empty (null) text for the empty text. Thread-safe.
QString stringFromMD5(const QString& text);
