// The seam on Windows: every function forwards to the Win32 call of the same
// name. The seam's structs mirror the real ones; the asserts below pin the
// layouts the copies rely on.
#include "os/os.h"

#include <windows.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstddef>
#include <cstring>

namespace os {
namespace {

// Handles, lock pointers and registry keys cross the seam by reinterpret_cast, so each seam type
// must be exactly as wide as its Win32 type.
static_assert(sizeof(Handle) == sizeof(HANDLE));
// The size plus offsets at the start, middle and end of DCB catch padding or field-order
// differences that an equal total size alone would hide. The byte copies in ToWin and FromWin
// depend on these checks.
static_assert(sizeof(Dcb) == sizeof(DCB));
static_assert(offsetof(Dcb, BaudRate) == offsetof(DCB, BaudRate));
static_assert(offsetof(Dcb, wReserved) == offsetof(DCB, wReserved));
static_assert(offsetof(Dcb, XonLim) == offsetof(DCB, XonLim));
static_assert(offsetof(Dcb, ByteSize) == offsetof(DCB, ByteSize));
static_assert(offsetof(Dcb, Parity) == offsetof(DCB, Parity));
static_assert(offsetof(Dcb, StopBits) == offsetof(DCB, StopBits));
static_assert(offsetof(Dcb, EvtChar) == offsetof(DCB, EvtChar));
static_assert(offsetof(Dcb, wReserved1) == offsetof(DCB, wReserved1));
// COMMTIMEOUTS is copied field by field, so only its size is pinned.
static_assert(sizeof(CommTimeouts) == sizeof(COMMTIMEOUTS));
// COMSTAT's counts are copied by name, and its flag word is copied as bytes from
// kComStatFlagsOffset.
static_assert(sizeof(ComStat) == sizeof(COMSTAT));
static_assert(sizeof(FileTime) == sizeof(FILETIME));
// This lets char16_t buffers be passed as LPWSTR and LPCWSTR without conversion.
static_assert(sizeof(char16_t) == sizeof(WCHAR));
static_assert(sizeof(SrwLock) == sizeof(SRWLOCK));
// FindFirstFileA and FindNextFileA copy sizeof(FindData) bytes, so the sizes and the offsets of
// the high size word and the name buffer must agree.
static_assert(sizeof(FindData) == sizeof(WIN32_FIND_DATAA));
static_assert(offsetof(FindData, nFileSizeHigh) == offsetof(WIN32_FIND_DATAA, nFileSizeHigh));
static_assert(offsetof(FindData, cFileName) == offsetof(WIN32_FIND_DATAA, cFileName));
// GetLocalTime and GetTimeZoneInformation copy these whole structs byte for byte.
static_assert(sizeof(SystemTime) == sizeof(SYSTEMTIME));
static_assert(sizeof(TimeZoneInformation) == sizeof(TIME_ZONE_INFORMATION));
static_assert(offsetof(TimeZoneInformation, StandardBias) ==
              offsetof(TIME_ZONE_INFORMATION, StandardBias));
static_assert(offsetof(TimeZoneInformation, DaylightBias) ==
              offsetof(TIME_ZONE_INFORMATION, DaylightBias));
static_assert(sizeof(HKey) == sizeof(HKEY));

// COMSTAT's bit-field word (fCtsHold .. fReserved) comes first.
constexpr std::size_t kComStatFlagsOffset = 0;

// The handle is only reinterpreted; it is not duplicated or checked.
HANDLE ToWin(Handle h) { return reinterpret_cast<HANDLE>(h); }

// os::Dcb mirrors the DCB field for field (the asserts above pin every field
// the driver touches and the total size), so a byte copy carries the port's
// own settings, the bit-field word included, unchanged both ways.
DCB ToWin(const Dcb& from) {
    // `to` is left uninitialized because the copy overwrites every byte; the equal sizes are
    // asserted above.
    DCB to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

Dcb FromWin(const DCB& from) {
    Dcb to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

}  // namespace

// No security attributes and no template file are passed. A failed open comes back as
// INVALID_HANDLE_VALUE cast to Handle.
Handle CreateFileA(const char* path, std::uint32_t access, std::uint32_t shareMode,
                   std::uint32_t creation, std::uint32_t flags) {
    return reinterpret_cast<Handle>(
        ::CreateFileA(path, access, shareMode, nullptr, creation, flags, nullptr));
}

// Like the other wrappers, this returns the Win32 BOOL as int: nonzero on success, or 0 on failure
// with the reason in GetLastError.
int SetupComm(Handle h, std::uint32_t inQueue, std::uint32_t outQueue) {
    return ::SetupComm(ToWin(h), inQueue, outQueue);
}

// DCBlength must be set before the call. *dcb is written only on success, and a null dcb returns 0
// without calling Win32.
int GetCommState(Handle h, Dcb* dcb) {
    if (dcb == nullptr) return 0;
    DCB real{};
    real.DCBlength = sizeof(DCB);
    const BOOL ok = ::GetCommState(ToWin(h), &real);
    if (ok) *dcb = FromWin(real);
    return ok;
}

int SetCommState(Handle h, const Dcb* dcb) {
    if (dcb == nullptr) return 0;
    // Every byte of the caller's Dcb goes to Win32, DCBlength included, so a Dcb filled by
    // GetCommState and then edited keeps a valid length.
    DCB real = ToWin(*dcb);
    return ::SetCommState(ToWin(h), &real);
}

int SetCommMask(Handle h, std::uint32_t mask) { return ::SetCommMask(ToWin(h), mask); }

int PurgeComm(Handle h, std::uint32_t flags) { return ::PurgeComm(ToWin(h), flags); }

int SetCommTimeouts(Handle h, const CommTimeouts* timeouts) {
    if (timeouts == nullptr) return 0;
    // The struct is zero-initialized and filled by name, so the seam's struct need not share the
    // layout of COMMTIMEOUTS.
    COMMTIMEOUTS real{};
    real.ReadIntervalTimeout = timeouts->ReadIntervalTimeout;
    real.ReadTotalTimeoutMultiplier = timeouts->ReadTotalTimeoutMultiplier;
    real.ReadTotalTimeoutConstant = timeouts->ReadTotalTimeoutConstant;
    real.WriteTotalTimeoutMultiplier = timeouts->WriteTotalTimeoutMultiplier;
    real.WriteTotalTimeoutConstant = timeouts->WriteTotalTimeoutConstant;
    return ::SetCommTimeouts(ToWin(h), &real);
}

int ClearCommError(Handle h, std::uint32_t* errors, ComStat* stat) {
    // Local outputs let callers pass null for either pointer. The results are copied out whether
    // or not the call succeeded.
    DWORD realErrors = 0;
    COMSTAT realStat{};
    const BOOL ok = ::ClearCommError(ToWin(h), &realErrors, &realStat);
    if (errors != nullptr) *errors = realErrors;
    if (stat != nullptr) {
        // Bit-fields have no address, so the flag word is copied as raw bytes from the start of
        // COMSTAT.
        std::memcpy(&stat->Flags,
                    reinterpret_cast<const unsigned char*>(&realStat) + kComStatFlagsOffset,
                    sizeof(stat->Flags));
        stat->cbInQue = realStat.cbInQue;
        stat->cbOutQue = realStat.cbOutQue;
    }
    return ok;
}

int ReadFile(Handle h, void* buffer, std::uint32_t toRead, std::uint32_t* read) {
    DWORD done = 0;
    // A null OVERLAPPED makes the call synchronous. The byte count is reported even when the call
    // fails.
    const BOOL ok = ::ReadFile(ToWin(h), buffer, toRead, &done, nullptr);
    if (read != nullptr) *read = done;
    return ok;
}

int WriteFile(Handle h, const void* buffer, std::uint32_t toWrite, std::uint32_t* written) {
    DWORD done = 0;
    // As with ReadFile, the write is synchronous and the count is reported even on failure.
    const BOOL ok = ::WriteFile(ToWin(h), buffer, toWrite, &done, nullptr);
    if (written != nullptr) *written = done;
    return ok;
}

int CloseHandle(Handle h) { return ::CloseHandle(ToWin(h)); }

// This waits in real time, and the real tick count wraps about every 49.7 days.
void Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

std::uint32_t GetTickCount() { return ::GetTickCount(); }

FileTime CoFileTimeNow() {
    FILETIME now{};
    ::CoFileTimeNow(&now);
    // The two FILETIME halves are copied by name into the seam's FileTime.
    return FileTime{now.dwLowDateTime, now.dwHighDateTime};
}

void AcquireSRWLockExclusive(SrwLock* lock) {
    ::AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(lock));
}
void ReleaseSRWLockExclusive(SrwLock* lock) {
    ::ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(lock));
}

// This uses the system's global atom table, so atoms are shared with other processes.
std::uint16_t GlobalAddAtomA(const char* text) { return ::GlobalAddAtomA(text); }

std::uint32_t GlobalGetAtomNameA(std::uint16_t atom, char* buffer, int size) {
    return ::GlobalGetAtomNameA(atom, buffer, size);
}

int MultiByteToWideChar(const char* text, int length, char16_t* wide, int wideSize) {
    // Always the ANSI code page with no flags. A length of -1 counts the terminating NUL in the
    // result, and a wideSize of 0 returns the size needed.
    return ::MultiByteToWideChar(CP_ACP, 0, text, length, reinterpret_cast<LPWSTR>(wide),
                                 wideSize);
}

int WideCharToMultiByte(const char16_t* wide, int length, char* text, int textSize,
                        bool* usedDefault) {
    BOOL defaulted = FALSE;
    const int result =
        ::WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide), length, text, textSize,
                              nullptr, usedDefault != nullptr ? &defaulted : nullptr);
    if (usedDefault != nullptr) *usedDefault = defaulted != FALSE;
    return result;
}

