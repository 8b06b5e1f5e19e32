// A driver object on COM1 with the TC35 model behind it, in virtual time, as
// a host drives it: the link test, and an alarm sent by writing Tele,
// MsgSend and SEND.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "device_fixture.h"
#include "journal/recorder.h"
#include "modem/modem_model.h"

namespace vantor::test {

class ModelSessionTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        journal::ForgetModuleState();
    }
    void TearDown() override {
        DeviceTest::TearDown();
        journal::ForgetModuleState();
    }

    // The link test's value, -1 when the read failed.
    int ReadAt() {
        PacketBuilder at(kAT);
        at.Value(kType2, 7);
        return Run(at) == 1 ? static_cast<int>(at.Item(0).value) : -1;
    }
    // The host's SEND of `text` to `tele`: its SReturn.
    int SendAlarm(const std::string& text, const char* tele = "13800138000") {
        std::snprintf(modem.Tele, sizeof modem.Tele, "%s", tele);
        const std::size_t first = text.size() < 254 ? text.size() : 254;
        std::snprintf(modem.MsgSend[0], sizeof modem.MsgSend[0], "%s", text.substr(0, first).c_str());
        std::snprintf(modem.MsgSend[1], sizeof modem.MsgSend[1], "%s", text.substr(first).c_str());
        const int result = Write(kSEND);
        EXPECT_EQ(result, modem.SReturn == 1 ? 1 : 0);
        return modem.SReturn;
    }
    // Copies of the single message `text` the modem accepted.
    int CopiesOf(const std::string& text) const {
        int n = 0;
        for (const auto& m : tc35.Sent()) n += m.text == text;
        return n;
    }

    modem::Tc35Model tc35;
};

}  // namespace vantor::test
