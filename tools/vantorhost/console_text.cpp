/*
 * Converts text between code pages by way of UTF-16, and moves it to and from the console. Every
 * output path widens its text first. WriteWide then sends it straight to a real console with
 * WriteConsoleW, or, for a pipe or file, encodes it again as UTF-8 and writes the bytes. One
 * process-wide lock stops writes from the listener thread and the main thread from mixing. Input
 * runs the other way: ReadInputLine gets a line as UTF-16 and narrows it to the ANSI code page.
 */
#include "console_text.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>

#include "slim_lock.h"

namespace vhost {
namespace {

// Converts in two passes: the first call, with no buffer, returns the length needed, and the
// second fills a string of exactly that size. Empty input returns at once, because the API refuses
// a zero-length source.
std::wstring ToWide(UINT codePage, std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// A function-local static, so the lock exists before either thread first writes, and both standard
// streams share it.
vhost::SlimLock& OutputLock() {
    static vhost::SlimLock lock;
    return lock;
}

// Text is dropped without a message when the stream has no handle. GetConsoleMode succeeds only on
// a console handle, so it chooses UTF-16 or UTF-8. If WriteConsoleW fails, the text still goes out
// as UTF-8. The lock is held across both attempts, so one call's text is written whole.
void WriteWide(DWORD which, const std::wstring& wide) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    std::lock_guard<vhost::SlimLock> guard(OutputLock());
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
    }
    const std::string utf8 = WideToUtf8(wide);
    WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

}  // namespace

std::wstring AnsiToWide(std::string_view ansi) { return ToWide(CP_ACP, ansi); }
std::string DriverText(std::string_view gbk) { return WideToUtf8(ToWide(kDriverCodePage, gbk)); }
std::wstring Utf8ToWide(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }

std::string WideToUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Unlike ToWide, empty input gives an engaged empty string, so an empty line still counts as
// representable. The lossy flag from the sizing call is the only test for characters with no ANSI
// form.
std::optional<std::string> WideToAnsi(std::wstring_view wide) {
    if (wide.empty()) return std::string{};
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, &lossy);
    if (n <= 0 || lossy) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Index 0, the program path, is skipped. If parsing fails, argv is null and the list is empty. The
// array is freed with LocalFree.
std::vector<std::wstring> CommandLineArguments() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args;
    for (int i = 1; argv != nullptr && i < count; ++i) args.emplace_back(argv[i]);
    if (argv != nullptr) LocalFree(argv);
    return args;
}

Language ConsoleLanguage() { return GetACP() == 936 ? Language::kChinese : Language::kEnglish; }

void OutUtf8(std::string_view utf8) { WriteWide(STD_OUTPUT_HANDLE, Utf8ToWide(utf8)); }
void ErrUtf8(std::string_view utf8) { WriteWide(STD_ERROR_HANDLE, Utf8ToWide(utf8)); }
void Say(const Said& said) { OutUtf8(said.In(ConsoleLanguage())); }
void SayErr(const Said& said) { ErrUtf8(said.In(ConsoleLanguage())); }

// A console is read one UTF-16 unit at a time and a pipe one byte at a time. In both cases '\r' is
// dropped, so CRLF and LF both end a line. The any flag separates end of input (nothing read,
// empty optional) from a bare newline (empty string). Pipe bytes are decoded only once the whole
// line is in, so a multi-byte UTF-8 character is never split.
std::optional<std::string> ReadInputLine() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    std::wstring wide;
    if (GetConsoleMode(in, &mode)) {
        wchar_t ch = 0;
        DWORD got = 0;
        bool any = false;
        while (ReadConsoleW(in, &ch, 1, &got, nullptr) && got == 1) {
            any = true;
            if (ch == L'\n') break;
            if (ch != L'\r') wide.push_back(ch);
        }
        if (!any) return std::nullopt;
    } else {
        std::string bytes;
        char ch = 0;
        DWORD got = 0;
        bool any = false;
        while (ReadFile(in, &ch, 1, &got, nullptr) && got == 1) {
            any = true;
            if (ch == '\n') break;
            if (ch != '\r') bytes.push_back(ch);
        }
        if (!any) return std::nullopt;
        wide = Utf8ToWide(bytes);
    }
    // A line that cannot be narrowed is reported on standard error and returned as an empty
    // string, not an empty optional, so the caller keeps reading instead of taking it for end of
    // input.
    auto ansi = WideToAnsi(wide);
    if (!ansi) {
        SayErr({Format("vantorhost: an input line has characters outside the ANSI code page %u; skipped\n", GetACP()),
                Format("vantorhost: 输入行含有 ANSI 代码页 %u 以外的字符，已跳过\n", GetACP())});
        return std::string{};
    }
    return ansi;
}

}  // namespace vhost
