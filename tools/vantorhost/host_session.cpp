/*
 * HostSession sits between the host and a module. It reaches the module through two interfaces: a
 * driver for register checks and port calls, and a port-sharing interface for data packets. Check
 * turns a register name into a RegisterRef, and Read and Write use those refs to build packets of
 * IoItems in host-owned storage. Each call that reaches the modem is timed by a Stopwatch, which
 * also runs the after-call hook. Text values travel as global atoms: Write adds one before the
 * call and deletes it afterwards, and Read deletes each atom it receives.
 */
#include "host_session.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "console_text.h"

namespace vhost {
namespace {

// Times one module call and runs the after-call hook when it returns.
class Stopwatch {
public:
    Stopwatch(double& out, const std::function<void()>& after)
        : out_(out), after_(after), start_(std::chrono::steady_clock::now()) {}
    // Runs when the enclosing scope ends, after a `return` expression has already called the
    // driver, so the time covers the module call and the hook runs before the caller sees the
    // result.
    ~Stopwatch() {
        out_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
        if (after_) after_();
    }

private:
    double& out_;
    // Held by reference, not copied: the hook is read only in the destructor, so the referenced
    // function must outlive the stopwatch.
    const std::function<void()>& after_;
    std::chrono::steady_clock::time_point start_;
};

// Integer range of the low bytes that a data type carries into the module.
bool ParseInteger(const std::string& text, std::uint16_t type, std::uint32_t& value, Said& error) {
    long long low = 0;
    long long high = 0;
    switch (type) {
        case 2: low = -128; high = 255; break;
        case 4: case 8: case 16: low = -32768; high = 65535; break;
        case 1: case 32: case 64: case 128: low = INT32_MIN; high = UINT32_MAX; break;
        default:
            error = {Format("data type %u cannot be written by this host", type),
                     Format("本程序不能写入数据类型 %u", type)};
            return false;
    }
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts decimal, hex and octal, so "0x10" gives 16 and "010" gives 8.
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    // Rejects empty text, trailing characters such as "12a", and values beyond long long, which
    // set ERANGE.
    if (text.empty() || end == nullptr || *end != '\0' || errno == ERANGE) {
        error = {"'" + Utf8(text) + "' is not a number", "“" + Utf8(text) + "”不是数字"};
        return false;
    }
    if (parsed < low || parsed > high) {
        error = {Format("%lld does not fit data type %u (%lld..%lld)", parsed, type, low, high),
                 Format("%lld 超出数据类型 %u 的范围（%lld..%lld）", parsed, type, low, high)};
        return false;
    }
    // Negative values wrap, so "-1" for type 2 is stored as 0xFFFFFFFF, whose low byte is 0xFF.
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

}  // namespace

HostSession::HostSession(vantor::IDeviceDriver* driver, vantor::IPortSharing* sharing)
    : driver_(driver), sharing_(sharing) {
    // The table is used only when the call returns 1 and gives a non-null pointer; otherwise it
    // counts as empty, and DefaultType then always returns 0.
    if (driver_->GetRegisterTable(0, &table_, &rows_) != 1 || table_ == nullptr) {
        table_ = nullptr;
        rows_ = 0;
    }
}

std::int16_t HostSession::DefaultType(const std::string& name) const {
    // Leading spaces are skipped, and a row matches when its name is a prefix of the rest. The
    // first matching row in table order that allows a type wins.
    const auto start = name.find_first_not_of(' ');
    if (start == std::string::npos) return 0;
    for (std::int32_t i = 0; i < rows_; ++i) {
        // strnlen bounds the read because a row's name may fill its field with no terminator.
        const std::size_t n = strnlen(table_[i].name, sizeof table_[i].name);
        if (name.compare(start, n, table_[i].name, n) != 0) continue;
        const std::uint16_t allowed = table_[i].allowedTypes;
        // Tests bits 1, 2, 4 … 256 in rising order, so allowedTypes 0x0006 gives 2. A matching row
        // with none of these bits falls through to later rows.
        for (std::uint16_t bit = 1; bit != 0 && bit <= 256; bit = static_cast<std::uint16_t>(bit << 1)) {
            if (allowed & bit) return static_cast<std::int16_t>(bit);
        }
    }
    return 0;
}

bool HostSession::Check(const std::string& name, std::int16_t dataType, vantor::RegisterRef& ref,
                        Said& error) {
    // The name must leave room for a terminator; the zeroed query then makes the memcpy result
    // terminated.
    if (name.size() >= sizeof(vantor::RegisterQuery{}.name)) {
        error = {"register name too long", "寄存器名字太长"};
        return false;
    }
    vantor::RegisterQuery query{};
    std::memcpy(query.name, name.data(), name.size());
    query.dataType = dataType;
    ref = vantor::RegisterRef{};
    // Success here is 0, unlike the port calls, which succeed with 1.
    if (driver_->CheckRegister(&query, &ref) == 0) return true;
    const char* text = driver_->GetErrorText();
    if (text != nullptr) error = {DriverText(text), DriverText(text)};
    else error = {"register check failed (no error text)", "寄存器检查失败（没有错误文本）"};
    return false;
}

bool HostSession::Check(const std::string& name, vantor::RegisterRef& ref, Said& error) {
    // 0 means no row matched.
    std::int16_t type = DefaultType(name);
    // An unknown name still goes to the module so that its own error text is shown.
    return Check(name, type != 0 ? type : 2, ref, error);
}

bool HostSession::OpenPort(const PortSettings& settings) {
    vantor::PortConfig config{};
    // Copies at most size-1 bytes into the zeroed config, so the terminator stays and longer names
    // are cut short.
    std::strncpy(config.portName, settings.name.c_str(), sizeof config.portName - 1);
    config.baudRate = settings.baud;
    config.dataBits = static_cast<std::uint8_t>(settings.dataBits);
    config.stopBits = static_cast<std::int16_t>(settings.stopBits);
    config.parity = static_cast<std::uint8_t>(settings.parity);
    config.replyTimeout = static_cast<std::int16_t>(settings.replyTimeoutMs);
    Stopwatch watch(lastCallMs_, afterCall_);
    return driver_->OpenPort(0, &config) == 1;
}

bool HostSession::ClosePort() {
    Stopwatch watch(lastCallMs_, afterCall_);
    return driver_->ClosePort() == 1;
}

bool HostSession::LinkTest() {
    Stopwatch watch(lastCallMs_, afterCall_);
    return driver_->LinkTest(1, 0, 0) == 1;
}

int HostSession::Read(const std::vector<vantor::RegisterRef>& refs, std::vector<ItemValue>& values) {
    // Resetting the values first means an empty `refs` returns 0 with an empty result.
    values.assign(refs.size(), ItemValue{});
    if (refs.empty()) return 0;
    std::vector<vantor::IoItem> items(refs.size());
    std::vector<vantor::IoItemNode> nodes(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        items[i] = vantor::IoItem{};
        items[i].subIndex = static_cast<std::uint16_t>(refs[i].subIndex);
        items[i].dataType = static_cast<std::uint16_t>(refs[i].dataType);
        // Links the items into a doubly linked list over the vectors' storage; neither vector is
        // resized afterwards, so the pointers stay valid through the call.
        nodes[i].item = &items[i];
        nodes[i].next = i + 1 < refs.size() ? &nodes[i + 1] : nullptr;
        nodes[i].previous = i > 0 ? &nodes[i - 1] : nullptr;
    }
    vantor::IoPacket packet{};
    // The packet takes its kind from the first ref only.
    packet.kind = refs[0].kind;
    packet.writeFlag = 0;
    packet.head = nodes.data();

    int result;
    {
        // The inner scope ends the stopwatch before values are copied out, so the timing and the
        // hook cover only the module call.
        Stopwatch watch(lastCallMs_, afterCall_);
        result = sharing_->ProcessSharedPacket(&packet);
    }
    for (std::size_t i = 0; i < refs.size(); ++i) {
        ItemValue& v = values[i];
        v.dataType = items[i].dataType;
        v.value = items[i].value;
        v.quality = items[i].quality;
        std::memcpy(&v.stamp, &items[i].timeStamp, sizeof v.stamp);
        // An item counts as delivered when the module wrote a nonzero quality or a time stamp. An
        // item with quality 0 and a zero stamp reads as not delivered.
        v.delivered = v.quality != 0 || v.stamp.dwLowDateTime != 0 || v.stamp.dwHighDateTime != 0;
        if (v.dataType == vantor::kTypeText && v.delivered) {
            // A text item carries its atom in the low 16 bits of the value.
            const ATOM atom = static_cast<ATOM>(v.value & 0xFFFF);
            char text[256] = {};
            if (atom != 0 && GlobalGetAtomNameA(atom, text, sizeof text) > 0) v.text = text;
            // The host owns the delivered value: drop this delivery's reference
            // so that a long poll does not fill the global atom table.
            if (atom != 0) GlobalDeleteAtom(atom);
        }
    }
    return result;
}

bool HostSession::Write(const vantor::RegisterRef& ref, const std::string& value, int& result,
                        Said& error) {
    vantor::IoItem item{};
    item.subIndex = static_cast<std::uint16_t>(ref.subIndex);
    item.dataType = static_cast<std::uint16_t>(ref.dataType);
    ATOM atom = 0;
    if (item.dataType == vantor::kTypeText) {
        // The check allows at most 255 bytes.
        if (value.size() > 255) {
            error = {Format("text of %u bytes is longer than a global atom holds (255)",
                            static_cast<unsigned>(value.size())),
                     Format("%u 字节的文本超出全局原子的容量（255）", static_cast<unsigned>(value.size()))};
            return false;
        }
        if (!value.empty()) {
            atom = GlobalAddAtomA(value.c_str());
            if (atom == 0) {
                const unsigned long code = GetLastError();
                error = {Format("GlobalAddAtomA failed (error %lu)", code),
                         Format("GlobalAddAtomA 失败（错误 %lu）", code)};
                return false;
            }
            // Atom names are case-insensitive: a text already in the table with
            // other letter case is what the module will read back.
            char stored[256] = {};
            // Reads back the stored name, which may differ from `value` in letter case.
            GlobalGetAtomNameA(atom, stored, sizeof stored);
            if (value != stored) {
                const std::string held = Utf8(stored);
                SayErr({"warning: the global atom table already holds '" + held + "'; the module receives that text\n",
                        "警告：全局原子表中已有“" + held + "”；模块收到的是该文本\n"});
            }
        }
        item.value = atom;  // atom 0 stands for the empty text
    } else if (!ParseInteger(value, item.dataType, item.value, error)) {
        return false;
    }
    vantor::IoItemNode node{};
    node.item = &item;
    vantor::IoPacket packet{};
    packet.kind = ref.kind;
    packet.writeFlag = 1;
    packet.head = &node;
    {
        Stopwatch watch(lastCallMs_, afterCall_);
        result = sharing_->ProcessSharedPacket(&packet);
    }
    // Removes this call's reference to the atom only after the module has processed the packet.
    if (atom != 0) GlobalDeleteAtom(atom);
    return true;
}

std::string FormatStamp(const FILETIME& stamp) {
    FILETIME local{};
    SYSTEMTIME t{};
    // Converts the UTC FILETIME to local time, and gives "?" when either conversion fails.
    if (!FileTimeToLocalFileTime(&stamp, &local) || !FileTimeToSystemTime(&local, &t)) return "?";
    return Format("%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond, t.wMilliseconds);
}

}  // namespace vhost
