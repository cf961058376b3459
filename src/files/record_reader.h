// Reading sequential text records from a byte source: the record syntax
// shared by every data file (text items, integer items, whole lines), read
// in blocks of kBlockSize bytes.
//
// The first end-of-data byte (26) ends the data for good: nothing after it
// is ever delivered. Every read either completes or raises a numbered
// failure through Fail(): 62 when no byte is left, 5 when one item or line
// reaches kCollectLimit bytes, 6 for an integer item out of range (and the
// other failures of the number rules), and a failed read of the source as
// FailureForErrno(error, kRead). After a failure the reader may go on
// reading from where the failure left it.
#ifndef JUMB_FILES_RECORD_READER_H_
#define JUMB_FILES_RECORD_READER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "files/byte_stream.h"
#include "files/record_format.h"
#include "shared/text.h"

namespace jumb {

// The reader's block, known only inside the file layer.
struct ReadBuffer;

class RecordReader {
 public:
  // Reads from `source`, which must outlive the reader. With
  // `fast_item_paths` false every item is collected byte by byte; the
  // results are the same either way (tests and the fuzzer compare them).
  explicit RecordReader(ByteSource& source, bool fast_item_paths = true);
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Whether no byte is left before the end of data.
  bool AtEnd();
  // The next whole line, its blanks, commas and quotes kept.
  Text ReadWholeLine();
  // The next text item.
  Text ReadStringItem();
  // The next integer item (signed 16-bit).
  std::int16_t ReadIntegerItem();
  // Every byte left in the source, exactly as stored (an end-of-data mark
  // and what follows it included); the reader is at its end afterwards.
  Text ReadRemainingBytes();
  // The same, unless the bytes left are exactly `expected`: then nothing.
  // They are compared with it block by block as they are read, so that no
  // copy of them is made when they are the same.
  std::optional<Text> ReadRemainingBytesUnless(std::string_view expected);

 private:
  enum class Collection { kText, kInteger, kLine };

  bool NoByteLeft();
  int NextByte();
  void PutBack();
  bool Refill();
  void CollectRun(Text& text, std::uint8_t mask);
  void AfterCr();
  void AfterItem();
  Text CollectText(Collection collection);
  Text GeneralStringItem();
  std::int16_t GeneralIntegerItem();

  ByteSource& source_;
  bool fast_item_paths_;
  // The block, kept in the reader itself (no allocation, no pointer to
  // follow on every byte) though its layout is the file layer's own: the
  // storage's size and alignment are checked where ReadBuffer is defined,
  // and buffer() gives it there.
  ReadBuffer& buffer();
  static constexpr std::size_t kBufferStorage =
      kBlockSize + 3 * sizeof(std::size_t);
  alignas(std::size_t) unsigned char buffer_storage_[kBufferStorage];
};

}  // namespace jumb

#endif  // JUMB_FILES_RECORD_READER_H_
