/*
 * Builds and checks HCI packets for the UART transport. HciCommandPacketOpCode packs group and
 * command into the 16-bit opcode. HciCommandPacket serializes as type, opcode, length and
 * parameters, and HciEventPacket serializes or parses the event form. HciCommand pairs a command
 * with the Command Complete event it expects back. Derived commands call setupCommand in their
 * constructors to fill both packets, and checkCmdReport later compares a received event against
 * the expected one.
 */
#include "hci_command.h"

bool HciCommandPacketOpCode::setOcf(int value) {
    if (value < 0 || value > 1023)
        return false;
    ocf_ = value;
    return true;
}

bool HciCommandPacketOpCode::setOgf(int value) {
    if (value < 0 || value > 63)
        return false;
    ogf_ = value;
    return true;
}

bool HciCommandPacketOpCode::setOpCode(int value) {
    if (value < 0 || value > 0xFFFF)
        return false;
    // The command is the low 10 bits and the group the upper 6: 0x0C03 gives ocf 3075 % 1024 = 3
    // and ogf 3075 / 1024 = 3.
    ocf_ = value % 1024;
    ogf_ = value / 1024;
    return true;
}

bool HciCommandPacketOpCode::setOpcodeList(const QByteArray& bytes) {
    if (bytes.size() != 2)
        return false;
    const int low = static_cast<std::uint8_t>(bytes.at(0));
    const int high = static_cast<std::uint8_t>(bytes.at(1));
    // The wire order is low byte first, so bytes 03 0C combine to 0x0C03.
    return setOpCode(high * 256 + low);
}

QByteArray HciCommandPacketOpCode::getOpCodeList() const {
    const int value = getOpCodeValue();
    QByteArray out(2, '\0');
    // Low byte first: group 8 with command 31 is 0x201F, written as 1F 20.
    out[0] = static_cast<char>(value & 0xFF);
    out[1] = static_cast<char>((value >> 8) & 0xFF);
    return out;
}

bool HciCommandPacket::setCommand(int type) {
    switch (type) {
    case HCI_Command_packet:
    case HCI_ACL_Data_packet:
    case HCI_Event_packet:
    case HCI_ISO_Data_Packet:
        command_ = type;
        return true;
    default:
        return false;
    }
}

bool HciCommandPacket::setCmdParameter(const QByteArray& bytes) {
    if (bytes.size() > 255)
        return false;
    parameter = bytes;
    return true;
}

QByteArray HciCommandPacket::getCommandData() const {
    QByteArray out;
    // The reserve covers type, two opcode bytes, length byte and parameters, which matches
    // getCommandDataLen.
    out.reserve(getCommandDataLen());
    out.append(static_cast<char>(command_));
    out.append(op_code.getOpCodeList());
    // The length fits one byte because setCmdParameter refuses more than 255 bytes.
    out.append(static_cast<char>(parameter.size()));
    out.append(parameter);
    return out;
}

bool HciEventPacket::setEventCode(int code) {
    if (code < 0 || code > 255)
        return false;
    event_code_ = code;
    return true;
}

bool HciEventPacket::setParameter(const QByteArray& bytes) {
    if (bytes.size() > 255)
        return false;
    parameter_ = bytes;
    return true;
}

bool HciEventPacket::checkAndSetToPacket(const QByteArray& bytes) {
    if (bytes.size() < 3 || bytes.size() > 257)
        return false;
    if (static_cast<std::uint8_t>(bytes.at(0)) != HCI_Event_packet)
        return false;
    // Byte 2 is the parameter length and must equal the bytes after the header: a 7-byte event
    // needs 04 there.
    if (static_cast<std::uint8_t>(bytes.at(2)) != bytes.size() - 3)
        return false;
    parameter_ = bytes.mid(3);
    return true;
}

QByteArray HciEventPacket::getCommandData() const {
    QByteArray out;
    out.reserve(getCommandDataLen());
    out.append(static_cast<char>(HCI_Event_packet));
    out.append(static_cast<char>(event_code_));
    out.append(static_cast<char>(parameter_.size()));
    out.append(parameter_);
    return out;
}

HciCommand::HciCommand() {
    // Setting the code here makes every report_data serialize as a Command Complete event unless a
    // derived command changes it.
    report_data.setEventCode(kCommandCompleteEvent);
}

HciReportCheck HciCommand::checkCmdReport(const QByteArray& received) {
    // A length or byte difference anywhere fails, and `count` stays 0.
    return {received == report_data.getCommandData(), 0};
}

void HciCommand::setupCommand(int ogf, int ocf, const QByteArray& params, const QByteArray& returned) {
    op_code.setOgf(ogf);
    op_code.setOcf(ocf);
    setCmdParameter(params);
    // The packet count the device accepts next is always 1 here, like the command packet type.
    QByteArray report;
    report.append(static_cast<char>(1));
    report.append(op_code.getOpCodeList());
    report.append('\0');
    report.append(returned);
    // For HCI_Reset with nothing returned, the expected event serializes as 04 0E 04 01 03 0C 00.
    report_data.setParameter(report);
}
