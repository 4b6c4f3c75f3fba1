#include <gtest/gtest.h>

#include "door/host_files.h"

namespace qv {
namespace {

TEST(HostRecords, NumbersAreLittleEndianAndSigned) {
  DropFileRecord drop;
  drop.bytes[1317] = 0xFB;  // timeLeft -5
  drop.bytes[1318] = 0xFF;
  drop.bytes[1307] = 0x40;  // connectBaudRate 14400
  drop.bytes[1308] = 0x38;
  drop.bytes[1157] = 0x19;  // screenLines 25
  EXPECT_EQ(drop.timeLeft(), -5);
  EXPECT_EQ(drop.connectBaudRate(), 14400);
  EXPECT_EQ(drop.screenLines(), 25);
  drop.setTimeLeft(18);
  EXPECT_EQ(drop.bytes[1317], 18);
  EXPECT_EQ(drop.bytes[1318], 0);
}

TEST(HostRecords, TextRunsPastItsFieldButNeverPastTheRecord) {
  DropFileRecord drop;
  drop.bytes[0] = 35;  // userName's field holds 30, the length runs into location
  for (int i = 1; i <= 35; ++i) drop.bytes[i] = static_cast<uint8_t>('A' + i % 26);
  EXPECT_EQ(drop.userName().size(), 35u);
  EXPECT_EQ(drop.userName()[30], drop.bytes[31]);

  BbsStatsRecord stats;
  stats.bytes[0] = 255;  // a length byte that runs past the record: cut at its end
  EXPECT_EQ(RecordText(stats.bytes, 0).size(), BbsStatsRecord::kSize - 1);
  EXPECT_EQ(RecordText(stats.bytes, 130), "");  // a length byte on the last byte
  EXPECT_EQ(RecordText(stats.bytes, 131), "");  // beyond the record
  EXPECT_EQ(RecordU16(stats.bytes, 130), 0);    // a number half outside
}

TEST(HostRecords, ComputerTypeNamesStopAtTheTable) {
  HostConfigRecord host;
  SetRecordText(host.bytes, 1232 + 16 * 34, "Amiga");
  EXPECT_EQ(host.computerTypeName(34), "Amiga");
  SetRecordText(host.bytes, 1232 + 16 * 35, "beyond");
  EXPECT_EQ(host.computerTypeName(35), "");
  EXPECT_EQ(host.computerTypeName(65535), "");
}

TEST(HostRecords, ColourSequencesKeepTenCharacters) {
  HostConfigRecord host;
  host.setColourSequence(3, "\x1b[0;1;37m");
  EXPECT_EQ(host.colourSequence(3), "\x1b[0;1;37m");
  EXPECT_EQ(host.bytes[1942], 9);
  host.setColourSequence(6, "0123456789ABC");
  EXPECT_EQ(host.colourSequence(6), "0123456789");
  EXPECT_EQ(host.bytes[3673 + 11], 0);  // the next byte is untouched
}

}  // namespace
}  // namespace qv
