/*
 * Looks up an identifier for the machine once and keeps it for the process under a mutex, and
 * separately keeps an atomic count of requests to hold off device sleep.
 */
#include "core/foundation/CrossPlatformHelper.h"

#include <atomic>

#include "platform/system/DeviceIdentity.h"

#include <mutex>

namespace {
std::mutex gMutex;
QString gIdentifier;
} // namespace

QString CrossPlatformHelper::uniqueDeviceIdentifier()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gIdentifier.isEmpty())
        return gIdentifier;
    // An empty result is not remembered in effect: the next call finds gIdentifier empty and looks
    // again.
    gIdentifier = serialNumberMac().value_or(QString());
    return gIdentifier;
}

std::optional<QString> CrossPlatformHelper::serialNumberMac()
{
    // The application-specific id is asked for only when there is no hardware serial.
    if (auto serial = platform::hardwareSerialNumber())
        return serial;
    return platform::applicationSpecificMachineId();
}

void CrossPlatformHelper::resetCachedIdentifier()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gIdentifier.clear();
}

namespace {
std::atomic<int> gDeviceSleepDisableCount{0};
}

void CrossPlatformHelper::disableDeviceSleep()
{
    ++gDeviceSleepDisableCount;
}

void CrossPlatformHelper::enableDeviceSleep()
{
    --gDeviceSleepDisableCount;
}

int CrossPlatformHelper::deviceSleepDisableCount()
{
    return gDeviceSleepDisableCount.load();
}
