#pragma once
// The check marks a generated provider login name carries so that the
// maker's proxies accept it (`verifyUsername`). Shared by every provider
// that makes login names.
//
// The scheme's constants are configuration ("OnlineBankingLoginNameMarks",
// JSON object text): "alphabet" (a permutation of the 26 lower-case
// letters), "marker" (one letter), "modulus" (r is drawn below it),
// "posA", "baseB", "indexB", "baseC", "posD", "posE" (positions within the
// first 32), "digitsModulus", "factor" and "defaultDigits" (four equal
// digits). The draw of r comes from the cryptographic random source, never
// from the process-wide rand(); the public address is fetched on a worker.
#include <QString>
#include <functional>
#include <optional>

namespace login_marks {

// True when the scheme is configured and keeps its bounds (every marked
// position within the first 32 and distinct for every r, every index 0-25).
bool isConfigured();

// The name (at least 32 characters) with its six marks for the draw r and
// the public address (none: the scheme's default digits); nothing when the
// scheme is not configured or the name is short.
std::optional<QString> markedName(const QString& name, int r, const std::optional<QString>& ipAddress);

// markedName with a fresh draw of r.
std::optional<QString> verifyUsername(const QString& name, const std::optional<QString>& ipAddress);

// Where the public address comes from; runs on a worker thread.
using IPSource = std::function<std::optional<QString>()>;
// The facade's address lookup (the "IPInformationAddress" setting).
IPSource facadeIPSource();

// Fetches the address on a worker and answers the marked name on the main
// thread (nothing when the scheme is not configured).
void verifyUsernameAsync(const QString& name, std::function<void(std::optional<QString>)> done, IPSource source = facadeIPSource());

} // namespace login_marks
