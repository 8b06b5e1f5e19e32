// A lock that makes no kernel object: a Win32 slim reader/writer lock. The
// C++ runtime's mutex (winpthreads under MinGW) creates an event the first
// time two threads meet in it, which shows as one more open handle at an
// arbitrary moment of a long run (the trace listener's thread and the main
// thread meet there).
#pragma once

#include <windows.h>

#include <mutex>  // std::lock_guard takes it

namespace vhost {

class SlimLock {
public:
    void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
    void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

}  // namespace vhost
