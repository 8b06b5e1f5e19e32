// A modem that autobauds starts without "^SYSSTART" (TC35 manual, AT+IPR):
// after a power cycle it is back in PDU mode with its settings for reports
// gone, and nothing on the line says so. The driver finds it from the first
// answer that contradicts what it set, restores what a "^SYSSTART" would
// have, journals how it was found, and the call in which it was found still
// does its work. A driver that starts on a modem an earlier run left in
// text mode asks before its first listing or send.
#include <string>
#include <vector>

#include "gsm7_hex.h"
#include "journal_rows.h"
#include "model_session.h"

namespace vantor::test {
namespace {

class SilentRestart : public ModelSessionTest {
protected:
    void SetUp() override {
        ModelSessionTest::SetUp();
        OpenWith(tc35, 1000);
        modem.CodeMod = 0;
    }
    // The journal's restarts; none before the day file exists.
    std::vector<Row> Restarts() const {
        return os::virt::FileText(kToday).empty() ? std::vector<Row>{} : EventsOf("modem restarted");
    }
    // The modem's AT+CMGF=1 lines so far.
    int TextModeWrites() const {
        int n = 0;
        for (const std::string& line : tc35.CommandLines()) n += line == "AT+CMGF=1";
        return n;
    }
};

// A text-mode host after a silent power cycle: whichever call comes first
// (the send of an alarm, a listing, a read of the format), it finds the
// modem in PDU mode, puts text mode back once, and does its work in that
// call: the alarm reaches the modem once, the new message is listed, the
// format reads 1. The restart is journaled once, as found, and the modem is
// set up for delivery reports again by the end of that call.
TEST_F(SilentRestart, ATextModeHostFindsItInTheFirstCallAfter) {
    const char* firsts[] = {"SEND", "NEW", "read CMGF"};
    for (const char* first : firsts) {
        SCOPED_TRACE(first);
        ASSERT_EQ(Write(kCMGF, 1), 1);
        ASSERT_EQ(ReadAt(), 1);  // reports set up
        ASSERT_EQ(tc35.settings().cnmi[3], 1);
        const std::size_t restarts = Restarts().size();
        const int writes = TextModeWrites();
        tc35.PowerCycle(Now());
        os::Sleep(1000);
        ASSERT_EQ(tc35.settings().cmgf, 0);

        const std::string first_text = std::string("PUMP 4 HIGH ") + first;
        if (std::string(first) == "SEND") {
            EXPECT_EQ(SendAlarm(first_text), 1);
            EXPECT_EQ(CopiesOf(first_text), 1);
        } else if (std::string(first) == "NEW") {
            tc35.Deliver(Deliver7("8613900000000", first_text), Now());
            EXPECT_EQ(Write(kNEW), 1);
            EXPECT_EQ(std::string(modem.MsgNec[0]), first_text);
        } else {
            PacketBuilder read(kCMGF);
            read.Value(kType2, 0);
            EXPECT_EQ(Run(read), 1);
            EXPECT_EQ(modem.MsgFormat, 1);
        }
        EXPECT_EQ(tc35.settings().cmgf, 1);
        EXPECT_EQ(TextModeWrites(), writes + 1);
        // Reports are set up again at the end of a call that is no send.
        if (std::string(first) == "SEND") EXPECT_EQ(ReadAt(), 1);
        EXPECT_EQ(tc35.settings().cnmi[3], 1);
        EXPECT_EQ(tc35.settings().csms, 1);
        const std::vector<Row> found = Restarts();
        ASSERT_EQ(found.size(), restarts + 1);
        EXPECT_EQ(found.back()[kResult], "message format 1 restored; found in PDU mode");

        // Nothing more to find: the next calls write no format.
        EXPECT_EQ(SendAlarm("PUMP 5 HIGH"), 1);
        EXPECT_EQ(ReadAt(), 1);
        EXPECT_EQ(TextModeWrites(), writes + 1);
        EXPECT_EQ(Restarts().size(), restarts + 1);
    }
}

// A PDU-mode host has no format to contradict: with delivery reports on,
// the routing check (every ten minutes) finds the routing off and phase 2+
// back at 0, which a routing switch-off leaves alone: a restart, and the
// modem set up again in that call; journaled as found by the next call, as
// an announced one is. A report on a message sent after it reaches the
// journal.
TEST_F(SilentRestart, APduModeHostFindsItByTheRoutingCheck) {
    ASSERT_EQ(ReadAt(), 1);
    ASSERT_EQ(tc35.settings().cnmi[3], 1);
    tc35.PowerCycle(Now());
    os::Sleep(10 * 60000);
    ASSERT_EQ(ReadAt(), 1);
    EXPECT_EQ(tc35.settings().cnmi[3], 1);
    EXPECT_EQ(tc35.settings().csms, 1);
    ASSERT_EQ(ReadAt(), 1);
    const std::vector<Row> found = Restarts();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0][kResult], "no setting to restore; found without its settings for reports");

