// A verdict that comes after its send gave up belongs to the message whose
// command it ends, whatever is being sent when it is read: it is journaled
// against that message with that message's reference, confirms nothing
// else, and the host's one retry of a message confirmed late puts no second
// copy at the modem, nor does that retry's own prompt; a re-trigger of the
// alarm later goes out. Against the TC35 model in virtual time.
#include <string>
#include <vector>

#include "journal_rows.h"
#include "model_session.h"

namespace vantor::test {
namespace {

const std::string kA = "Pump 1 pressure high";
const std::string kB = "Tank 2 level low";

class LateVerdicts : public ModelSessionTest {
protected:
    void SetUp() override {
        ModelSessionTest::SetUp();
        OpenWith(tc35, 1000);
        modem.ReSTime = 0;
        modem.CodeMod = 0;
        ASSERT_EQ(ReadAt(), 1);
    }
    // The journal's lines of the message `text`, in order.
    static std::vector<Row> LinesOf(const std::string& text) {
        std::vector<Row> found;
        for (const Row& f : Events())
            if (f[kText] == text) found.push_back(f);
        return found;
    }
    // The modem's reference of its last copy of `text`.
    int ReferenceOf(const std::string& text) const {
        int mr = -1;
        for (const auto& m : tc35.Sent())
            if (m.text == text) mr = m.reference;
        return mr;
    }
};

// A's verdict is owed; the modem holds B's command until it has given it,
// then prompts for B, whose own verdict is late too, and refused. A's
// verdict is A's; B stays unknown until its refusal, which is journaled;
// the host's retry of B sends it, and A's retry is absorbed.
TEST_F(LateVerdicts, OneAlarmsLateVerdictConfirmsOnlyThatAlarm) {
    tc35.faults().busy_input = modem::BusyInput::kQueued;
    tc35.faults().send_result_delay_ms = 61000;
    EXPECT_EQ(SendAlarm(kA), 2);
    const int mrA = ReferenceOf(kA);
    tc35.FailCommand("CMGS", 42, 1);
    EXPECT_EQ(SendAlarm(kB), 2);

    std::vector<Row> a = LinesOf(kA);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0][kEvent], "outcome unknown");
    EXPECT_EQ(a[1][kEvent], "sent");
    EXPECT_EQ(a[1][kResult], "sent, verdict 61 s late");
    EXPECT_EQ(a[1][kRefs], std::to_string(mrA));
    std::vector<Row> b = LinesOf(kB);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0][kEvent], "outcome unknown");
    EXPECT_EQ(b[0][kRefs], "");

    tc35.faults().send_result_delay_ms = 0;
    os::Sleep(70000);
    ASSERT_EQ(ReadAt(), 1);
    b = LinesOf(kB);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1][kEvent], "refused");
    EXPECT_EQ(b[1][kResult].rfind("refused, verdict ", 0), 0u) << b[1][kResult];
    EXPECT_EQ(b[1][kError], "+CMS ERROR: 42");

    EXPECT_EQ(SendAlarm(kB), 1);
    EXPECT_EQ(CopiesOf(kB), 1);
    EXPECT_EQ(SendAlarm(kA), 1);
    EXPECT_EQ(CopiesOf(kA), 1);
}

// A's verdict comes half a second after the driver gave up on it, while
// the host's next alarm B waits for its prompt (the busy modem never heard
// B's command): A's verdict is journaled against A, and the host's retry of
// A puts no second copy at the modem.
TEST_F(LateVerdicts, AVerdictReadInAnotherAlarmsFailedSendIsKept) {
    tc35.faults().send_result_delay_ms = 60500;
    EXPECT_EQ(SendAlarm(kA), 2);
    tc35.faults().send_result_delay_ms = 0;
    EXPECT_EQ(SendAlarm(kB), 2);
    const std::vector<Row> a = LinesOf(kA);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1][kResult], "sent, verdict 60 s late");
    EXPECT_EQ(a[1][kRefs], std::to_string(ReferenceOf(kA)));

    EXPECT_EQ(SendAlarm(kA), 1);
    EXPECT_EQ(CopiesOf(kA), 1);
    EXPECT_EQ(LinesOf(kA).back()[kResult], "ok, confirmed late before: not sent again");
    EXPECT_EQ(SendAlarm(kB), 1);
    EXPECT_EQ(CopiesOf(kB), 1);
}

