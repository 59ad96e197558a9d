/*
 * Feeds fixed version numbers to the header's version-taking overloads, so the answers do not
 * depend on the machine the program runs on.
 */
#include "core/foundation/TLUtils.h"

// Our platform layer gives every feature of the 10.15 generation of the
// toolkit the code was written against.
double TLUtils::appKitVersionNumber() { return 1894.0; }
int TLUtils::systemMajorVersion() { return 10; }
int TLUtils::systemMinorVersion() { return 15; }

// With 1894 each appKit minimum, the highest being 1504, is met.
bool TLUtils::isMacOS9AndHigher() { return isMacOS9AndHigher(appKitVersionNumber()); }
bool TLUtils::isMacOS10AndHigher() { return isMacOS10AndHigher(appKitVersionNumber()); }
bool TLUtils::isMacOS11AndHigher() { return isMacOS11AndHigher(appKitVersionNumber()); }
bool TLUtils::isMacOS12AndHigher() { return isMacOS12AndHigher(appKitVersionNumber()); }
// Compares the system version instead: 10 > 9 and 15 > 13 give true.
bool TLUtils::isMacOS14AndHigher() { return isMacOS14AndHigher(systemMajorVersion(), systemMinorVersion()); }
// 1894 lies above all four single-release ranges, which end at 1349, so these answer false.
bool TLUtils::isMacOSX7() { return isMacOSX7(appKitVersionNumber()); }
bool TLUtils::isMacOSX8() { return isMacOSX8(appKitVersionNumber()); }
bool TLUtils::isMacOSX9() { return isMacOSX9(appKitVersionNumber()); }
bool TLUtils::isMacOSX10() { return isMacOSX10(appKitVersionNumber()); }
