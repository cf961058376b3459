#include "files/record_reader_fast.h"

#include <cstdint>

#include "files/numeric_value.h"
#include "files/record_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jumb {
namespace {

// Every byte that ends an item, of either kind, is at most kLowest; letters,
// digits and most punctuation lie above it. A search for the first low byte
// (a cheap test on 16 bytes at once) finds the candidates, and the few low
// bytes that end nothing (blank in a text item, tab, quote, ...) are passed
// over one by one.
constexpr unsigned char kLowest = kComma;
static_assert(kCr < kLowest && kLf < kLowest && kNul < kLowest &&
              kEndOfData < kLowest && kBlank < kLowest);

// The first byte from `p` on that is at most kLowest; a result at or past
// `end` means none lies before `end`. `end` lies in the block, and loads of
// 16 bytes never pass the block's last byte.
inline const unsigned char* FindLow(const unsigned char* p,
                                    const unsigned char* end,
                                    const unsigned char* block) {
#if defined(__SSE2__)
  const unsigned char* const last_load = block + kBlockSize - 16;
  const __m128i lowest = _mm_set1_epi8(static_cast<char>(kLowest));
  for (;;) {
    // Near the end of the block the load starts earlier; the bytes before
    // `p` are shifted out.
    const unsigned char* base = p < last_load ? p : last_load;
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
    const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                             _mm_min_epu8(bytes, lowest), bytes))) >>
                         (p - base);
    if (low != 0) return p + __builtin_ctz(low);
    p = base + 16;
    if (p >= end) return p;
  }
#else
  (void)block;
  for (; p < end; ++p) {
    if (*p <= kLowest) break;
  }
  return p;
#endif
}

// The first byte from `p` on that has a `mask` bit in kStops; a result at
// or past `end` means none lies before `end`.
template <std::uint8_t mask>
inline const unsigned char* FindStop(const unsigned char* p,
                                     const unsigned char* end,
                                     const unsigned char* block) {
  for (;;) {
    p = FindLow(p, end, block);
    if (p >= end || (kStops.bits[*p] & mask) != 0) return p;
    ++p;
  }
}

// Where the item's terminator at `q` leaves the position: past a comma, past
// CR and a following LF, or nothing when that needs the next block.
inline const unsigned char* PastTerminator(const unsigned char* q,
                                           const unsigned char* end) {
  if (*q == kComma) return q + 1;
  if (*q != kCr || q + 1 == end) return nullptr;
  return q[1] == kLf ? q + 2 : q + 1;
}

// Where the blank that ended an integer item at `q` leaves the position
// (the rules of AfterItem), or nothing when that needs the next block.
inline const unsigned char* PastBlanks(const unsigned char* q,
                                       const unsigned char* end) {
  do {
    ++q;
  } while (q < end && *q == kBlank);
  if (q == end || *q == kEndOfData) return nullptr;
  if (*q == kComma || *q == kCr) return PastTerminator(q, end);
  return q;
}

// The value is the bytes between the leading and the trailing blanks.
inline bool FastTextItem(ReadBuffer& buffer, const unsigned char** first,
                         std::size_t* size) {
  const unsigned char* p = buffer.block + buffer.position;
  const unsigned char* end = buffer.block + buffer.count;
  while (p < end && *p == kBlank) ++p;
  if (p == end || *p == kQuote || *p == kTab) return false;
  const unsigned char* q = FindStop<kStopsText>(p, end, buffer.block);
  if (q >= end) return false;
  const unsigned char* next = PastTerminator(q, end);
  if (next == nullptr) return false;
  while (q > p && q[-1] == kBlank) --q;
  buffer.position = static_cast<std::size_t>(next - buffer.block);
  *first = p;
  *size = static_cast<std::size_t>(q - p);
  return true;
}

inline bool FastIntegerItem(ReadBuffer& buffer, std::int16_t* value) {
  const unsigned char* p = buffer.block + buffer.position;
  const unsigned char* end = buffer.block + buffer.count;
  while (p < end && *p == kBlank) ++p;
  if (p == end) return false;
  // Six digits would already be too many.
  constexpr std::size_t kTooMany = 6;
  const PlainInteger<unsigned char> plain = ScanPlainInteger(p, end, kTooMany);
  const unsigned char* const q = plain.end;
  const bool negative = plain.negative;
  const std::uint64_t whole = plain.whole;
  if (q == plain.digits || q == end ||
      static_cast<std::size_t>(q - plain.digits) == kTooMany ||
      (kStops.bits[*q] & kStopsInteger) == 0 ||
      whole > 32767 + unsigned{negative}) {
    return false;
  }
  const unsigned char* next =
      *q == kBlank ? PastBlanks(q, end) : PastTerminator(q, end);
  if (next == nullptr) return false;
  buffer.position = static_cast<std::size_t>(next - buffer.block);
  *value = static_cast<std::int16_t>(negative ? -static_cast<int>(whole)
                                              : static_cast<int>(whole));
  return true;
}

// The text of `size` bytes at `first` in a block ending at `limit`. A short
// value is copied as a fixed run of kShortCopy bytes (within the string's
// own room; the block starts zeroed, so no byte read was never written) and
// then cut to its size, which needs no general copy. Each of these
// functions returns one object only, so the text is built in place in the
// caller's result.
constexpr std::size_t kShortCopy = 15;

inline Text ShortText(const char* bytes, std::size_t size) {
  Text text(bytes, kShortCopy);
  text.resize(size);
  return text;
}

inline Text ItemText(const unsigned char* first, std::size_t size,
                     const unsigned char* limit) {
  const char* bytes = reinterpret_cast<const char*>(first);
  if (size <= kShortCopy && limit - first >= std::ptrdiff_t{kShortCopy}) {
    return ShortText(bytes, size);
  }
  return Text(bytes, size);
}

}  // namespace

// The item reads live here, beside the fast paths they inline; the general
// collection is out of line in record_reader.cpp.
Text RecordReader::ReadStringItem() {
  if (fast_item_paths_ && buffer().more_data) {
    const unsigned char* first;
    std::size_t size;
    if (FastTextItem(buffer(), &first, &size)) {
      return ItemText(first, size, buffer().block + kBlockSize);
    }
  }
  return GeneralStringItem();
}

std::int16_t RecordReader::ReadIntegerItem() {
  if (fast_item_paths_ && buffer().more_data) {
    std::int16_t value;
    if (FastIntegerItem(buffer(), &value)) return value;
  }
  return GeneralIntegerItem();
}

}  // namespace jumb