// The host retries A while its first copy's verdict is owed; the modem
// gives that verdict, then the retry's prompt: the input is left, the part
// counted confirmed, no second copy written. Three minutes later the same
// alarm is a new one and goes out.
TEST_F(LateVerdicts, ARetrysPromptAfterTheFirstCopysVerdictWritesNoSecondCopy) {
    for (const int format : {0, 1}) {
        SCOPED_TRACE(format ? "text mode" : "PDU mode");
        ASSERT_EQ(Write(kCMGF, static_cast<std::uint32_t>(format)), 1);
        const std::string text = kA + " " + std::to_string(format);
        tc35.faults().busy_input = modem::BusyInput::kQueued;
        tc35.faults().send_result_delay_ms = 61000;
        EXPECT_EQ(SendAlarm(text), 2);
        tc35.faults().send_result_delay_ms = 0;
        EXPECT_EQ(SendAlarm(text), 1);
        EXPECT_EQ(CopiesOf(text), 1);
        const std::vector<Row> lines = LinesOf(text);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1][kResult], "sent, verdict 61 s late");
        EXPECT_EQ(lines[2][kResult], "ok, confirmed late before: not sent again");
        EXPECT_EQ(lines[2][kRefs], std::to_string(ReferenceOf(text)));

        os::Sleep(180000);
        EXPECT_EQ(SendAlarm(text), 1);
        EXPECT_EQ(CopiesOf(text), 2);
    }
}

// One SEND is absorbed per late verdict: the host's retry, also after
// another alarm went out; the alarm coming back later goes out each time.
TEST_F(LateVerdicts, OneRetryIsAbsorbedPerLateVerdict) {
    tc35.faults().send_result_delay_ms = 75000;
    EXPECT_EQ(SendAlarm(kA), 2);
    tc35.faults().send_result_delay_ms = 0;
    os::Sleep(20000);
    ASSERT_EQ(ReadAt(), 1);  // the host's poll reads the verdict
    EXPECT_EQ(SendAlarm(kB), 1);
    EXPECT_EQ(SendAlarm(kA), 1);  // the host's retry, after the other alarm
    EXPECT_EQ(CopiesOf(kA), 1);
    os::Sleep(120000);
    EXPECT_EQ(SendAlarm(kA), 1);  // the alarm comes back
    EXPECT_EQ(CopiesOf(kA), 2);
    EXPECT_EQ(SendAlarm(kA), 1);
    EXPECT_EQ(CopiesOf(kA), 3);
    int absorbed = 0;
    for (const Row& f : LinesOf(kA)) absorbed += f[kResult] == "ok, confirmed late before: not sent again";
    EXPECT_EQ(absorbed, 1);
}

// The port opened again, on another modem, while a verdict is owed: that
// modem owes nothing: its answers are the link test's, none is taken for
// A's verdict, and the host's retry of A goes out to it.
TEST_F(LateVerdicts, AModemBehindAPortOpenedAgainOwesNothing) {
    tc35.faults().send_result_delay_ms = 70000;
    EXPECT_EQ(SendAlarm(kA), 2);
    Unplug();
    modem::Tc35Model other;  // echo off: nothing shows it past A's command
    other.settings().echo = false;
    OpenWith(other, 1000);
    if (ReadAt() != 1) EXPECT_EQ(ReadAt(), 1);  // the first may learn the echo is off
    for (const Row& f : LinesOf(kA)) EXPECT_EQ(f[kResult].find(", verdict "), std::string::npos) << f[kResult];
    EXPECT_EQ(SendAlarm(kA), 1);
    EXPECT_EQ(other.Sent().size(), 1u);
    Unplug();
}

}  // namespace
}  // namespace vantor::test
