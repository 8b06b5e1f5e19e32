// Why a module call failed, told from what the host can see: the module's
// trace lines of that call (its commands to the modem, the answers, its own
// notes on a refused send), the register and the text. One line, in English
// and Chinese, saying what happened and what to do.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"

namespace vhost {

// What the trace of a SEND write tells.
struct SendFacts {
    int attempts = 0;          // AT+CMGS commands that went to the modem
    bool answered = false;     // the modem answered anything
    std::string refusal;       // "+CMS ERROR: 500, unknown error" from "Send refused (...)"
    std::string missing;       // the character text mode lacks (ANSI)
    bool unsendable = false;   // the module could not build the message
    bool unknown = false;      // it went out and no verdict came
    bool windowEnded = false;  // attempts ended by the send's time limit
};

SendFacts ReadSendTrace(const std::vector<std::string>& trace);

// A failed send. `text` is the message (ANSI); `traced` is false when no
// trace lines could be had.
Said SendFailure(const SendFacts& facts, const std::vector<std::string>& trace, const std::string& text,
                 bool traced);

// Another failed read or write of `name` ("read" or "write" in `verb`).
Said CallFailure(const std::string& verb, const std::string& name, const std::vector<std::string>& trace,
                 bool traced);

// A register check that the module refused: what a register name looks like.
Said InvalidRegister(const std::string& name);

// A text longer than the two MsgSend slots hold.
Said TextTooLong(std::size_t bytes, std::size_t most);

}  // namespace vhost
