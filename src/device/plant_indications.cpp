/*
 * Keeps one REG_DWORD per port under the current user's registry key. RememberedIndications reads
 * it as an <mt> of 0 to 3, and RememberIndications writes it. Both reach the key through PortKey,
 * so "COM12" and "\\.\COM12" share one entry.
 */
#include "device/plant_indications.h"

#include <cstdio>
#include <cstring>

#include "journal/settings.h"
#include "os/os.h"
#include "os/unique_handle.h"

namespace vantor {
namespace {

constexpr char kValue[] = "NewMessageIndications";

// The port's key: a device path's last part ("\\.\COM12" is COM12), since
// a backslash would name a subkey. False for no port name.
bool PortKey(const char* portName, char (&key)[96]) noexcept {
    if (portName == nullptr || portName[0] == '\0') return false;
    const char* name = std::strrchr(portName, '\\');
    name = name != nullptr ? name + 1 : portName;
    // A name that ends in a backslash leaves nothing to name the subkey, so it is refused.
    if (name[0] == '\0') return false;
    const int n = std::snprintf(key, sizeof key, "%s\\Ports\\%s", journal::kRegistryKey, name);
    // snprintf reports the length it needed, so 96 or more means the path was cut and is not used.
    return n > 0 && n < static_cast<int>(sizeof key);
}

}  // namespace

int RememberedIndications(const char* portName) noexcept {
    char path[96];
    if (!PortKey(portName, path)) return -1;
    os::UniqueKey key;
    std::uint32_t value = 0, type = 0, size = sizeof value;
    // A missing key, a missing value, another type or size, or a value above 3 all read as -1.
    if (os::RegOpenKeyExA(os::kHkeyCurrentUser, path, 0, os::kKeyQueryValue, key.Put()) != os::kErrorSuccess ||
        os::RegQueryValueExA(key.Get(), kValue, &type, reinterpret_cast<std::uint8_t*>(&value), &size) !=
            os::kErrorSuccess ||
        type != os::kRegDword || size != sizeof value || value > 3)
        return -1;
    return static_cast<int>(value);
}

void RememberIndications(const char* portName, int mt) noexcept {
    // This read skips the write when the value is unchanged: with 2 stored, mt 2 returns here.
    if (mt < 0 || mt > 3 || RememberedIndications(portName) == mt) return;
    char path[96];
    if (!PortKey(portName, path)) return;
    os::UniqueKey key;
    if (os::RegCreateKeyExA(os::kHkeyCurrentUser, path, os::kKeyQueryValue | os::kKeySetValue, key.Put()) !=
        os::kErrorSuccess)
        return;
    const std::uint32_t value = static_cast<std::uint32_t>(mt);
    os::RegSetValueExA(key.Get(), kValue, os::kRegDword, reinterpret_cast<const std::uint8_t*>(&value),
                       sizeof value);
}

}  // namespace vantor
