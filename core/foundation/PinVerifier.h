#pragma once
// The app-lock PIN is never stored or sent: only a salted PBKDF2-HMAC-SHA-256
// verifier of it is. A verifier reads
//   "pbkdf2-sha256$<iterations>$<salt, Base64>$<hash, Base64>"
// and keeps its own iteration count, so verifiers made with another count
// still check. Deriving one costs about 100 ms on purpose: callers on the
// main thread use the worker forms of the shell.
#include <QString>

namespace pin_verifier {

// The iteration count of new verifiers.
int defaultIterations();

// A fresh verifier of pin under a new random salt; empty for an empty pin
// or when the platform's random source fails.
QString derive(const QString& pin, int iterations = defaultIterations());

// Whether text has the verifier form (it says nothing about any PIN).
bool isVerifier(const QString& text);

// Whether pin matches the verifier, compared in a time that does not depend
// on where the hashes first differ. Never true for an empty pin or a text
// that is not a verifier.
bool matches(const QString& pin, const QString& verifier);

} // namespace pin_verifier
