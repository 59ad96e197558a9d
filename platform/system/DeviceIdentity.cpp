/*
 * Turns two one-line text files into optional machine identifiers: the serial number is passed on
 * as read unless it is a placeholder, the machine id only as a hash shaped like a UUID. Both paths
 * sit behind one mutex, held while a path is copied or set but not during file access. No result
 * is kept, so changed paths take effect at the next call.
 */
#include "platform/system/DeviceIdentity.h"

#include "platform/crypto/Crypto.h"

#include <QFile>
#include <mutex>

namespace platform {

namespace {
std::mutex gMutex;
QString gDmiPath;
QString gMachineIdPath;

// Fixed application id of the derived machine identifier; changing it
// changes every device's identifier.
const QByteArray kApplicationId = QByteArray::fromHex("5b0d3c2a7e9f4c1d8a6b2e4f10c3d7a9");

// A file that cannot be opened and a blank first line both give an empty string, which the callers
// turn into nullopt.
QString readFirstLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readLine(256)).trimmed();
}

QString dmiPath()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gDmiPath.isEmpty() ? QStringLiteral("/sys/class/dmi/id/product_serial") : gDmiPath;
}

QString machineIdPath()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gMachineIdPath.isEmpty() ? QStringLiteral("/etc/machine-id") : gMachineIdPath;
}

bool isPlaceholderSerial(const QString& s)
{
    static const char* const kPlaceholders[] = {
        "to be filled by o.e.m.", "default string", "system serial number", "not specified", "not applicable",
        "none", "n/a", "0", "00000000", "0123456789", "123456789", "chassis serial number",
    };
    // The whole text must match, so the entry "0" does not reject "A0"; new entries must be lower
    // case.
    const QString lower = s.toLower();
    for (const char* p : kPlaceholders) {
        if (lower == QLatin1String(p))
            return true;
    }
    return false;
}
} // namespace

void setDeviceIdentitySources(const QString& dmiSerialPath, const QString& machineIdPath)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gDmiPath = dmiSerialPath;
    gMachineIdPath = machineIdPath;
}

std::optional<QString> hardwareSerialNumber()
{
    const QString s = readFirstLine(dmiPath());
    if (s.isEmpty() || isPlaceholderSerial(s))
        return std::nullopt;
    return s;
}

std::optional<QString> applicationSpecificMachineId()
{
    const QString id = readFirstLine(machineIdPath());
    const QByteArray raw = QByteArray::fromHex(id.toLatin1());
    // fromHex skips characters that are not hex digits, so the text length is checked too: a
    // dashed UUID of 36 characters also decodes to 16 bytes but is refused.
    if (id.size() != 32 || raw.size() != 16 || raw == QByteArray(16, '\0'))
        return std::nullopt;
    QByteArray derived = crypto::hmacSha256(raw, kApplicationId).left(16);
    if (derived.size() != 16)
        return std::nullopt;
    // Shape it as a version 4 UUID, as the machine id itself is.
    derived[6] = static_cast<char>((derived[6] & 0x0F) | 0x40);
    // Only the top two bits change here: 0xF3 becomes 0xB3.
    derived[8] = static_cast<char>((derived[8] & 0x3F) | 0x80);
    return QString::fromLatin1(derived.toHex()).toUpper();
}

} // namespace platform
