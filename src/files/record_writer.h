// Writing sequential text records to a byte sink, in blocks of kBlockSize
// bytes: text items as given, integers in record form.
//
// A failed write raises FailureForErrno(error, kWrite) through Fail(); the
// bytes already handed to the sink are then incomplete, and the caller must
// give up what it was writing (the channel table abandons the file).
#ifndef JUMB_FILES_RECORD_WRITER_H_
#define JUMB_FILES_RECORD_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/byte_stream.h"
#include "files/record_format.h"

namespace jumb {

class RecordWriter {
 public:
  // Writes to `sink`, which must outlive the writer.
  explicit RecordWriter(ByteSink& sink) : sink_(sink) {}
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Appends the text's bytes, unchanged.
  void WriteText(std::string_view text);
  // Appends the integer in record form (sign byte, digits, blank) and CR LF.
  void WriteIntegerLine(std::int16_t value);
  // Hands every byte still waiting in the block to the sink.
  void Flush();

 private:
  void Put(const unsigned char* data, std::size_t size);

  ByteSink& sink_;
  unsigned char block_[kBlockSize];
  std::size_t count_ = 0;  // bytes waiting in block_
};

}  // namespace jumb

#endif  // JUMB_FILES_RECORD_WRITER_H_
