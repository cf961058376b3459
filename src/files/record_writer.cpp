#include "files/record_writer.h"

#include <algorithm>
#include <cstring>

#include "files/errno_map.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kRecordChannels;

void RecordWriter::Put(const unsigned char* data, std::size_t size) {
  const int rc = sink_.Write(data, size);
  if (rc < 0) Fail(kFailArea, FailureForErrno(-rc, FileAction::kWrite));
}

void RecordWriter::WriteText(std::string_view text) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size();
  while (size > 0) {
    if (count_ == kBlockSize) {
      // The block goes out only when more bytes follow, so that a file
      // whose size is a multiple of the block is written in whole blocks.
      Put(block_, count_);
      count_ = 0;
      if (size >= kBlockSize) {
        Put(data, size);
        return;
      }
    }
    std::size_t take = std::min(kBlockSize - count_, size);
    std::memcpy(block_ + count_, data, take);
    count_ += take;
    data += take;
    size -= take;
  }
}

void RecordWriter::WriteIntegerLine(std::int16_t value) {
  char digits[8];
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  char line[12];
  int length = 0;
  line[length++] = value < 0 ? '-' : ' ';
  while (n > 0) line[length++] = digits[--n];
  line[length++] = ' ';
  line[length++] = '\r';
  line[length++] = '\n';
  WriteText(std::string_view(line, static_cast<std::size_t>(length)));
}

void RecordWriter::Flush() {
  // Set aside first: a failed flush leaves nothing to hand over again.
  const std::size_t count = count_;
  count_ = 0;
  Put(block_, count);
}

}  // namespace jumb
