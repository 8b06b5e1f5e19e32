// A status report whose lines the end of a call cuts: the modem put the
// first bytes of a +CDS on the line as a link test ended, the rest only
// once the next command had been written, ahead of that command's echo or
// answer. Wherever the cut falls, in PDU and in text mode, the report is
// read whole, acknowledged (AT+CNMA) and journaled once, and the listing it
// arrived in lists what the modem listed: nothing of the report is taken
// for the command's answer.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "journal/recorder.h"
#include "journal_rows.h"
#include "scripted_peer.h"

namespace vantor::test {
namespace {

// SMS-STATUS-REPORT on TP-MR 7 to +8613912345678, delivered (TP-ST 0).
const std::string kPduReport =
    "\r\n+CDS: 26\r\n"
    "0891683108100005F0"  // service centre +8613800100500
    "0607"                // TP-MTI 10, TP-MR 7
    "0D91683119325476F8"  // TP-RA
    "62101000001023"      // TP-SCTS
    "62101000005023"      // TP-DT
    "00\r\n";             // TP-ST
const std::string kTextReport =
    "\r\n+CDS: 6,7,\"+8613912345678\",145,\"26/01/01,00:00:01+32\",\"26/01/01,00:00:05+32\",0\r\n";

class SplitReport : public DeviceTest {
protected:
    void TearDown() override {
        DeviceTest::TearDown();
        journal::ForgetModuleState();
    }
};

TEST_F(SplitReport, IsReadWholeWhereverACallEndsInIt) {
    int cases = 0;
    for (const int format : {0, 1}) {
        const std::string& report = format ? kTextReport : kPduReport;
        for (std::size_t cut = 1; cut < report.size(); ++cut) {
            for (const bool echo : {false, true}) {
                SCOPED_TRACE(std::string(format ? "text" : "PDU") + " mode, echo " + (echo ? "on" : "off") +
                             ", cut after " + std::to_string(cut) + " bytes");
                ++cases;
                // A fresh driver object in a fresh virtual OS per case.
                modem.ClosePort();
                modem.~CGsmModem();
                new (&modem) CGsmModem();
                os::virt::Reset();
                journal::ForgetModuleState();
                DeliveryReportsOff();
                ScriptedPeer far;
                modem.MsgFormat = format;
                // The modem's own echo, written by the script: the rest of
                // the report comes after the command was written, ahead of
                // its echo.
                const auto said = [&](const std::string& command) { return echo ? command : std::string(); };
                far.OnWrite("AT\r", said("AT\r") + "\r\nOK\r\n", 5);
                const std::string cmgf = "AT+CMGF=" + std::to_string(format) + "\r";
                far.OnWrite(cmgf, said(cmgf) + "\r\nOK\r\n", 5);
                OpenWith(far);
                if (ReadAt() != 1) ASSERT_EQ(ReadAt(), 1);  // learns the echo
                ASSERT_EQ(Write(kCMGF, static_cast<std::uint32_t>(format)), 1);  // the format known
                far.ClearRules();
                far.OnWrite("AT\r", said("AT\r") + "\r\nOK\r\n" + report.substr(0, cut), 5, 1);
                // The listing's first command (text mode: AT+CSDH=1 before
                // AT+CMGL) comes after the rest of the report.
                const std::string listing = format ? "AT+CMGL=\"REC UNREAD\"\r" : "AT+CMGL=0\r";
                const std::string first = format ? "AT+CSDH=1\r" : listing;
                far.OnWrite(first, report.substr(cut) + said(first) + "\r\nOK\r\n", 5, 1);
                if (format) far.OnWrite(listing, said(listing) + "\r\nOK\r\n", 5, 1);
                far.OnWrite("AT+CNMA\r", said("AT+CNMA\r") + "\r\nOK\r\n", 5);
                ASSERT_EQ(ReadAt(), 1);  // ends inside the report
                EXPECT_EQ(Write(kNEW), 1);
                EXPECT_EQ(modem.MsgNec[0][0], '\0') << "the report listed as a message";
                EXPECT_NE(far.Written().find("AT+CNMA\r"), std::string::npos) << "not acknowledged";
                const std::vector<Row> delivered = EventsOf("delivered");
                ASSERT_EQ(delivered.size(), 1u);
                EXPECT_EQ(delivered[0][kRefs], "7");
                modem.ClosePort();
            }
        }
    }
    std::printf("%d cuts of a status report, PDU and text mode, echo on and off\n", cases);
}

}  // namespace
}  // namespace vantor::test
