/*
 * Runs the listener side of the debug-output channel on its own thread and hands complete lines to
 * a sink. Start claims the section and events, then starts Run. Run gives the buffer back to
 * writers, waits for data or stop, keeps only this process's text, and splits it into lines under
 * lock_. Flush, on the caller's thread, sends a marker through the same channel, waits until Run
 * has seen it, then calls Deliver to pass lines_ to the sink. Stop ends the thread, delivers what
 * is left, and closes every handle; the destructor calls it.
 */
#include "debug_trace.h"

#include <cstring>

namespace vhost {
namespace {

// Written by Flush and swallowed by the listener: once it arrives, every
// earlier line of this process has been handed to the sink.
constexpr char kFlushMarker[] = "\x01vantorhost-flush\x01";
// The section's size; the text area is this minus the leading process id.
constexpr DWORD kSectionSize = 4096;

void CloseIf(HANDLE& handle) {
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

DebugTraceListener::~DebugTraceListener() { Stop(); }

// ERROR_ALREADY_EXISTS has to be read right after CreateFileMappingA, before any other call can
// change it; it means another listener owns the section, and that is refused. On each failure,
// Stop closes whatever was created so far and skips the handles that are still null.
bool DebugTraceListener::Start(Sink sink, Said& why) {
    sink_ = std::move(sink);
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionSize,
                                  "DBWIN_BUFFER");
    if (mapping_ == nullptr) {
        why = {"cannot create the DBWIN_BUFFER section", "无法创建 DBWIN_BUFFER 共享区"};
        return false;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        why = {"another debug-output listener owns DBWIN_BUFFER", "另一个调试输出监听程序占用了 DBWIN_BUFFER"};
        Stop();
        return false;
    }
    view_ = static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
    bufferReady_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
    dataReady_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
    // stop_ is manual-reset, so once set it stays signalled. flushed_ is auto-reset, so a
    // satisfied wait clears it for the next Flush.
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    flushed_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (view_ == nullptr || bufferReady_ == nullptr || dataReady_ == nullptr || stop_ == nullptr ||
        flushed_ == nullptr) {
        why = {"cannot map DBWIN_BUFFER or create its events", "无法映射 DBWIN_BUFFER 或创建其事件"};
        Stop();
        return false;
    }
    thread_ = CreateThread(nullptr, 0, &DebugTraceListener::ThreadMain, this, 0, nullptr);
    if (thread_ == nullptr) {
        why = {"cannot start the listener thread", "无法启动监听线程"};
        Stop();
        return false;
    }
    return true;
}

// The listener takes buffers one at a time in the order written, so when the marker arrives every
// earlier line of this process is already in lines_. Deliver runs even after a timeout and passes
// on whatever has arrived.
void DebugTraceListener::Flush() {
    if (thread_ == nullptr) return;
    OutputDebugStringA(kFlushMarker);
    // The writer gives up after 10 s without a listener; do not wait longer.
    WaitForSingleObject(flushed_, 10000);
    Deliver();
}

// Swaps the lines out under the lock and calls the sink outside it, so console output never holds
// lock_ while the listener thread waits on it.
void DebugTraceListener::Deliver() {
    std::vector<std::string> lines;
    {
        std::lock_guard<vhost::SlimLock> guard(lock_);
        lines.swap(lines_);
    }
    if (sink_) {
        for (const std::string& line : lines) sink_(line);
    }
}

// A partial line left in pending_ is delivered as a line of its own. Each handle is set to null
// after closing, so a second Stop, as from the destructor, does nothing more.
void DebugTraceListener::Stop() {
    if (thread_ != nullptr) {
        SetEvent(stop_);
        WaitForSingleObject(thread_, 5000);
        CloseIf(thread_);
    }
    if (!pending_.empty()) lines_.push_back(pending_);
    pending_.clear();
    Deliver();
    if (view_ != nullptr) UnmapViewOfFile(view_);
    view_ = nullptr;
    CloseIf(mapping_);
    CloseIf(bufferReady_);
    CloseIf(dataReady_);
    CloseIf(stop_);
    CloseIf(flushed_);
}

DWORD WINAPI DebugTraceListener::ThreadMain(void* self) {
    static_cast<DebugTraceListener*>(self)->Run();
    return 0;
}

void DebugTraceListener::Run() {
    const DWORD self = GetCurrentProcessId();
    const HANDLE waits[2] = {dataReady_, stop_};
    for (;;) {
        SetEvent(bufferReady_);
        // Returns on stop_ or on a failed wait; only data-ready goes on. Setting bufferReady_ at
        // the top of each pass lets the next writer in.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return;
        DWORD pid = 0;
        std::memcpy(&pid, view_, sizeof pid);
        if (pid != self) continue;  // another program's output in the same session
        const char* text = view_ + sizeof pid;
        // Bounded by the section, so text with no terminator cannot read past the view.
        const std::size_t length = strnlen(text, kSectionSize - sizeof pid);
        // The marker finishes any partial line before flushed_ is set, so Flush delivers it.
        if (length == sizeof kFlushMarker - 1 && std::memcmp(text, kFlushMarker, length) == 0) {
            std::lock_guard<vhost::SlimLock> guard(lock_);
            if (!pending_.empty()) lines_.push_back(pending_);
            pending_.clear();
            SetEvent(flushed_);
            continue;
        }
        // A trace call may carry several lines, or a line without its end.
        pending_.append(text, length);
        std::lock_guard<vhost::SlimLock> guard(lock_);
        std::size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            lines_.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
    }
}

}  // namespace vhost
