// A restart the modem did not announce (with autobauding it starts without
// "^SYSSTART", TC35 manual, AT+IPR), found by whoever read the answer that
// shows it: handed to the one place restarts are handled
// (device/modem_events.h), which every owner of a setting hears from.
#pragma once

#include "journal/recorder.h"

namespace vantor {

struct RestartFound {
    void (*handle)(void* owner, journal::Recorder::RestartSign sign) noexcept = nullptr;
    void* owner = nullptr;
    void operator()(journal::Recorder::RestartSign sign) const noexcept {
        if (handle != nullptr) handle(owner, sign);
    }
};

}  // namespace vantor
