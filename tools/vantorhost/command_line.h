// The commands of vantorhost as words: taken from the program's arguments or
// from one line of `run` and `session`, checked before anything reaches the
// module, with their usage and the messages for a mistake in English and
// Chinese.
//
// Arguments given separately stay separate: `send "+86 139 1234 5678" hello`
// has the number "+86 139 1234 5678". A line of `run` or `session` is split
// at spaces; a word in double quotes keeps its spaces ("" is an empty word).
// The last part of `write REGISTER VALUE`, `send NUMBER TEXT` and `echo TEXT`
// is the rest of the line as written, quotes included (a CSCA value goes to
// the modem as written: "+8613800100500",145).
//
// Words are ANSI text (the module's code page); messages are UTF-8.
#pragma once

#include <string>
#include <vector>

#include "detect_report.h"

namespace vhost {

// One message of the program in both of its languages.
struct Said {
    std::string english;
    std::string chinese;
    const std::string& In(Language language) const {
        return language == Language::kChinese ? chinese : english;
    }
    bool empty() const { return english.empty(); }
};

struct Command {
    std::string name;                // "send", "read", ... (empty: a blank line or a comment)
    std::vector<std::string> words;  // the arguments, each as given
    std::string rest;                // the value of write, the text of send and echo
    bool help = false;               // -h or --help after the command
};

// Names of the commands that run with the module loaded, and of those that
// talk to the modem (they need --port).
const std::vector<std::string>& ModuleCommands();
bool NeedsPort(const std::string& name);

// The command given as the program's arguments (from the command word on).
Command CommandFromArguments(const std::vector<std::string>& args);
// One line of run or session. False with the problem when a quote is not
// closed.
bool CommandFromLine(const std::string& line, Command& command, Said& problem);

// Checks a command's arguments before anything is written. The number of a
// send becomes the number as sent (separators removed). False with the
// problem, in one line.
bool CheckCommand(Command& command, Said& problem);

// "send NUMBER TEXT" and one line of what it does, for COMMAND --help.
Said CommandHelp(const std::string& name);
// "usage: send NUMBER TEXT  (vantorhost send --help)", to follow a problem.
Said CommandUsageLine(const std::string& name);

// A number as the driver sends it: spaces, dashes, dots and parentheses
// removed; digits and one leading '+' kept. False with the reason for
// anything else (a letter, an empty number, a '+' inside, too long).
bool NumberAsSent(const std::string& written, std::string& number, Said& problem);

// The known word nearest to `word` when it is a likely slip of the keyboard
// (at most two edits, fewer for a short word), else empty.
std::string NearestWord(const std::string& word, const std::vector<std::string>& known);

// UTF-8 of ANSI text, for putting the user's words into a message.
std::string Utf8(const std::string& ansi);

}  // namespace vhost
