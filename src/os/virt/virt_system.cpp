// Virtual clock and wall clock, global atom table, trace recorder and
// registry.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <strings.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/virt/virt.h"
#include "os/virt/virt_internal.h"

namespace os {
namespace {

// 2026-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr std::int64_t kWallClockStart = 1767225600000;

// A stored value: `type` is the value type it was set with, and `bytes` holds the raw data,
// embedded NULs included, so its size is what RegQueryValueExA reports.
struct RegistryValue {
    std::uint32_t type = 0;
    std::string bytes;
};

// Reset restores every default by assigning a fresh instance of this struct.
struct SystemState {
    // Virtual milliseconds since start; only Sleep advances it.
    std::uint64_t now = 0;
    // GetTickCount adds this to `now`. The uint32 sum wraps, so a base near 0xFFFFFFFF makes the
    // tick count wrap after a short Sleep.
    std::uint32_t tickBase = 0;
    std::int64_t wallAtZero = kWallClockStart;  // Unix ms at virtual time 0
    // Win32's sign: UTC = local + bias, so -480 puts local time 480 minutes ahead of UTC.
    std::int32_t bias = -480;                    // UTC+8
    // By upper-case key path, then upper-case value name.
    std::map<std::string, std::map<std::string, RegistryValue>> registry;
    // Maps each handle given out to the rooted path it opened. A handle stays valid until
    // RegCloseKey or Reset.
    std::map<HKey, std::string> openKeys;
    HKey nextKey = 0x1000;
    std::vector<std::string> atoms;  // atom 0xC000 + i; an empty name is a free entry
    // Reference counts parallel to `atoms`, at the same index.
    std::vector<std::uint32_t> atomRefs;
    // The number of occupied entries in `atoms`, as AtomCount reports it.
    std::size_t liveAtoms = 0;
    std::vector<std::string> trace;
    // Every line ever written, including lines already dropped from `trace`.
    std::uint64_t traced = 0;
};

// A function-local static, built on first use and shared by every function in this file.
SystemState& State() {
    static SystemState state;
    return state;
}

constexpr std::uint16_t kFirstAtom = 0xC000;

}  // namespace

// Nothing really waits: the call returns at once, and every clock read here moves forward by
// exactly `milliseconds`.
void Sleep(std::uint32_t milliseconds) { State().now += milliseconds; }

// Example: a tickBase of 0xFFFFFF00 and a now of 0x200 give 0x100 after the wrap.
std::uint32_t GetTickCount() {
    return static_cast<std::uint32_t>(State().tickBase + State().now);
}

// Virtual time 0 maps to wallAtZero, so the wall clock moves only with Sleep and jumps only with
// SetUtcTime.
std::int64_t WallMs() { return State().wallAtZero + static_cast<std::int64_t>(State().now); }

// The wall clock in 100 ns units since 1601.
FileTime CoFileTimeNow() {
    constexpr std::uint64_t kUnixEpochIn1601 = 116444736000000000ull;
    // Multiplying by 10000 turns milliseconds into 100 ns units. The 64-bit sum is then split into
    // the low and high 32-bit halves of FileTime.
    const std::uint64_t t = kUnixEpochIn1601 + static_cast<std::uint64_t>(WallMs()) * 10000ull;
    return FileTime{static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t >> 32)};
}