void OutputDebugStringA(const char* text) { ::OutputDebugStringA(text); }

int CreateDirectoryA(const char* path, const char* sddl) {
    // Without SDDL, the directory gets default security.
    if (sddl == nullptr) return ::CreateDirectoryA(path, nullptr);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // An SDDL string that does not convert fails with the conversion's error, and no directory is
    // created.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return 0;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const BOOL ok = ::CreateDirectoryA(path, &attributes);
    // LocalFree may change the last error, so the error is saved first and restored for the
    // caller.
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    ::SetLastError(error);
    return ok;
}

std::uint32_t GetFileAttributesA(const char* path) { return ::GetFileAttributesA(path); }

int GetCurrentUserSid(char* sid, std::size_t size) {
    // The destructor closes the token handle on every return path.
    struct Token {
        HANDLE h = nullptr;
        ~Token() {
            if (h != nullptr) ::CloseHandle(h);
        }
    } token;
    // The checks run before the token is opened, so a null or empty buffer opens nothing.
    if (sid == nullptr || size == 0 || !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token.h))
        return 0;
    // TOKEN_USER and the SID after it; a SID is at most 68 bytes.
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD needed = 0;
    // The buffer has room for the largest possible SID, so no second, larger buffer is needed.
    if (!::GetTokenInformation(token.h, TokenUser, buffer, sizeof buffer, &needed)) return 0;
    char* text = nullptr;
    // Win32 allocates the string form, and it is freed with LocalFree below on both paths.
    if (!::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return 0;
    const std::size_t length = std::strlen(text);
    // The terminating NUL must fit too. A buffer that is too small returns 0 and leaves sid
    // untouched.
    const bool fits = length < size;
    if (fits) std::memcpy(sid, text, length + 1);
    ::LocalFree(text);
    return fits ? 1 : 0;
}

