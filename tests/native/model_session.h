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

    // The host's SEND of `text` to `tele`: its SReturn.
    int SendAlarm(const std::string& text, const char* tele = "13800138000") {
        Message(tele, text, modem.CodeMod);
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
