/*
 * Remembers recently listed received messages so that each is journaled once. MessageKey hashes
 * the port and the message's index, time stamp, sender, part numbers, kind and body into a 64-bit
 * FNV-1a key. FirstSight looks that key up in a ring of the last kRemembered keys, under a lock,
 * and adds it when it is new. ForgetSeenMessages empties the ring.
 */
#include "journal/listed_message.h"

#include <cstdio>
#include <cstring>

#include "os/lock_guard.h"
#include "os/os.h"

namespace vantor::journal {
namespace {

// A ring buffer: next is the slot the next new key goes to, count how many slots hold keys, at
// most kRemembered.
struct Seen {
    os::SrwLock lock;
    std::uint64_t keys[kRemembered] = {};
    int count = 0;
    int next = 0;
};

// A function-local static, built on first use, shared by every caller in the module.
Seen& Memory() noexcept {
    static Seen seen;
    return seen;
}

// FNV-1a, 64 bits.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
std::uint64_t Mix(std::uint64_t h, char c) noexcept {
    return (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
}
std::uint64_t MixUnit(std::uint64_t h, char16_t u) noexcept {
    // Each UTF-16 unit is hashed as two bytes, high byte first.
    return Mix(Mix(h, static_cast<char>(u >> 8)), static_cast<char>(u & 0xFF));
}
std::uint64_t MixNumber(std::uint64_t h, int v) noexcept {
    // The int is hashed as four bytes, low byte first; -1 goes in as FF FF FF FF.
    for (int k = 0; k < 4; ++k) h = Mix(h, static_cast<char>((static_cast<unsigned>(v) >> (8 * k)) & 0xFF));
    return h;
}

}  // namespace

std::uint64_t MessageKey(const char* port, const sms::Received& m) noexcept {
    std::uint64_t h = kFnvOffset;
    for (const char* p = port; *p != '\0'; ++p) h = Mix(h, *p);
    // The NUL after the port keeps it apart from the bytes that follow, so port COM1 with index 12
    // and port COM11 with index 2 feed different bytes.
    h = Mix(h, '\0');
    h = MixNumber(h, m.IndexNumber());
    for (const char c : m.stamp.digits) h = Mix(h, c);
    for (int k = 0; k < m.senderUnits; ++k) h = MixUnit(h, m.sender[k]);
    h = MixNumber(h, m.part);
    h = MixNumber(h, m.parts);
    h = Mix(h, m.nonText ? 1 : 0);
    for (int k = 0; k < m.textUnits; ++k) h = MixUnit(h, m.text[k]);
    for (int k = 0; k < m.dataOctets; ++k) h = Mix(h, static_cast<char>(m.data[k]));
    return h;
}

bool FirstSight(std::uint64_t key) noexcept {
    Seen& s = Memory();
    os::LockGuard guard(s.lock);
    bool first = true;
    // A linear search over the count keys held; it stops at the first match.
    for (int i = 0; i < s.count && first; ++i) first = s.keys[i] != key;
    if (first) {
        // When the ring is full the new key overwrites the oldest; were kRemembered 3, a fourth
        // key would replace the first, which would then count as new again.
        s.keys[s.next] = key;
        s.next = (s.next + 1) % kRemembered;
        if (s.count < kRemembered) ++s.count;
    }
    return first;
}

void ForgetSeenMessages() noexcept {
    Seen& s = Memory();
    os::LockGuard guard(s.lock);
    // The keys stay in place; a count of zero keeps the search from reading them.
    s.count = 0;
    s.next = 0;
}

}  // namespace vantor::journal
