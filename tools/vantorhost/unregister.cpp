/*
 * Undoes the COM registration of the module class in HKEY_CLASSES_ROOT, but only when its
 * InProcServer32 entry names the given DLL. RunUnregister builds the key names from the class id
 * and ProgID and compares the registered server path with dllPath. It then walks five keys, leaves
 * first, through RemoveEntry. An entry loses its default value only when that value matches what
 * registration is expected to have written, and loses its key only when nothing else is left in
 * it, so entries written by others survive. Each key's outcome is printed in both languages. The
 * return is 0 when done or when there is nothing to remove, and 1 otherwise.
 */
#include "unregister.h"

#include <windows.h>
#include <objbase.h>

#include <optional>

#include "console_text.h"
#include "module/interfaces.h"

namespace vhost {
namespace {

std::optional<std::wstring> DefaultValue(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t value[1024] = {};
    // One wchar_t is held back so the zero-filled buffer always keeps a terminator after the
    // value.
    DWORD size = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status = RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(handle);
    // An existing key with no string default gives an empty string, not nullopt; only a key that
    // cannot be opened gives nullopt.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::wstring();
    return std::wstring(value);
}

bool KeyExists(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// The file a path names, in one form for comparing: registration stores the
// 8.3 short path, so both sides go through their long form.
std::wstring Canonical(const std::wstring& path) {
    wchar_t full[MAX_PATH] = {};
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    std::wstring out = n > 0 && n < MAX_PATH ? std::wstring(full, n) : path;
    wchar_t longPath[MAX_PATH] = {};
    n = GetLongPathNameW(out.c_str(), longPath, MAX_PATH);
    if (n > 0 && n < MAX_PATH) out.assign(longPath, n);
    // Upper-casing makes the comparison case-insensitive, as Windows paths are.
    CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

enum class Removal { kRemoved, kAbsent, kKept, kFailed };

// Deletes the key's default value when it equals `expected` (ignoring case),
// then the key itself when it is left without values and subkeys.
Removal RemoveEntry(const std::wstring& key, const std::wstring& expected) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &handle) != ERROR_SUCCESS)
        return KeyExists(key) ? Removal::kFailed : Removal::kAbsent;
    // Read through a second handle, while the one above is kept for deleting and counting.
    const auto value = DefaultValue(key);
    Removal result = Removal::kKept;
    if (value && lstrcmpiW(value->c_str(), expected.c_str()) == 0) {
        const LONG status = RegDeleteValueW(handle, nullptr);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) result = Removal::kFailed;
    }
    DWORD subkeys = 0, values = 0;
    const LONG info = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                       nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(handle);
    if (result == Removal::kFailed || info != ERROR_SUCCESS) return Removal::kFailed;
    // A default value that did not match still counts here, so a class key whose default is not
    // the ProgID is kept, not removed.
    if (subkeys != 0 || values != 0) return Removal::kKept;
    // RegDeleteKeyW deletes only a key without subkeys, which is why the entries list children
    // before their parents.
    return RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str()) == ERROR_SUCCESS ? Removal::kRemoved : Removal::kFailed;
}

}  // namespace

int RunUnregister(const std::wstring& dllPath) {
    wchar_t clsid[64] = {};
    // The braced string form of the GUID, which is how the key under CLSID is named.
    StringFromGUID2(vantor::kClsidModulePro, clsid, 64);
    const std::wstring progId = AnsiToWide(vantor::kProgId);
    const std::wstring classKey = std::wstring(L"CLSID\\") + clsid;
    const std::wstring serverKey = classKey + L"\\InProcServer32";

    const auto server = DefaultValue(serverKey);
    if (!server) {
        // A ProgID or CLSID key without an InProcServer32 entry is taken for another registration
        // and left alone, with exit code 1.
        if (KeyExists(progId) || KeyExists(classKey)) {
            Say({"unregister: the class has no InProcServer32 entry; it was not registered by this Vantor.dll, "
                 "nothing removed\n",
                 "unregister: 该类没有 InProcServer32 项；它不是由这个 Vantor.dll 注册的，未删除任何内容\n"});
            return 1;
        }
        Say({"unregister: Vantor is not registered; nothing to remove\n", "unregister: Vantor 未注册；无需删除\n"});
        return 0;
    }
    // Both paths are made absolute, long-form and upper-case, so C:\PROGRA~1\x\vantor.dll and
    // C:\Program Files\x\Vantor.dll compare equal.
    if (Canonical(*server) != Canonical(dllPath)) {
        const std::string registered = WideToUtf8(*server);
        const std::string here = WideToUtf8(dllPath);
        Say({"unregister: the class is registered for " + registered + ", not for " + here + "; nothing removed\n",
             "unregister: 该类注册的是 " + registered + "，而不是 " + here + "；未删除任何内容\n"});
        return 1;
    }
    // Leaves first, so that each parent can go once it is empty.
    struct Entry {
        std::wstring key;
        std::wstring value;
    };
    // For serverKey the expected value is the stored path itself, so once the path check above
    // passes, that default is deleted; the other defaults must equal the ProgID or the class id
    // string.
    const Entry entries[] = {
        {serverKey, *server},
        {classKey + L"\\ProgID", progId},
        {classKey, progId},
        {progId + L"\\CLSID", clsid},
        {progId, progId},
    };
    int failed = 0;
    for (const Entry& entry : entries) {
        const Removal removal = RemoveEntry(entry.key, entry.value);
        const Said what = removal == Removal::kRemoved ? Said{"removed", "已删除"}
                          : removal == Removal::kAbsent ? Said{"not there", "不存在"}
                          : removal == Removal::kKept   ? Said{"kept: it holds entries registration did not write",
                                                               "保留：其中有注册时未写入的项"}
                                                        : Said{"FAILED", "失败"};
        const std::string key = "  HKCR\\" + WideToUtf8(entry.key);
        Say({key + ": " + what.english + "\n", key + ": " + what.chinese + "\n"});
        // Every key is attempted even after one fails, and the failure count decides the exit
        // code.
        if (removal == Removal::kFailed) ++failed;
    }
    if (failed != 0) {
        Say({"unregister: some entries could not be removed (run as administrator)\n",
             "unregister: 有些项无法删除（请以管理员身份运行）\n"});
        return 1;
    }
    Say({"unregister: done\n", "unregister: 完成\n"});
    return 0;
}

}  // namespace vhost
