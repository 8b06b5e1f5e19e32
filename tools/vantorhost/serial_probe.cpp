/*
 * Talks to a modem over a COM port with plain blocking calls. OpenPort opens the port exclusively,
 * SetBaud sets the line format and the timeouts, and Ask writes one command and gathers bytes
 * until ParseAnswer sees a final result code. Reopen repeats OpenPort on the last port number and
 * then calls SetBaud, so it only makes sense after an OpenPort.
 */
#include "serial_probe.h"

#include <cstdio>

namespace vhost {
namespace {

// Enough for a listing of a full SIM store (30 entries of at most 350 bytes).
constexpr std::size_t kAnswerLimit = 16384;

}  // namespace

SerialProbe::Open SerialProbe::OpenPort(int number, unsigned long& error) {
    Close();
    number_ = number;
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", number);
    // Share mode 0 opens the port exclusively, so a port that another program holds fails with
    // access denied and is reported busy.
    handle_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) return Open::kOpened;
    error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Open::kMissing;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return Open::kBusy;
    return Open::kFailed;
}

bool SerialProbe::Reopen(int baud) {
    unsigned long error = 0;
    return OpenPort(number_, error) == Open::kOpened && SetBaud(baud);
}

bool SerialProbe::SetBaud(int baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return false;
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    if (!SetCommState(handle_, &dcb)) return false;
    // Reads return what has arrived after at most 50 ms; Ask keeps the
    // overall deadline.
    COMMTIMEOUTS timeouts{};
    // With these three values a read returns at once when bytes are waiting, and otherwise waits
    // up to 50 ms for the first byte.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = 50;
    timeouts.WriteTotalTimeoutConstant = 1000;
    return SetCommTimeouts(handle_, &timeouts) != FALSE;
}

void SerialProbe::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

AtAnswer SerialProbe::Ask(const std::string& command, DWORD timeoutMs) {
    // Whatever waits (an unsolicited line, the rest of an earlier answer)
    // is not part of this answer.
    PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    const std::string line = command + "\r";
    DWORD written = 0;
    if (!WriteFile(handle_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size()) {
        // A failed or short write gives an answer with no lines and no final result code.
        return {};
    }
    std::string received;
    AtAnswer answer;
    const DWORD started = GetTickCount();
    // The unsigned subtraction stays correct when the tick count wraps; the buffer may pass
    // kAnswerLimit by part of one read before the loop stops.
    while (GetTickCount() - started < timeoutMs && received.size() < kAnswerLimit) {
        char buffer[256];
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, sizeof buffer, &got, nullptr)) break;
        if (got == 0) continue;
        received.append(buffer, got);
        // The whole buffer is parsed again after each read, because a final line may arrive split
        // across reads.
        answer = ParseAnswer(received, command);
        if (answer.end != AtAnswer::End::kNone) break;
    }
    // Parsed once more so that a read failure or a timeout still returns whatever arrived, with
    // end kNone.
    return ParseAnswer(received, command);
}

}  // namespace vhost