int DeleteFileA(const char* path) { return ::DeleteFileA(path); }

int GetFileSizeEx(Handle h, std::int64_t* size) {
    LARGE_INTEGER real{};
    const BOOL ok = ::GetFileSizeEx(ToWin(h), &real);
    // *size is written only on success.
    if (ok && size != nullptr) *size = real.QuadPart;
    return ok;
}

// FindData mirrors WIN32_FIND_DATAA (the asserts above): a byte copy.
Handle FindFirstFileA(const char* pattern, FindData* data) {
    WIN32_FIND_DATAA real{};
    const HANDLE find = ::FindFirstFileA(pattern, &real);
    // data is filled only when a valid find handle comes back. The handle, valid or not, is
    // returned to the caller, who closes a valid one with FindClose.
    if (find != INVALID_HANDLE_VALUE && data != nullptr) std::memcpy(data, &real, sizeof *data);
    return reinterpret_cast<Handle>(find);
}

int FindNextFileA(Handle find, FindData* data) {
    WIN32_FIND_DATAA real{};
    const BOOL ok = ::FindNextFileA(ToWin(find), &real);
    if (ok && data != nullptr) std::memcpy(data, &real, sizeof *data);
    return ok;
}

int FindClose(Handle find) { return ::FindClose(ToWin(find)); }

