// A listing replaces its slots whole: whatever message a slot showed before,
// the host then reads exactly what the new entry alone shows, to the last
// byte of the slot, however the host's variable reads it.
#include <cstring>
#include <string>

#include "device_fixture.h"
#include "gsm7_hex.h"

namespace vantor::test {
namespace {

// SCA, first octet, sender +8613912345678, TP-PID.
std::string Head(const char* firstOctet) { return std::string("00") + firstOctet + "0D91683119325476F800"; }
constexpr char kStamp[] = "52218012415023";  // 25/12/08 21:14:05 +08

std::string PduEntry(const std::string& pdu) {
    return "+CMGL: 1,1,," + std::to_string(pdu.size() / 2 - 1) + "\r\n" + pdu + "\r\n";
}

struct Entry {
    const char* name;
    bool textMode;
    std::string lines;  // the +CMGL entries of a read listing, without the final OK
};

const std::string k159 = [] {
    std::string t;
    while (t.size() < 159) t += "Pump 7 pressure high ";
    return t.substr(0, 159);
}();

const Entry kFirst[] = {
    {"7-bit text of 159 characters", false, PduEntry(Head("04") + "00" + kStamp + "9F" + Pack7Hex(k159))},
    {"UCS-2 text", false, PduEntry(Head("04") + "08" + kStamp + "0C" + "4F60597DFF0C4E16754C0021")},
    {"text-mode entry", true,
     "+CMGL: 1,\"REC READ\",\"+8613912345678\",,\"25/12/08,21:14:05+32\",145,23\r\n"
     "Tank 3 level low, check\r\n"},
};

const Entry kSecond[] = {
    {"8-bit data", false, PduEntry(Head("04") + "04" + kStamp + "05" + "0102030405")},
    {"compressed", false, PduEntry(Head("04") + "20" + kStamp + "03" + "C3A2F1")},
    {"reserved coding", false, PduEntry(Head("04") + "84" + kStamp + "02" + "ABCD")},
    {"8-bit data with a port header", false,
     PduEntry(Head("44") + "04" + kStamp + "0C" + "0605040B8423F0" + "01060401AE")},
    {"a status report in the store", false,
     "+CMGL: 1,1,,25\r\n0891683108100005F006110D91683119325476F8423050708090234230507080212300\r\n"},
    {"an entry cut short", false, "+CMGL: 1,1,,20\r\n" + Head("04") + "00" + "5221\r\n"},
    {"8-bit data in text mode", true,
     "+CMGL: 1,\"REC READ\",\"+8613912345678\",,\"25/12/08,21:14:05+32\",145,5\r\n0102030405\r\n"},
    {"a status report in text mode", true,
     "+CMGL: 1,\"REC READ\",6,17,\"+8613912345678\",145,\"24/03/05,07:08:09+32\",\"24/03/05,07:08:12+32\",0\r\n"},
    {"no entry: the slot is beyond the messages", false, ""},
};

// What the host reads of slot 0 of `kind`: as a text (its atom), and as a
// 32-bit number (the slot's first four bytes).
std::string HostReads(CGsmModem& device, std::int16_t kind) {
    PacketBuilder p(kind);
    p.Value(kTypeText, 0, 0).Value(kType1, 0, 0);
    EXPECT_EQ(device.ProcessPacket(p.Packet(), 1), 1);
    return p.TextOf(0) + "|" + std::to_string(p.Item(1).value);
}

// A read listing (OLD) in the entry's format, answered with its lines.
void List(CGsmModem& device, ScriptedPeer& peer, const Entry& e) {
    device.MsgFormat = e.textMode ? 1 : 0;
    peer.ClearRules();
    // The format the modem is in, asked before the first listing.
    peer.OnWrite("AT+CMGF?", std::string("\r\n+CMGF: ") + (e.textMode ? "1" : "0") + "\r\n\r\nOK\r\n", 10);
    peer.OnWrite("AT+CSDH=1", "\r\nOK\r\n", 10);
    peer.OnWrite("AT+CMGL=", "\r\n" + e.lines + "\r\nOK\r\n", 10);
    PacketBuilder old(kOLD, true);
    old.Value(kType1, 0);
    ASSERT_EQ(device.ProcessPacket(old.Packet(), 1), 1) << e.name;
}

// Slot 0 of both stores, byte for byte, and what the host reads of each.
struct Shown {
    std::string header, body, hostHeader, hostBody;
};
Shown ShownIn(CGsmModem& device) {
    return {std::string(device.MsgOld[0], kSlotSize), std::string(device.MsgInf[0], kSlotSize),
            HostReads(device, kMsgOld), HostReads(device, kMsgInf)};
}

class ListingSlots : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        DeliveryReportsOff();
        Open();
    }
    // What a device that never showed anything else shows for `e`.
    static Shown Alone(const Entry& e) {
        ScriptedPeer far;
        os::virt::AddPort("COM2", &far);
        CGsmModem fresh;
        PortConfig config = MakePortConfig("COM2", 9600, 100);
        EXPECT_EQ(fresh.OpenPort(&config), 1);
        List(fresh, far, e);
        const Shown shown = ShownIn(fresh);
        fresh.ClosePort();
        os::virt::RemovePort("COM2");
        return shown;
    }
};

TEST_F(ListingSlots, WhatAListingPutsInASlotReplacesTheWholeSlot) {
    for (const Entry& second : kSecond) {
        const Shown alone = Alone(second);
        for (const Entry& first : kFirst) {
            SCOPED_TRACE(std::string(first.name) + ", then " + second.name);
            List(modem, peer, first);
            ASSERT_GT(std::strlen(modem.MsgInf[0]), 5u);
            List(modem, peer, second);
            const Shown shown = ShownIn(modem);
            EXPECT_EQ(shown.header, alone.header);
            EXPECT_EQ(shown.body, alone.body);
            EXPECT_EQ(shown.hostHeader, alone.hostHeader);
            EXPECT_EQ(shown.hostBody, alone.hostBody);
        }
    }
    // And what a message that is no text shows: the notice, and no body ("^").
    EXPECT_EQ(Alone(kSecond[0]).hostBody, "^|94");
}

// A text the host writes into a kept slot replaces what the slot held,
// whatever type reads it back.
TEST_F(ListingSlots, AShorterTextWrittenReplacesTheWholeSendSlot) {
    PacketBuilder longer(kMsgSend, true);
    longer.Text("Pump 7 pressure high", 1);
    ASSERT_EQ(Run(longer), 1);
    PacketBuilder shorter(kMsgSend, true);
    shorter.Text("ok", 1);
    ASSERT_EQ(Run(shorter), 1);
    EXPECT_EQ(std::string(modem.MsgSend[1], kSlotSize), std::string("ok") + std::string(kSlotSize - 2, '\0'));
    PacketBuilder read(kMsgSend);
    read.Value(kType1, 0, 1);
    ASSERT_EQ(Run(read), 1);
    EXPECT_EQ(read.Item(0).value, 0x6B6Fu);  // "ok", then zeros
}

}  // namespace
}  // namespace vantor::test
