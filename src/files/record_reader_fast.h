// The fast item paths of the record reader: the common shapes of text and
// integer items, taken only when the whole item and the bytes that end it
// lie in the reader's current block. Each either consumes the item exactly
// as the byte-by-byte collection of record_reader.cpp would and gives its
// value, or consumes nothing and returns false (the general collection then
// reads the item, and reports any failure).
#ifndef JUMB_FILES_RECORD_READER_FAST_H_
#define JUMB_FILES_RECORD_READER_FAST_H_

#include <cstddef>
#include <cstdint>

#include "files/record_format.h"
#include "shared/text.h"

namespace jumb {

// The reader's current block: bytes [position, count) are not yet
// delivered. The block starts zeroed, so that the fixed-size copies of
// ItemText never read bytes that were not written.
struct ReadBuffer {
  unsigned char block[kBlockSize] = {};
  std::size_t count = 0;
  std::size_t position = 0;
  // Cleared for good at the end of data (or when the reader is given up):
  // this flag alone tells whether a fast path may be tried.
  bool more_data = true;
};

// An unquoted text item, not begun by a tab, that ends at a comma or a CR.
// On success its value is the `size` bytes at `first` in the block.
bool FastTextItem(ReadBuffer& buffer, const unsigned char** first,
                  std::size_t* size);

// An integer item of up to five digits after an optional sign, ended by a
// byte that ends the item; any other form is left to the general
// collection and the full conversion.
bool FastIntegerItem(ReadBuffer& buffer, std::int16_t* value);

// The text of `size` bytes at `first` in a block ending at `limit`. A short
// value is copied as a fixed run of bytes within the string's own room and
// then cut to its size, which needs no general copy.
inline Text ItemText(const unsigned char* first, std::size_t size,
                     const unsigned char* limit) {
  constexpr std::size_t kShortCopy = 15;
  const char* bytes = reinterpret_cast<const char*>(first);
  if (size <= kShortCopy && limit - first >= std::ptrdiff_t{kShortCopy}) {
    Text text(bytes, kShortCopy);
    text.resize(size);
    return text;
  }
  return Text(bytes, size);
}

}  // namespace jumb

#endif  // JUMB_FILES_RECORD_READER_FAST_H_
