// Where the record reader takes its bytes from and the record writer puts
// them: a byte source and a byte sink, each with a kind for open files and
// a kind for memory (so that tests and the fuzzer run the reader and the
// writer without any file system).
#ifndef JUMB_FILES_BYTE_STREAM_H_
#define JUMB_FILES_BYTE_STREAM_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace jumb {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills `buffer` with up to `size` next bytes. Returns how many (0 only
  // at the end) or the negated errno of a failed read.
  virtual ssize_t Read(unsigned char* buffer, std::size_t size) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Stores all `size` bytes. Returns 0, or the negated errno of the failure
  // (-ENOSPC when fewer bytes were stored without a reason given).
  virtual int Write(const unsigned char* data, std::size_t size) = 0;
};

// An open file descriptor, read through os::Read; the descriptor stays the
// caller's to close.
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  ssize_t Read(unsigned char* buffer, std::size_t size) override;

 private:
  int fd_;
};

// Bytes in memory that outlive the source; delivered as a file would
// deliver them, `size` at a time, and never failing.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  ssize_t Read(unsigned char* buffer, std::size_t size) override;

 private:
  std::string_view bytes_;
};

// An open file descriptor, written through os::Write until every byte is
// stored; the descriptor stays the caller's to close.
class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  int Write(const unsigned char* data, std::size_t size) override;

 private:
  int fd_;
};

// Collects the bytes in a string; never fails.
class MemorySink : public ByteSink {
 public:
  int Write(const unsigned char* data, std::size_t size) override;
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace jumb

#endif  // JUMB_FILES_BYTE_STREAM_H_
