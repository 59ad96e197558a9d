#pragma once
// What the sync cycle asks of the local Wi-Fi link: whether the machine is
// on a Wi-Fi network right now and whether that network is open (no
// encryption). On Linux NetworkManager answers over the system D-Bus; where
// it is not running, the answer is "no Wi-Fi link", so nothing is skipped.
#include <functional>
#include <optional>

namespace platform {

struct WiFiLinkState {
    bool reachable = false;  // the primary connection is a Wi-Fi link
    bool open = false;       // its access point asks for no security at all
};

// The present state; none when no link monitor can be had.
std::optional<WiFiLinkState> currentWiFiLinkState();

// Tests answer for the link monitor (empty restores NetworkManager).
void setWiFiLinkProbeForTesting(std::function<std::optional<WiFiLinkState>()> probe);

} // namespace platform
