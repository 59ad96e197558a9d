#pragma once
// What the machine says about itself.
//
// - The hardware serial number comes from the DMI table
//   (/sys/class/dmi/id/product_serial, readable by root only on most
//   systems). Vendor placeholders such as "To be filled by O.E.M." name no
//   machine and count as missing.
// - Without it, the identifier is derived from /etc/machine-id the way that
//   file's documentation asks of applications: never the raw id, but an
//   application-specific id keyed by it (HMAC-SHA256), written as 32
//   upper-case hexadecimal digits. It is stable for this machine and reveals
//   nothing of the machine id itself.
#include <QString>
#include <optional>

namespace platform {

std::optional<QString> hardwareSerialNumber();
std::optional<QString> applicationSpecificMachineId();

// Tests point the two sources at files of their own; empty restores them.
void setDeviceIdentitySources(const QString& dmiSerialPath, const QString& machineIdPath);

} // namespace platform