std::uint32_t GetLastError() { return ::GetLastError(); }

std::int32_t SHGetFolderPathA(int folder, char* path) {
    // SHGFP_TYPE_CURRENT asks for the folder's current location, and path must hold MAX_PATH
    // characters. The HRESULT is returned unchanged.
    return ::SHGetFolderPathA(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path);
}

void GetLocalTime(SystemTime* time) {
    SYSTEMTIME real{};
    ::GetLocalTime(&real);
    if (time != nullptr) std::memcpy(time, &real, sizeof *time);
}

std::uint32_t GetTimeZoneInformation(TimeZoneInformation* zone) {
    TIME_ZONE_INFORMATION real{};
    const DWORD id = ::GetTimeZoneInformation(&real);
    // The real zone data, daylight fields included, passes through unchanged.
    if (zone != nullptr) std::memcpy(zone, &real, sizeof *zone);
    return id;
}

std::int32_t RegOpenKeyExA(HKey key, const char* subKey, std::uint32_t options,
                           std::uint32_t access, HKey* result) {
    HKEY opened = nullptr;
    const LONG status =
        ::RegOpenKeyExA(reinterpret_cast<HKEY>(key), subKey, options, access, &opened);
    // *result is written even when the open fails, and then holds null.
    if (result != nullptr) *result = reinterpret_cast<HKey>(opened);
    return status;
}

std::int32_t RegQueryValueExA(HKey key, const char* name, std::uint32_t* type,
                              std::uint8_t* data, std::uint32_t* size) {
    DWORD realType = 0;
    // A DWORD local carries the capacity in and the size needed or written out. A null size passes
    // null on, so Win32's rules for it apply.
    DWORD realSize = size != nullptr ? *size : 0;
    const LONG status = ::RegQueryValueExA(reinterpret_cast<HKEY>(key), name, nullptr, &realType,
                                           data, size != nullptr ? &realSize : nullptr);
    if (type != nullptr) *type = realType;
    if (size != nullptr) *size = realSize;
    return status;
}

std::int32_t RegCloseKey(HKey key) { return ::RegCloseKey(reinterpret_cast<HKEY>(key)); }

std::int32_t RegCreateKeyExA(HKey key, const char* subKey, std::uint32_t access, HKey* result) {
    HKEY opened = nullptr;
    // The key is non-volatile, with no class and no security attributes. Whether it was created or
    // opened is not reported.
    const LONG status = ::RegCreateKeyExA(reinterpret_cast<HKEY>(key), subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          access, nullptr, &opened, nullptr);
    if (result != nullptr) *result = reinterpret_cast<HKey>(opened);
    return status;
}

std::int32_t RegSetValueExA(HKey key, const char* name, std::uint32_t type, const std::uint8_t* data,
                            std::uint32_t size) {
    // The reserved parameter must be 0.
    return ::RegSetValueExA(reinterpret_cast<HKEY>(key), name, 0, type, data, size);
}

}  // namespace os
