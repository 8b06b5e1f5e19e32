// The emulator's commands: each one is what an HMI does with the module for
// one user action (check a register, poll it, write it, send a message, list
// the inbox, delete a message, keep polling).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "host_session.h"

namespace vhost {

struct CommandOptions {
    bool showTimes = false;  // print how long each module call took
    Language language = Language::kEnglish;
};

// The module's trace lines of one call, for telling why it failed: Begin
// before the call, End after it.
class TraceTap {
public:
    virtual ~TraceTap() = default;
    virtual void Begin() = 0;
    virtual std::vector<std::string> End() = 0;
    // False when the lines cannot be had (another listener owns them).
    virtual bool Listening() const = 0;
};

class Commands {
public:
    Commands(HostSession& session, CommandOptions options) : session_(session), options_(options) {}

    // Runs one command that CheckCommand passed; true when it succeeded.
    // After a failure one line says why and what to do.
    bool Run(const Command& command);

    void SetTraceTap(TraceTap* tap) { tap_ = tap; }

private:
    bool Check(const std::string& name, const std::string& type);
    bool Read(const std::string& name);
    bool Write(const std::string& name, const std::string& value);
    bool Send(const std::string& number, const std::string& text);
    // The trace lines of a write, kept when a tap is set.
    bool WriteTraced(const std::string& name, const std::string& value, const std::string& shown,
                     std::vector<std::string>& trace);
    // One line of output in the console's language. Session lines keep one
    // layout in both languages, for people and for scripts: the command as
    // given, ": ", the result, and a note after two spaces in ASCII
    // parentheses; only the words change.
    void Line(const Said& said) const;
    // "  reason: ..." in the console's language.
    void Reason(const Said& why) const;
    bool Inbox(bool unread);
    bool Delete(const std::string& index);
    bool Poll(int intervalMs, int count);
    bool LinkTest();

    // Register check plus one write, printed as one line.
    bool WriteOne(const std::string& name, const std::string& value, const std::string& shown);
    // Reads the header and body stores of a listing (one packet each) and
    // prints the pairs that are not "^". Returns the number printed, -1 on failure.
    int ListStores(const char* headerStore, const char* bodyStore, int slots);
    std::string Took() const;
    bool Traced() const { return tap_ != nullptr && tap_->Listening(); }

    HostSession& session_;
    CommandOptions options_;
    TraceTap* tap_ = nullptr;
    bool explained_ = false;  // the last write's failure has had its reason
};

}  // namespace vhost
