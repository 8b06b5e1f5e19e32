// The plant's AT+CNMI <mt> (how the modem announces new messages), kept per
// port across runs of the host. A modem that gave up waiting for the
// acknowledgement of a report switches the routing off and clears <mt> as
// well (TC35 manual, AT+CNMA); a host that restarted before the driver set
// the modem up again would read that 0 as the plant's own.
//
// HKEY_CURRENT_USER\SOFTWARE\Vantor\Ports\<port>
//   NewMessageIndications  REG_DWORD  <mt> as last learned from the modem
#pragma once

namespace vantor {

// The <mt> remembered for `portName` ("COM3", "\\.\COM12"), or -1.
int RememberedIndications(const char* portName) noexcept;
// Remembers `mt` for `portName` (written only when it differs).
void RememberIndications(const char* portName, int mt) noexcept;

}  // namespace vantor
