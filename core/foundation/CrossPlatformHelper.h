#pragma once
// What the sync client tells its service about this machine.
#include <QString>
#include <optional>

class CrossPlatformHelper {
public:
    // The device identifier, cached for the process once it is known; the
    // empty text when the machine gives none (asked again on the next call).
    static QString uniqueDeviceIdentifier();
    // The machine's own identifier: its hardware serial number when readable,
    // else the application-specific id derived from the machine id.
    static std::optional<QString> serialNumberMac();
    // The device type the sync service knows desktop clients by.
    static QString deviceType() { return QStringLiteral("Mac"); }

    // Forgets the cached identifier (tests).
    static void resetCachedIdentifier();

    // Long work (a report computation) raises the counter while it runs and
    // lowers it after; the machine has no sleep inhibitor of ours to hold, so
    // the counter is all there is to it.
    static void disableDeviceSleep();
    static void enableDeviceSleep();
    static int deviceSleepDisableCount();
};
