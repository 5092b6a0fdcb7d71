#pragma once

#include <QByteArray>

#include <cstdint>

/// First byte of every HCI packet on the UART transport.
enum HciPackType : int {
    HCI_Command_packet = 1,
    HCI_ACL_Data_packet = 2,
    HCI_Event_packet = 4,
    HCI_ISO_Data_Packet = 5,
};

enum HciOpCodeOgf : int {
    BT_OGF_LINK_CTRL = 1,
    BT_OGF_BASEBAND = 3,
    BT_OGF_INFO = 4,
    BT_OGF_STATUS = 5,
    BT_OGF_LE = 8,
    BT_OGF_VS = 63,
};

enum HciOpCodeOcf : int {
    HCI_Reset = 3,
    HCI_LE_RX_V1 = 29,
    HCI_LE_TX_V1 = 30,
    HCI_LE_END = 31,
    HCI_LE_RX_V2 = 51,
    HCI_LE_TX_V2 = 52,
    HCI_LE_RX_V3 = 79,
    HCI_LE_TX_V3 = 80,
};

/// 16-bit opcode: group (ogf) in the upper 6 bits, command (ocf) in the lower 10.
class HciCommandPacketOpCode {
public:
    bool setOcf(int value);
    bool setOgf(int value);
    bool setOpCode(int value);
    /// Two bytes, low byte first.
    bool setOpcodeList(const QByteArray& bytes);

    int ogf() const { return ogf_; }
    int ocf() const { return ocf_; }
    int getOpCodeValue() const { return ogf_ * 1024 + ocf_; }
    QByteArray getOpCodeList() const;

private:
    int ogf_ = BT_OGF_BASEBAND;
    int ocf_ = HCI_Reset;
};

class HciCommandPacket {
public:
    virtual ~HciCommandPacket() = default;

    /// Accepts only a member of HciPackType.
    bool setCommand(int type);
    /// 0 to 255 bytes; a longer list is refused and the previous parameters stay.
    bool setCmdParameter(const QByteArray& bytes);

    int command() const { return command_; }
    int getParameterTotalLen() const { return parameter.size(); }
    const QByteArray& getParameter() const { return parameter; }

    QByteArray getCommandData() const;
    int getCommandDataLen() const { return 4 + parameter.size(); }

    HciCommandPacketOpCode op_code;

protected:
    /// Single-byte update used by the commands' validated setters.
    void setParameterByte(int index, std::uint8_t value) { parameter[index] = static_cast<char>(value); }
    std::uint8_t parameterByte(int index) const { return static_cast<std::uint8_t>(parameter.at(index)); }

    QByteArray parameter;

private:
    int command_ = HCI_Command_packet;
};

class HciEventPacket {
public:
    bool setEventCode(int code);
    bool setParameter(const QByteArray& bytes);
    /// Takes a received event packet: 3 to 257 bytes, type 4, length byte matching the rest.
    /// Only the parameters are stored; the event code is neither compared nor kept.
    bool checkAndSetToPacket(const QByteArray& bytes);

    int command() const { return HCI_Event_packet; }
    int eventCode() const { return event_code_; }
    int getParameterTotalLen() const { return parameter_.size(); }
    const QByteArray& getParameter() const { return parameter_; }

    QByteArray getCommandData() const;
    int getCommandDataLen() const { return 3 + parameter_.size(); }

private:
    int event_code_ = 0;
    QByteArray parameter_;
};

/// Outcome of a report check; `count` is only filled by commands whose report carries one.
struct HciReportCheck {
    bool ok = false;
    int count = 0;
    explicit operator bool() const { return ok; }
};

/// A command packet paired with the Command Complete event a successful device returns.
class HciCommand : public HciCommandPacket {
public:
    static constexpr int kCommandCompleteEvent = 0x0E;

    HciCommand();

    /// Exact match against report_data: every byte, and the length.
    virtual HciReportCheck checkCmdReport(const QByteArray& received);

    HciEventPacket report_data;

protected:
    /// Sets the opcode and fills the expected report: 01, opcode, status 0, then `returned`.
    void setupCommand(int ogf, int ocf, const QByteArray& params, const QByteArray& returned = {});
};
