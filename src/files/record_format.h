// Byte-level constants of the sequential record files and their channels.
#ifndef JUMB_FILES_RECORD_FORMAT_H_
#define JUMB_FILES_RECORD_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace jumb {

// Bytes move between a channel and its file in blocks of this size.
inline constexpr std::size_t kBlockSize = 512;

// Channel numbers run from 1 to kMaxChannel.
inline constexpr int kMaxChannel = 255;

// Collecting this many bytes for one item or line fails with 5.
inline constexpr std::size_t kCollectLimit = 32767;

inline constexpr unsigned char kCr = 0x0D;
inline constexpr unsigned char kLf = 0x0A;
inline constexpr unsigned char kEndOfData = 0x1A;
inline constexpr unsigned char kNul = 0x00;
inline constexpr unsigned char kBlank = 0x20;
inline constexpr unsigned char kTab = 0x09;
inline constexpr unsigned char kComma = 0x2C;
inline constexpr unsigned char kQuote = 0x22;

// Bytes that stop a run of ordinary bytes, one bit per way of collecting.
inline constexpr std::uint8_t kStopsText = 1;     // unquoted text item
inline constexpr std::uint8_t kStopsInteger = 2;  // integer item
inline constexpr std::uint8_t kStopsLine = 4;     // whole line
inline constexpr std::uint8_t kStopsQuoted = 8;   // inside quotes

struct StopTable {
  std::uint8_t bits[256] = {};
  constexpr StopTable() {
    for (unsigned char c : {kCr, kLf, kNul, kEndOfData}) {
      bits[c] |= kStopsText | kStopsInteger | kStopsLine;
    }
    bits[kComma] |= kStopsText | kStopsInteger;
    bits[kBlank] |= kStopsInteger;
    for (unsigned char c : {kQuote, kNul, kEndOfData}) bits[c] |= kStopsQuoted;
  }
};
inline constexpr StopTable kStops;

}  // namespace jumb

#endif  // JUMB_FILES_RECORD_FORMAT_H_
