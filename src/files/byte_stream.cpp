/*
 * Moves record bytes through descriptors or memory, reporting failures as negated errno values
 * instead of raising them.
 */
#include "files/byte_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/os_files.h"

namespace jumb {

ssize_t FdSource::Read(unsigned char* buffer, std::size_t size) {
  return os::Read(fd_, buffer, size);
}

ssize_t MemorySource::Read(unsigned char* buffer, std::size_t size) {
  const std::size_t n = std::min(size, bytes_.size());
  if (n > 0) std::memcpy(buffer, bytes_.data(), n);
  // Dropping the delivered bytes makes the next call continue after them; an empty view yields 0,
  // the end.
  bytes_.remove_prefix(n);
  return static_cast<ssize_t>(n);
}

int FdSink::Write(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = os::Write(fd_, data, size);
    if (n < 0) return static_cast<int>(n);
    // Without this, a write that stores nothing would repeat forever.
    if (n == 0) return -ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int MemorySink::Write(const unsigned char* data, std::size_t size) {
  bytes_.append(reinterpret_cast<const char*>(data), size);
  return 0;
}

}  // namespace jumb
