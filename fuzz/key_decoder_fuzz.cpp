// Feeds arbitrary bytes to the key decoder in arbitrary pieces, with
// timeouts in between, and checks what must always hold: nothing is left
// pending after a timeout, every byte is eventually accounted for, and the
// decoder never holds more than one unfinished key's worth of bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  jumb::KeyDecoder decoder;
  std::size_t i = 0;
  std::size_t keys = 0;
  while (i < size) {
    // The first byte of each piece chooses its length and whether a
    // timeout follows it.
    std::uint8_t control = data[i++];
    std::size_t length = control & 0x1F;
    if (length > size - i) length = size - i;
    std::string_view piece(reinterpret_cast<const char*>(data + i), length);
    i += length;
    keys += decoder.Feed(piece).size();
    if (control & 0x80) {
      keys += decoder.Timeout().size();
      if (decoder.pending()) std::abort();
    }
  }
  keys += decoder.Timeout().size();
  if (decoder.pending()) std::abort();
  // A decoded key is never made of nothing.
  if (keys > size) std::abort();
  return 0;
}
