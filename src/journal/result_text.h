// Every text the driver writes into the journal's result column, in one
// list: the English the day files hold (a printf pattern; the files stay
// English, so that stored files and the programs that read them keep
// working) and the Chinese the view shows. The recorder writes its results
// from this list only, and vantorhost's view translates a stored result by
// it: a result is one head text, then any of the tail texts (", stamped
// ...", ", 4 s after sending", "; all 2 parts", "; found in PDU mode").
#pragma once

#include <cstddef>

namespace vantor::journal {

enum class ResultText {
    // sends
    kOk,
    kResumed,             // part
    kConfirmedBefore,
    kSentLate,            // seconds
    kRefusedLate,         // seconds
    kRefusedTriedAgain,
    kRefusedNotTriedAgain,
    kRefusedMore,         // count
    kUnknown,
    // received and deleted messages
    kUnread,
    kRead,
    kStamped,             // tail: the service centre's stamp
    kDeletedOk,
    kNotDeleted,
    // the link and the modem
    kLinkLostReopened,    // failures
    kLinkLostNotReopened, // failures
    kLinkBack,            // seconds
    kFormatRestored,      // format
    kNothingToRestore,
    kFoundInPduMode,      // tail: how a restart the modem did not announce was found
    kFoundWithoutReports, // tail
    // the journal's own note
    kNotJournaled,        // lines
    // status reports
    kDelivered,           // when
    kStillTrying,         // when last tried
    kGivenUp,             // when
    kAfterSending,        // tail: seconds
    kAllParts,            // tail: parts
};

inline constexpr int kResultTexts = static_cast<int>(ResultText::kAllParts) + 1;

struct ResultWords {
    const char* english;  // printf pattern: %s (a time stamp), %d, %u, %lu, %lld
    const char* chinese;  // the same conversions in the same order
    bool tail;            // follows a head text
};

const ResultWords& WordsOf(ResultText text) noexcept;

// The pattern the files hold, for snprintf.
inline const char* English(ResultText text) noexcept { return WordsOf(text).english; }

// A stored result in Chinese, into `out` (`size` bytes, NUL terminated):
// false, and nothing written, when it is no head text followed by tail
// texts of the list (a result of a newer driver, a hand-made line): it is
// then shown as stored.
bool ChineseResult(const char* stored, char* out, std::size_t size) noexcept;

}  // namespace vantor::journal
