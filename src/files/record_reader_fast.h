// The record reader's block, shared by its byte-by-byte collection
// (record_reader.cpp) and its fast item paths (record_reader_fast.cpp).
//
// The fast paths decide the common shapes of text and integer items
// themselves, when the whole item and the bytes that end it lie in the
// current block: an unquoted text item, not begun by a tab, that ends at a
// comma or a CR, and an integer item of up to five digits after an optional
// sign. Each consumes the item exactly as the byte-by-byte collection would
// and gives the same value; any other shape is left to that collection,
// which also reports every failure.
#ifndef JUMB_FILES_RECORD_READER_FAST_H_
#define JUMB_FILES_RECORD_READER_FAST_H_

#include <cstddef>
#include <new>
#include <type_traits>

#include "files/record_format.h"
#include "files/record_reader.h"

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

// The block in the reader's storage, where its constructor made it.
inline ReadBuffer& RecordReader::buffer() {
  static_assert(sizeof(ReadBuffer) <= kBufferStorage &&
                alignof(ReadBuffer) <= alignof(std::size_t) &&
                std::is_trivially_destructible_v<ReadBuffer>);
  return *std::launder(reinterpret_cast<ReadBuffer*>(buffer_storage_));
}

}  // namespace jumb

#endif  // JUMB_FILES_RECORD_READER_FAST_H_
