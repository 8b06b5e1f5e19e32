#include "sms/subscriber.h"

#include <utility>

namespace vantor::sms {
namespace {

constexpr std::size_t kShortCode = 7;       // fewer significant digits: a short code
constexpr std::size_t kMostCountryCode = 3;  // ITU-T E.164: country codes of 1 to 3 digits

// The significant digits of `n`: without '+' or an international "00", and
// without a trunk '0' when written nationally. Empty when `n` is not a
// number (letters, or nothing after the prefix).
std::string_view Significant(std::string_view n) noexcept {
    bool international = false;
    if (!n.empty() && n.front() == '+') {
        n.remove_prefix(1);
        international = true;
    } else if (n.size() > 2 && n.substr(0, 2) == "00") {
        n.remove_prefix(2);
        international = true;
    }
    for (const char c : n)
        if (c < '0' || c > '9') return {};
    if (!international)
        while (!n.empty() && n.front() == '0') n.remove_prefix(1);
    return n;
}

}  // namespace

bool SameSubscriber(std::string_view a, std::string_view b) noexcept {
    if (a == b) return true;
    std::string_view x = Significant(a), y = Significant(b);
    if (x.empty() || y.empty()) return false;
    if (x.size() < kShortCode || y.size() < kShortCode) return x == y;
    if (x.size() < y.size()) std::swap(x, y);
    return x.size() - y.size() <= kMostCountryCode && x.substr(x.size() - y.size()) == y;
}

std::string_view SubscriberKey(std::string_view number) noexcept {
    const std::string_view s = Significant(number);
    if (s.empty()) return number;
    return s.size() < kShortCode ? s : s.substr(s.size() - kShortCode);
}

}  // namespace vantor::sms