    EXPECT_EQ(SendAlarm("PUMP 6 HIGH", "+8613912345678"), 1);
    ASSERT_TRUE(tc35.Sent().back().report_requested);
    ASSERT_TRUE(tc35.ScheduleReport(tc35.Sent().back().reference, "+8613912345678", Now() + 1000));
    os::Sleep(2000);
    ASSERT_EQ(ReadAt(), 1);
    ASSERT_EQ(EventsOf("delivered").size(), 1u);
    EXPECT_EQ(EventsOf("delivered")[0][kText], "PUMP 6 HIGH");

    // A routing the modem switched off itself (phase 2+ stays 1) is set up
    // again without a restart journaled.
    tc35.settings().cnmi[1] = 0;
    tc35.settings().cnmi[3] = 0;
    os::Sleep(10 * 60000);
    ASSERT_EQ(ReadAt(), 1);
    EXPECT_EQ(tc35.settings().cnmi[3], 1);
    EXPECT_EQ(Restarts().size(), 1u);
}

// A new driver object (the HMI restarted) on a modem an earlier run left in
// text mode: MsgFormat starts at 0, the modem is in 1. The first listing or
// send asks the modem's format once and speaks it: the alarm goes out at
// the first SEND, the message is listed, and no PDU-mode command reaches
// the modem in text mode.
TEST_F(SilentRestart, ANewDriverObjectSpeaksTheFormatTheModemIsIn) {
    for (const bool sendFirst : {true, false}) {
        SCOPED_TRACE(sendFirst ? "send first" : "listing first");
        Unplug();
        modem.~CGsmModem();
        new (&modem) CGsmModem();
        modem.CodeMod = 0;
        tc35.settings().cmgf = 1;
        const std::size_t commands = tc35.CommandLines().size();
        OpenWith(tc35, 1000);
        ASSERT_EQ(modem.MsgFormat, 0);
        tc35.Deliver(Deliver7("8613900000000", sendFirst ? "TANK LOW A" : "TANK LOW B"), Now());
        if (sendFirst) EXPECT_EQ(SendAlarm("PUMP 7 HIGH"), 1);
        EXPECT_EQ(Write(kNEW), 1);
        EXPECT_EQ(std::string(modem.MsgNec[0]), sendFirst ? "TANK LOW A" : "TANK LOW B");
        if (!sendFirst) EXPECT_EQ(SendAlarm("PUMP 7 HIGH"), 1);
        EXPECT_EQ(modem.MsgFormat, 1);
        int asked = 0;
        for (std::size_t i = commands; i < tc35.CommandLines().size(); ++i) {
            const std::string& line = tc35.CommandLines()[i];
            asked += line == "AT+CMGF?";
            EXPECT_NE(line, "AT+CMGL=0") << "a PDU-mode listing to a modem in text mode";
            EXPECT_EQ(line.rfind("AT+CMGS=", 0) == 0 && line.find('"') == std::string::npos, false) << line;
            EXPECT_NE(line.rfind("AT+CMGF=", 0), 0u) << "nothing the host did not choose is written";
        }
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(Restarts().size(), 0u);
    }
}

}  // namespace
}  // namespace vantor::test
