// Text between the module, the console and the command line.
//
// Three kinds of text meet here:
//   - the program's own messages, kept as UTF-8 in both languages (Said);
//   - the user's words (arguments, run and session lines), narrowed to the
//     ANSI code page because the module takes them in it; a character the
//     code page cannot hold is refused instead of being replaced by '?';
//   - the module's texts (error texts, listings, read values, trace lines),
//     written in GBK (code page 936) whatever the machine's code page: they
//     are decoded from 936 (DriverText), so that a console or a machine set to
//     another code page does not show them as mojibake.
// All output is UTF-16 on the way out: a real console gets it through
// WriteConsoleW, so the console's own code page does not matter; a pipe or a
// file gets UTF-8 (no byte order mark), whatever the code pages, which is what
// a Linux terminal or log under Wine and the tests expect.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "detect_report.h"
#include "text_format.h"

namespace vhost {

std::wstring AnsiToWide(std::string_view ansi);
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
// Empty optional when some character has no form in the ANSI code page.
std::optional<std::string> WideToAnsi(std::wstring_view wide);

// The code page of the module's own texts.
inline constexpr unsigned kDriverCodePage = 936;
// UTF-8 of a text the module wrote (GBK); a byte that is no GBK character
// becomes U+FFFD.
std::string DriverText(std::string_view gbk);

// The program's arguments (without argv[0]) as UTF-16.
std::vector<std::wstring> CommandLineArguments();

// Writes UTF-8 text to standard output or standard error; safe to call from
// the trace listener's thread and the main thread at once.
void OutUtf8(std::string_view utf8);
void ErrUtf8(std::string_view utf8);
// A message in the console's language.
void Say(const Said& said);
void SayErr(const Said& said);

// Chinese where the ANSI code page is GBK (936), else English.
Language ConsoleLanguage();

// Reads one line of standard input as ANSI text (a console is read as UTF-16,
// a pipe or file as UTF-8). Empty optional at the end of input.
std::optional<std::string> ReadInputLine();

}  // namespace vhost