void GetLocalTime(SystemTime* time) {
    if (time == nullptr) return;
    // Subtracting the bias turns UTC into local time: a bias of -480 adds 480 * 60000 = 28,800,000
    // ms. gmtime_r then splits the shifted value without applying the host's own zone.
    const std::int64_t local = WallMs() - static_cast<std::int64_t>(State().bias) * 60000;
    const std::time_t seconds = static_cast<std::time_t>(local / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    *time = SystemTime{static_cast<std::uint16_t>(tm.tm_year + 1900),
                       static_cast<std::uint16_t>(tm.tm_mon + 1),
                       static_cast<std::uint16_t>(tm.tm_wday),
                       static_cast<std::uint16_t>(tm.tm_mday),
                       static_cast<std::uint16_t>(tm.tm_hour),
                       static_cast<std::uint16_t>(tm.tm_min),
                       static_cast<std::uint16_t>(tm.tm_sec),
                       static_cast<std::uint16_t>(local % 1000)};
}

// One zone without daylight saving time.
std::uint32_t GetTimeZoneInformation(TimeZoneInformation* zone) {
    // A null zone gets kTimeZoneIdInvalid. Otherwise the whole struct is zeroed, so the names,
    // transition dates, StandardBias and DaylightBias are zero and only Bias is set.
    if (zone == nullptr) return kTimeZoneIdInvalid;
    std::memset(zone, 0, sizeof *zone);
    zone->Bias = State().bias;
    return kTimeZoneIdUnknown;
}

namespace {

// A null pointer reads as an empty string. Each char goes through unsigned char because toupper of
// a negative char is undefined.
std::string Upper(const char* text) {
    std::string out = text != nullptr ? text : "";
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// HKEY_LOCAL_MACHINE's keys by their path, HKEY_CURRENT_USER's with "HKCU\"
// in front; "" for another root.
std::string RootedPath(HKey key, const char* subKey) {
    // Both roots share one map, and the "HKCU\" prefix keeps current-user paths apart from machine
    // paths. A machine key with a null or empty subKey yields "" and so counts as an invalid root.
    if (key == kHkeyLocalMachine) return Upper(subKey);
    if (key == kHkeyCurrentUser) return "HKCU\\" + Upper(subKey);
    return {};
}

// Every open gets a fresh handle, even for a path that is already open, so each handle must be
// closed on its own.
HKey OpenedKey(const std::string& path) {
    const HKey opened = State().nextKey;
    State().nextKey += 4;
    State().openKeys[opened] = path;
    return opened;
}

}  // namespace

std::int32_t RegOpenKeyExA(HKey key, const char* subKey, std::uint32_t, std::uint32_t,
                           HKey* result) {
    constexpr std::int32_t kErrorFileNotFoundStatus = 2;
    // Options and access are ignored. The key must already exist, made by RegCreateKeyExA,
    // SetRegistryString or SetRegistryDword; otherwise the result is not found and *result is left
    // untouched.
    const std::string path = RootedPath(key, subKey);
    if (result == nullptr || path.empty()) return 6;  // ERROR_INVALID_HANDLE
    if (State().registry.count(path) == 0) return kErrorFileNotFoundStatus;
    *result = OpenedKey(path);
    return kErrorSuccess;
}

std::int32_t RegCreateKeyExA(HKey key, const char* subKey, std::uint32_t, HKey* result) {
    const std::string path = RootedPath(key, subKey);
    if (result == nullptr || path.empty()) return 6;
    // operator[] adds an empty key when it is missing and keeps an existing key's values.
    State().registry[path];
    *result = OpenedKey(path);
    return kErrorSuccess;
}

std::int32_t RegSetValueExA(HKey key, const char* name, std::uint32_t type, const std::uint8_t* data,
                            std::uint32_t size) {
    const auto open = State().openKeys.find(key);
    if (open == State().openKeys.end()) return 6;
    // Null data with size 0 stores an empty value; null data with a nonzero size is
    // ERROR_INVALID_PARAMETER.
    if (data == nullptr && size != 0) return 87;
    // Names are upper-cased on write and on read, so value names match without regard to ASCII
    // case. Setting a name again replaces both its data and its type.
    State().registry[open->second][Upper(name)] =
        RegistryValue{type, std::string(reinterpret_cast<const char*>(data), size)};
    return kErrorSuccess;
}

// Win32's rules: a null `data` asks for the size; a buffer too small gets
// ERROR_MORE_DATA and the size needed.
std::int32_t RegQueryValueExA(HKey key, const char* name, std::uint32_t* type,
                              std::uint8_t* data, std::uint32_t* size) {
    const auto open = State().openKeys.find(key);
    if (open == State().openKeys.end()) return 6;
    const auto& values = State().registry[open->second];
    const auto it = values.find(Upper(name));
    // A missing value gives ERROR_FILE_NOT_FOUND. *type is set only once the value is found.
    if (it == values.end()) return 2;
    const RegistryValue& v = it->second;
    if (type != nullptr) *type = v.type;
    if (size == nullptr) return data == nullptr ? kErrorSuccess : 87;  // ERROR_INVALID_PARAMETER
    const auto needed = static_cast<std::uint32_t>(v.bytes.size());
    // Example: a 4-byte value with *size 2 gives ERROR_MORE_DATA, *size 4 and nothing copied. Null
    // data with any *size just returns 4.
    if (data != nullptr && *size < needed) {
        *size = needed;
        return 234;  // ERROR_MORE_DATA
    }
    if (data != nullptr) std::memcpy(data, v.bytes.data(), needed);
    *size = needed;
    return kErrorSuccess;
}

// Closing a handle twice, or one never given out, gives ERROR_INVALID_HANDLE.
std::int32_t RegCloseKey(HKey key) { return State().openKeys.erase(key) != 0 ? kErrorSuccess : 6; }

// A spin lock on the lock's word: tests hold it only for a few table steps.
void AcquireSRWLockExclusive(SrwLock* lock) {
    // The lock word is null when the lock is free and holds the lock's own address while it is
    // held.
    std::atomic_ref<void*> state(lock->state);
    void* unlocked = nullptr;
    // On failure, compare_exchange_weak writes the current value into `unlocked`, so it is reset
    // to null before the next try. The loop also absorbs the weak form's spurious failures.
    while (!state.compare_exchange_weak(unlocked, lock, std::memory_order_acquire)) {
        unlocked = nullptr;
        std::this_thread::yield();
    }
}

void ReleaseSRWLockExclusive(SrwLock* lock) {
    // This release store pairs with the acquire exchange, so writes made under the lock are seen
    // by the next holder.
    std::atomic_ref<void*>(lock->state).store(nullptr, std::memory_order_release);
}

std::uint16_t GlobalAddAtomA(const char* text) {
    // A null name, an empty name or one over 255 characters gets atom 0.
    if (text == nullptr) return 0;
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 255) return 0;
    auto& s = State();
    std::size_t free = s.atoms.size();
    // A single pass finds the first free slot and also looks for a name already present; a match
    // wins over any free slot.
    for (std::size_t i = 0; i < s.atoms.size(); ++i) {
        if (s.atoms[i].empty()) {
            if (free == s.atoms.size()) free = i;
            continue;
        }
        // Windows compares atom names without regard to case.
        if (strcasecmp(s.atoms[i].c_str(), text) == 0) {
            // An existing atom keeps the spelling it was first added with. Example: with "Port" at
            // 0xC000, adding "PORT" returns 0xC000 and raises its count to 2.
            ++s.atomRefs[i];
            return static_cast<std::uint16_t>(kFirstAtom + i);
        }
    }
    if (free == s.atoms.size()) {
        // The table stops at 0x3FFF entries, so the highest atom is 0xC000 + 0x3FFE = 0xFFFE.
        if (s.atoms.size() >= 0x3FFF) return 0;
        s.atoms.emplace_back();
        s.atomRefs.push_back(0);
    }
    // A freed slot is reused before the table grows: with entries "A", "" and "B", adding "C"
    // gives 0xC001.
    s.atoms[free] = text;
    s.atomRefs[free] = 1;
    ++s.liveAtoms;
    return static_cast<std::uint16_t>(kFirstAtom + free);
}

std::uint32_t GlobalGetAtomNameA(std::uint16_t atom, char* buffer, int size) {
    auto& s = State();
    if (buffer == nullptr || size <= 0) return 0;
    if (atom < kFirstAtom || atom - kFirstAtom >= static_cast<int>(s.atoms.size())) return 0;
    const std::string& name = s.atoms[atom - kFirstAtom];
    if (name.empty()) return 0;
    // The name is cut to size - 1 characters and NUL-terminated. The result counts the characters
    // copied, so a size of 1 gives an empty string and 0.
    const std::size_t n = std::min(name.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<std::uint32_t>(n);
}

// The newest lines are kept (at least the last 10 000), so that a long soak
// stays bounded.
void OutputDebugStringA(const char* text) {
    constexpr std::size_t kKeptLines = 10000;
    auto& trace = State().trace;
    // Once 20,000 lines are held, the oldest 10,000 go before the new line is added, so between
    // 10,000 and 20,000 lines remain.
    if (trace.size() >= 2 * kKeptLines)
        trace.erase(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(kKeptLines));
    trace.emplace_back(text ? text : "");
    ++State().traced;
}

namespace virt {

std::uint64_t Now() { return State().now; }
void SetTickBase(std::uint32_t tick) { State().tickBase = tick; }
std::size_t AtomCount() { return State().liveAtoms; }
// A later write may erase or reallocate, so iterators and element references taken before it do
// not survive it.
const std::vector<std::string>& TraceLines() { return State().trace; }
std::uint64_t TraceLineCount() { return State().traced; }

// Atoms out of range or already freed are ignored. An entry is freed only when its count reaches
// 0, which leaves its slot for GlobalAddAtomA to reuse.
void ReleaseAtom(std::uint16_t atom) {
    auto& s = State();
    if (atom < kFirstAtom || atom - kFirstAtom >= static_cast<int>(s.atoms.size())) return;
    const std::size_t i = atom - kFirstAtom;
    if (s.atoms[i].empty() || --s.atomRefs[i] > 0) return;
    s.atoms[i].clear();
    --s.liveAtoms;
}

void SetUtcTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::int64_t wall = static_cast<std::int64_t>(timegm(&tm)) * 1000;
    // Subtracting the current virtual time makes WallMs return the set time at once and advance
    // with later Sleep calls. Example: a now of 5000 and a set time T give a wallAtZero of T -
    // 5000.
    State().wallAtZero = wall - static_cast<std::int64_t>(State().now);
}

void SetTimeZoneBias(std::int32_t biasMinutes) { State().bias = biasMinutes; }

// `key` is a rooted path, so a current-user key needs the "HKCU\" prefix. A missing key is
// created, so RegOpenKeyExA on it then succeeds. Example: "abc" stores 4 bytes.
void SetRegistryString(const std::string& key, const std::string& name, const std::string& value) {
    // REG_SZ holds its terminating NUL.
    State().registry[Upper(key.c_str())][Upper(name.c_str())] =
        RegistryValue{kRegSz, value + std::string(1, '\0')};
}

void SetRegistryDword(const std::string& key, const std::string& name, std::uint32_t value) {
    // The four bytes are in host byte order.
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    State().registry[Upper(key.c_str())][Upper(name.c_str())] = RegistryValue{kRegDword, bytes};
}

void DeleteRegistryValue(const std::string& key, const std::string& name) {
    // A missing key or value is ignored. The key itself stays, so it can still be opened.
    const auto it = State().registry.find(Upper(key.c_str()));
    if (it != State().registry.end()) it->second.erase(Upper(name.c_str()));
}

void Reset() {
    // A fresh SystemState drops every open handle, atom, trace line and registry key, and restores
    // the default clocks, bias and next handle. The port and file state are then reset by their
    // own functions.
    State() = SystemState{};
    ResetPorts();
    ResetFiles();
}

}  // namespace virt
}  // namespace os
