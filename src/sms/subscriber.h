// One number however it is written. A status report may name the recipient
// internationally ("+8613800138000", type 145) for a message sent to
// "13800138000", or the other way round: TS 23.040 9.1.2.5 and 9.2.3.14 fix
// no form for TP-RA. Two numbers are the same subscriber when their
// significant digits are the same after dropping a '+' or an international
// "00", a national trunk '0' and a country code of up to three digits that
// only one of them carries. A number of fewer than seven significant digits
// (a short code) and one that is not all digits (an alphanumeric sender)
// are the same only as written.
#pragma once

#include <string_view>

namespace vantor::sms {

bool SameSubscriber(std::string_view a, std::string_view b) noexcept;

// Equal for any two numbers SameSubscriber takes as one (the last seven
// significant digits, all of a short code's, or the number as written when
// it is not all digits): a key to find a number's lines by, each then
// checked with SameSubscriber.
std::string_view SubscriberKey(std::string_view number) noexcept;

}  // namespace vantor::sms
