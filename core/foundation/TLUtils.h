#pragma once
// Tests of the platform's feature level, in the release numbering the code
// was written against. This system reports the feature level of our platform
// layer (appKitVersionNumber/systemVersion below); the version-taking forms
// answer for any given numbers.
class TLUtils {
public:
    static bool isMacOS9AndHigher();
    static bool isMacOS10AndHigher();
    static bool isMacOS11AndHigher();
    static bool isMacOS12AndHigher();
    static bool isMacOS14AndHigher();
    static bool isMacOSX7();
    static bool isMacOSX8();
    static bool isMacOSX9();
    static bool isMacOSX10();

    // The toolkit version and system version the platform layer stands for.
    static double appKitVersionNumber();
    static int systemMajorVersion();
    static int systemMinorVersion();

    static bool isMacOS9AndHigher(double appKit) { return appKit >= 1265; }
    static bool isMacOS10AndHigher(double appKit) { return appKit >= 1343; }
    static bool isMacOS11AndHigher(double appKit) { return appKit >= 1404; }
    static bool isMacOS12AndHigher(double appKit) { return appKit >= 1504; }
    static bool isMacOS14AndHigher(int major, int minor) { return major > 9 && minor > 13; }
    static bool isMacOSX7(double appKit) { return appKit >= 1138 && appKit < 1187; }
    static bool isMacOSX8(double appKit) { return appKit >= 1187 && appKit < 1265; }
    static bool isMacOSX9(double appKit) { return appKit >= 1265 && appKit < 1343; }
    static bool isMacOSX10(double appKit) { return appKit >= 1343 && appKit <= 1349; }
};
