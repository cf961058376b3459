#include "files/record_reader.h"

#include "files/errno_map.h"
#include "files/numeric_value.h"
#include "files/record_reader_fast.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kRecordChannels;

namespace {

constexpr int kEnd = -1;

inline void Collect(Text& text, int c) {
  text.push_back(static_cast<char>(c));
  if (text.size() >= kCollectLimit) Fail(kFailArea, kIllegalFunctionCall);
}

// The value of a collected text item.
Text TextValue(Text collected) {
  std::size_t i = 0;
  while (i < collected.size() && (collected[i] == ' ' || collected[i] == '\t' ||
                                  collected[i] == '\n')) {
    ++i;
  }
  if (i < collected.size() && collected[i] == '"') {
    std::size_t end = collected.find('"', i + 1);
    return collected.substr(i + 1,
                            end == Text::npos ? Text::npos : end - (i + 1));
  }
  std::size_t end = collected.size();
  while (end > i && collected[end - 1] == ' ') --end;
  collected.resize(end);
  collected.erase(0, i);
  return collected;
}

}  // namespace

RecordReader::RecordReader(ByteSource& source, bool fast_item_paths)
    : source_(source), fast_item_paths_(fast_item_paths) {
  new (buffer_storage_) ReadBuffer();
}

bool RecordReader::AtEnd() {
  if (buffer().more_data && buffer().position < buffer().count &&
      buffer().block[buffer().position] != kEndOfData) {
    return false;  // a byte is waiting in the block
  }
  return NoByteLeft();
}

inline void RecordReader::PutBack() { --buffer().position; }

bool RecordReader::Refill() {
  ssize_t n = source_.Read(buffer().block, kBlockSize);
  if (n < 0)
    Fail(kFailArea, FailureForErrno(static_cast<int>(-n), FileAction::kRead));
  buffer().count = static_cast<std::size_t>(n);
  buffer().position = 0;
  if (n == 0) {
    buffer().more_data = false;
    return false;
  }
  return true;
}

// The next byte, or kEnd at the physical end or an end-of-data mark (which
// is left in place, so nothing after it is ever delivered). Only a byte
// delivered from the current block is ever put back.
inline int RecordReader::NextByte() {
  if (!buffer().more_data) return kEnd;
  if (buffer().position == buffer().count && !Refill()) return kEnd;
  unsigned char b = buffer().block[buffer().position];
  if (b == kEndOfData) {
    buffer().more_data = false;
    return kEnd;
  }
  ++buffer().position;
  return b;
}

// Collects ordinary bytes (those without a `mask` bit) in bulk, straight
// from the block, up to the next byte that needs a decision, which is left
// undelivered. Exactly the bytes a byte-by-byte collection would take are
// consumed, also when the collect limit is reached.
void RecordReader::CollectRun(Text& text, std::uint8_t mask) {
  ReadBuffer& b = buffer();
  while (b.more_data) {
    if (b.position == b.count && !Refill()) return;
    std::size_t end = b.position;
    while (end < b.count && (kStops.bits[b.block[end]] & mask) == 0) ++end;
    std::size_t run = end - b.position;
    const std::size_t room = kCollectLimit - text.size();
    if (run >= room) {
      text.append(reinterpret_cast<const char*>(b.block + b.position), room);
      b.position += room;
      Fail(kFailArea, kIllegalFunctionCall);
    }
    text.append(reinterpret_cast<const char*>(b.block + b.position), run);
    b.position = end;
    if (end < b.count) return;
  }
}

// After the CR that ended a text: an LF directly after it belongs to the
// line end.
void RecordReader::AfterCr() {
  int c = NextByte();
  if (c != kEnd && c != kLf) PutBack();
}

// After a closing quote or a blank that ended an integer item.
void RecordReader::AfterItem() {
  int c;
  do {
    c = NextByte();
  } while (c == kBlank);
  if (c == kComma || c == kEnd) return;
  if (c == kCr) {
    AfterCr();
    return;
  }
  PutBack();
}

Text RecordReader::CollectText(Collection collection) {
  Text text;
  int c = NextByte();
  if (c == kEnd) Fail(kFailArea, kInputPastEnd);
  if (collection != Collection::kLine) {
    while (c == kBlank) {
      c = NextByte();
      if (c == kEnd) Fail(kFailArea, kInputPastEnd);
    }
  }
  if (collection == Collection::kText && c == kQuote) {
    Collect(text, c);
    for (;;) {
      CollectRun(text, kStopsQuoted);
      c = NextByte();
      if (c == kEnd) return text;
      if (c == kQuote) break;
      // Only a NUL is left, and it is dropped.
    }
    AfterItem();
    return text;
  }
  const std::uint8_t mask = collection == Collection::kText      ? kStopsText
                            : collection == Collection::kInteger ? kStopsInteger
                                                                 : kStopsLine;
  for (;;) {
    switch (c) {
      case kEnd:
        return text;
      case kCr:
        AfterCr();
        return text;
      case kLf:
        // A run of LFs, and a CR directly after it, do not end the text.
        do {
          if (collection != Collection::kText) Collect(text, kLf);
          c = NextByte();
        } while (c == kLf);
        if (c == kCr) {
          if (collection == Collection::kLine) Collect(text, kCr);
          c = NextByte();
        }
        continue;
      case kNul:
        break;
      case kComma:
        if (collection != Collection::kLine) return text;
        Collect(text, c);
        break;
      case kBlank:
        if (collection == Collection::kInteger) {
          AfterItem();
          return text;
        }
        Collect(text, c);
        break;
      default:
        Collect(text, c);
        break;
    }
    CollectRun(text, mask);
    c = NextByte();
  }
}

// The general collection, out of line so that the item reads, which inline
// the fast paths, stay small.
[[gnu::noinline]] Text RecordReader::GeneralStringItem() {
  return TextValue(CollectText(Collection::kText));
}

[[gnu::noinline]] std::int16_t RecordReader::GeneralIntegerItem() {
  return ToInteger(NumericValue(CollectText(Collection::kInteger)));
}

// The end test once the block holds no byte to deliver.
bool RecordReader::NoByteLeft() {
  if (NextByte() == kEnd) return true;
  PutBack();
  return false;
}

Text RecordReader::ReadWholeLine() { return CollectText(Collection::kLine); }

Text RecordReader::ReadRemainingBytes() {
  Text bytes;
  // Cleared first, so that a failed read leaves the reader at its end too.
  buffer().more_data = false;
  do {
    bytes.append(
        reinterpret_cast<const char*>(buffer().block + buffer().position),
        buffer().count - buffer().position);
    buffer().position = buffer().count;
  } while (Refill());
  return bytes;
}

std::optional<Text> RecordReader::ReadRemainingBytesUnless(
    std::string_view expected) {
  buffer().more_data = false;
  std::size_t matched = 0;
  do {
    const std::string_view piece(
        reinterpret_cast<const char*>(buffer().block + buffer().position),
        buffer().count - buffer().position);
    buffer().position = buffer().count;
    if (expected.substr(matched, piece.size()) != piece) {
      // The bytes so far were those of `expected`; the rest is read whole.
      Text bytes(expected.substr(0, matched));
      bytes += piece;
      bytes += ReadRemainingBytes();
      return bytes;
    }
    matched += piece.size();
  } while (Refill());
  if (matched == expected.size()) return std::nullopt;
  return Text(expected.substr(0, matched));
}

}  // namespace jumb
