#include "files/record_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/errno_map.h"
#include "files/file_access.h"
#include "files/file_names.h"
#include "files/os_files.h"
#include "files/record_format.h"
#include "files/record_reader_paths.h"
#include "shared/failure.h"

namespace jumb {
namespace {

enum class Direction { kInput, kOutput };

struct Channel {
  Direction direction = Direction::kInput;
  Text name;  // normalized full name, to find a second opening of the file
  int fd = -1;
  unsigned char block[kBlockSize];
  std::size_t count = 0;     // input: valid bytes; output: bytes waiting
  std::size_t position = 0;  // input: index of the next byte to deliver
  // Input: cleared for good at the end of data. Always clear on output, so
  // that this flag alone tells whether item reads may take a fast path.
  bool more_data = true;
  // Output: a path handle of the directory holding the file replaced at
  // commit, that file's entry in it and the temporary file written in its
  // place beside it.
  int dir = -1;
  std::string target;
  std::string temp;
  int temp_slot = -1;  // its entry in temp_slots, or -1
};

// The temporary files that exist right now, in plain memory that a signal
// handler can read at any moment: an entry is made before its file is
// created and left in place until the file has been renamed or removed.
struct TempSlot {
  volatile std::sig_atomic_t used = 0;
  int dir = -1;
  char name[256];
};
TempSlot temp_slots[8];

int EnterTemp(int dir, const std::string& name) {
  if (name.size() >= sizeof temp_slots[0].name) return -1;
  for (int i = 0; i < static_cast<int>(std::size(temp_slots)); ++i) {
    if (temp_slots[i].used) continue;
    temp_slots[i].dir = dir;
    std::memcpy(temp_slots[i].name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temp_slots[i].used = 1;
    return i;
  }
  return -1;
}

void LeaveTemp(int& slot) {
  if (slot >= 0) temp_slots[slot].used = 0;
  slot = -1;
}

// Indexed by channel number; null when closed.
Channel* channels[kMaxChannel + 1] = {};
bool fast_item_paths = true;

constexpr int kEnd = -1;

Channel& OpenChannel(int channel) {
  if (channel < 1 || channel > kMaxChannel || channels[channel] == nullptr) {
    Fail(kBadFileNameOrNumber);
  }
  return *channels[channel];
}

// Closes the channel's file and, for output, removes the temporary file so
// the target stays as it was. Never fails.
void Discard(Channel& ch) {
  if (ch.fd >= 0) os::Close(ch.fd);
  ch.fd = -1;
  if (ch.direction == Direction::kOutput && !ch.temp.empty()) {
    os::UnlinkAt(ch.dir, ch.temp.c_str());
    ch.temp.clear();
  }
  LeaveTemp(ch.temp_slot);
  os::CloseHandle(ch.dir);
  ch.dir = -1;
}

std::unique_ptr<Channel> Detach(int channel) {
  std::unique_ptr<Channel> ch(channels[channel]);
  channels[channel] = nullptr;
  return ch;
}

// --- Input -----------------------------------------------------------------

bool Refill(Channel& ch) {
  ssize_t n = os::Read(ch.fd, ch.block, kBlockSize);
  if (n < 0) Fail(FailureForErrno(static_cast<int>(-n), FileAction::kRead));
  ch.count = static_cast<std::size_t>(n);
  ch.position = 0;
  if (n == 0) {
    ch.more_data = false;
    return false;
  }
  return true;
}

// The next byte, or kEnd at the physical end or an end-of-data mark (which
// is left in place, so nothing after it is ever delivered).
inline int NextByte(Channel& ch) {
  if (!ch.more_data) return kEnd;
  if (ch.position == ch.count && !Refill(ch)) return kEnd;
  unsigned char b = ch.block[ch.position];
  if (b == kEndOfData) {
    ch.more_data = false;
    return kEnd;
  }
  ++ch.position;
  return b;
}

// Only ever follows a byte delivered from the current block.
inline void PutBack(Channel& ch) { --ch.position; }

enum class Reader { kText, kInteger, kLine };

// Bytes that stop a run of ordinary bytes, one bit per way of collecting.
constexpr std::uint8_t kStopsText = 1;     // unquoted text item
constexpr std::uint8_t kStopsInteger = 2;  // integer item
constexpr std::uint8_t kStopsLine = 4;     // whole line
constexpr std::uint8_t kStopsQuoted = 8;   // inside quotes

struct StopTable {
  std::uint8_t bits[256] = {};
  constexpr StopTable() {
    for (unsigned char c : {kCr, kLf, kNul, kEndOfData}) {
      bits[c] |= kStopsText | kStopsInteger | kStopsLine;
    }
    bits[kComma] |= kStopsText | kStopsInteger;
    bits[kBlank] |= kStopsInteger;
    for (unsigned char c : {kQuote, kNul, kEndOfData}) bits[c] |= kStopsQuoted;
  }
};
constexpr StopTable kStops;

std::uint8_t StopMask(Reader reader) {
  switch (reader) {
    case Reader::kText:
      return kStopsText;
    case Reader::kInteger:
      return kStopsInteger;
    case Reader::kLine:
      return kStopsLine;
  }
  return kStopsLine;
}

inline void Collect(Text& text, int c) {
  text.push_back(static_cast<char>(c));
  if (text.size() >= kCollectLimit) Fail(kIllegalFunctionCall);
}

// Collects ordinary bytes (those without a `mask` bit) in bulk, straight
// from the block, up to the next byte that needs a decision, which is left
// undelivered. Exactly the bytes a byte-by-byte collection would take are
// consumed, also when the collect limit is reached.
void CollectRun(Channel& ch, Text& text, std::uint8_t mask) {
  while (ch.more_data) {
    if (ch.position == ch.count && !Refill(ch)) return;
    std::size_t end = ch.position;
    while (end < ch.count && (kStops.bits[ch.block[end]] & mask) == 0) ++end;
    std::size_t run = end - ch.position;
    const std::size_t room = kCollectLimit - text.size();
    if (run >= room) {
      text.append(reinterpret_cast<const char*>(ch.block + ch.position), room);
      ch.position += room;
      Fail(kIllegalFunctionCall);
    }
    text.append(reinterpret_cast<const char*>(ch.block + ch.position), run);
    ch.position = end;
    if (end < ch.count) return;
  }
}

// After the CR that ended a text: an LF directly after it belongs to the
// line end.
void AfterCr(Channel& ch) {
  int c = NextByte(ch);
  if (c != kEnd && c != kLf) PutBack(ch);
}

// After a closing quote or a blank that ended an integer item.
void AfterItem(Channel& ch) {
  int c;
  do {
    c = NextByte(ch);
  } while (c == kBlank);
  if (c == kComma || c == kEnd) return;
  if (c == kCr) {
    AfterCr(ch);
    return;
  }
  PutBack(ch);
}

Text CollectText(int channel, Reader reader) {
  Channel& ch = OpenChannel(channel);
  if (ch.direction == Direction::kOutput) Fail(kInputPastEnd);
  Text text;
  int c = NextByte(ch);
  if (c == kEnd) Fail(kInputPastEnd);
  if (reader != Reader::kLine) {
    while (c == kBlank) {
      c = NextByte(ch);
      if (c == kEnd) Fail(kInputPastEnd);
    }
  }
  if (reader == Reader::kText && c == kQuote) {
    Collect(text, c);
    for (;;) {
      CollectRun(ch, text, kStopsQuoted);
      c = NextByte(ch);
      if (c == kEnd) return text;
      if (c == kQuote) break;
      // Only a NUL is left, and it is dropped.
    }
    AfterItem(ch);
    return text;
  }
  const std::uint8_t mask = StopMask(reader);
  for (;;) {
    switch (c) {
      case kEnd:
        return text;
      case kCr:
        AfterCr(ch);
        return text;
      case kLf:
        // A run of LFs, and a CR directly after it, do not end the text.
        do {
          if (reader != Reader::kText) Collect(text, kLf);
          c = NextByte(ch);
        } while (c == kLf);
        if (c == kCr) {
          if (reader == Reader::kLine) Collect(text, kCr);
          c = NextByte(ch);
        }
        continue;
      case kNul:
        break;
      case kComma:
        if (reader != Reader::kLine) return text;
        Collect(text, c);
        break;
      case kBlank:
        if (reader == Reader::kInteger) {
          AfterItem(ch);
          return text;
        }
        Collect(text, c);
        break;
      default:
        Collect(text, c);
        break;
    }
    CollectRun(ch, text, mask);
    c = NextByte(ch);
  }
}

// Fast paths for the common shapes of items, taken only when the whole item
// and the bytes that end it lie in the current block; otherwise they consume
// nothing and the general collection above runs. They give exactly the
// general collection's results.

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

// An unquoted text item, not begun by a tab, that ends at a comma or a CR:
// its value is the bytes between the leading and the trailing blanks.
inline bool FastTextItem(Channel& ch, const unsigned char** first,
                         std::size_t* size) {
  const unsigned char* p = ch.block + ch.position;
  const unsigned char* end = ch.block + ch.count;
  while (p < end && *p == kBlank) ++p;
  if (p == end || *p == kQuote || *p == kTab) return false;
  const unsigned char* q = FindStop<kStopsText>(p, end, ch.block);
  if (q >= end) return false;
  const unsigned char* next = PastTerminator(q, end);
  if (next == nullptr) return false;
  while (q > p && q[-1] == kBlank) --q;
  ch.position = static_cast<std::size_t>(next - ch.block);
  *first = p;
  *size = static_cast<std::size_t>(q - p);
  return true;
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

// An integer item of up to five digits after an optional sign, ended by a
// byte that ends the item; any other form is left to the general
// collection and the full conversion.
inline bool FastIntegerItem(Channel& ch, std::int16_t* value) {
  const unsigned char* p = ch.block + ch.position;
  const unsigned char* end = ch.block + ch.count;
  while (p < end && *p == kBlank) ++p;
  if (p == end) return false;
  const bool negative = *p == '-';
  const unsigned char* const digits = p + (negative || *p == '+');
  // Six digits would already be too many.
  const unsigned char* const limit = end - digits > 6 ? digits + 6 : end;
  const unsigned char* q = digits;
  unsigned whole = 0;
  for (unsigned digit; q < limit && (digit = *q - 0u - '0') < 10; ++q) {
    whole = whole * 10 + digit;
  }
  if (q == digits || q == limit || (kStops.bits[*q] & kStopsInteger) == 0 ||
      whole > 32767 + unsigned{negative}) {
    return false;
  }
  const unsigned char* next =
      *q == kBlank ? PastBlanks(q, end) : PastTerminator(q, end);
  if (next == nullptr) return false;
  ch.position = static_cast<std::size_t>(next - ch.block);
  *value = static_cast<std::int16_t>(negative ? -static_cast<int>(whole)
                                              : static_cast<int>(whole));
  return true;
}

// The channel when an item read on it may take a fast path, else null (the
// general collection then also reports any failure of the channel).
inline Channel* FastItemChannel(int channel) {
  if (static_cast<unsigned>(channel) - 1u >= unsigned{kMaxChannel}) {
    return nullptr;
  }
  Channel* ch = channels[channel];
  if (ch == nullptr || !ch->more_data || !fast_item_paths) {
    return nullptr;
  }
  return ch;
}

// The value of an item found in the block at `first`. A short value is
// copied as a fixed run of kShortCopy bytes (within the string's own room)
// and then cut to its size, which needs no general copy; `limit` (the end of
// the block) bounds that run. Each of these functions returns one object
// only, so the text is built in place in the caller's result.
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

// The general collection, kept out of line so that the fast paths stay
// small.
[[gnu::noinline]] Text GeneralStringItem(int channel) {
  return TextValue(CollectText(channel, Reader::kText));
}

[[gnu::noinline]] std::int16_t GeneralIntegerItem(int channel) {
  return ToInteger(NumericValue(CollectText(channel, Reader::kInteger)));
}

// --- Output ----------------------------------------------------------------

// A write failure ends the channel: its temporary file is removed, so a
// later CloseAll can never commit a file with a block missing.
[[noreturn]] void FailWrite(int channel, int number) {
  std::unique_ptr<Channel> ch = Detach(channel);
  if (ch) Discard(*ch);
  Fail(number);
}

// Writes all of `size` bytes or reports why not: -errno, or 0 when the
// file system stored fewer bytes than asked without saying why.
int WriteFully(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = os::Write(fd, data, size);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return -ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

void WriteOrFail(int channel, Channel& ch, const unsigned char* data,
                 std::size_t size) {
  int rc = WriteFully(ch.fd, data, size);
  if (rc < 0) FailWrite(channel, FailureForErrno(-rc, FileAction::kWrite));
}

void Append(int channel, std::string_view bytes) {
  Channel& ch = OpenChannel(channel);
  if (ch.direction != Direction::kOutput) Fail(kBadFileMode);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  while (size > 0) {
    if (ch.count == kBlockSize) {
      WriteOrFail(channel, ch, ch.block, ch.count);
      ch.count = 0;
      if (size >= kBlockSize) {
        WriteOrFail(channel, ch, data, size);
        return;
      }
    }
    std::size_t take = std::min(kBlockSize - ch.count, size);
    std::memcpy(ch.block + ch.count, data, take);
    ch.count += take;
    data += take;
    size -= take;
  }
}

// The name of a temporary file beside `target`: ".<target>.tmp-" and 16
// random hexadecimal digits. The random part keeps anyone from planting the
// name ahead of the run; the leading point keeps it from being a DOS name,
// so no lookup or pattern of the program ever matches it.
std::string TempName(const std::string& target) {
  unsigned char bytes[8];
  ssize_t n;
  do {
    n = ::getrandom(bytes, sizeof bytes, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof bytes)) {
    // No random source: the name is still unique, only guessable.
    static unsigned long counter = 0;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mixed =
        (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
        static_cast<unsigned long long>(::getpid()) ^ (++counter << 48);
    std::memcpy(bytes, &mixed, sizeof bytes);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name = "." + target + ".tmp-";
  for (unsigned char b : bytes) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 15]);
  }
  return name;
}

bool ReadOnly(const struct stat& info) { return (info.st_mode & 0222) == 0; }

// Commits one detached output channel: flush, sync, close, rename over the
// target, sync the directory. Any failure before the rename removes the
// temporary file; a failed sync is final and never retried.
void Commit(Channel& ch) {
  int rc = WriteFully(ch.fd, ch.block, ch.count);
  ch.count = 0;
  FileAction action = FileAction::kWrite;
  if (rc == 0) {
    action = FileAction::kCommit;
    rc = os::Fsync(ch.fd);
  }
  if (rc == 0) {
    rc = os::Close(ch.fd);
    ch.fd = -1;
  }
  if (rc == 0) rc = os::RenameAt(ch.dir, ch.temp.c_str(), ch.target.c_str());
  if (rc < 0) {
    Discard(ch);
    Fail(FailureForErrno(-rc, action));
  }
  ch.temp.clear();
  LeaveTemp(ch.temp_slot);
  // The new file is in place; syncing the directory makes the rename
  // durable. Its failure cannot undo the replacement, so it is not reported.
  int dir_fd = os::OpenAt(ch.dir, ".", O_RDONLY | O_DIRECTORY);
  if (dir_fd >= 0) {
    os::Fsync(dir_fd);
    os::Close(dir_fd);
  }
  os::CloseHandle(ch.dir);
  ch.dir = -1;
}

// The checks every opening makes before touching the file system.
NormalName CheckOpen(int channel, std::string_view name, Direction direction) {
  if (channel > kMaxChannel) Fail(kBadFileNameOrNumber);
  NormalName normal = NormalizeName(name);
  if (normal.pattern) Fail(kBadFileName);
  if (channel < 1) Fail(kBadFileNameOrNumber);
  if (channels[channel] != nullptr) Fail(kFileAlreadyOpen);
  const Text joined = normal.Joined();
  for (const Channel* other : channels) {
    if (other != nullptr && other->name == joined &&
        (direction == Direction::kOutput ||
         other->direction == Direction::kOutput)) {
      Fail(kFileAlreadyOpen);
    }
  }
  return normal;
}

std::unique_ptr<Channel> NewChannel(Direction direction, Text name) {
  // Value-initialized: the block starts zeroed, so the fixed-size copies of
  // ItemText never read bytes that were not written.
  std::unique_ptr<Channel> ch(new (std::nothrow) Channel());
  if (!ch) Fail(kOutOfMemory);
  ch->direction = direction;
  ch->more_data = direction == Direction::kInput;
  ch->name = std::move(name);
  return ch;
}

}  // namespace

void UseFastItemPaths(bool on) { fast_item_paths = on; }

void OpenForInput(int channel, std::string_view name) {
  NormalName normal = CheckOpen(channel, name, Direction::kInput);
  std::string dir = FindHostDirectory(normal, FileAction::kOpenInput);
  std::optional<std::string> entry =
      FindHostEntry(dir, normal.parts.back(), FileAction::kOpenInput);
  if (!entry) Fail(kFileNotFound);
  const FoundFile found = FindGameFile(dir, *entry, FileAction::kOpenInput);
  if (!found.exists) Fail(kFileNotFound);
  std::unique_ptr<Channel> ch = NewChannel(Direction::kInput, normal.Joined());
  ch->fd = OpenFoundFile(found, O_RDONLY, FileAction::kOpenInput);
  channels[channel] = ch.release();
}

void OpenForOutput(int channel, std::string_view name) {
  NormalName normal = CheckOpen(channel, name, Direction::kOutput);
  std::string dir = FindHostDirectory(normal, FileAction::kOpenOutput);
  std::optional<std::string> entry =
      FindHostEntry(dir, normal.parts.back(), FileAction::kOpenOutput);
  // An existing file keeps its name on disk; a new one gets the normal name.
  FoundFile found = FindGameFile(dir, entry ? *entry : normal.parts.back(),
                                 FileAction::kOpenOutput);
  const struct stat& info = found.info;
  if (found.exists) {
    // Read-only by its mode bits, whoever asks: root would bypass EACCES.
    if (ReadOnly(info)) Fail(kPathFileAccessError);
    // Opening the very file for writing asks the host whether this user may
    // write it (it is replaced, never written through this descriptor).
    os::CloseHandle(OpenFoundFile(found, O_WRONLY, FileAction::kOpenOutput));
  }
  std::unique_ptr<Channel> ch = NewChannel(Direction::kOutput, normal.Joined());
  ch->dir = found.dir.Release();
  ch->target = found.name;
  // A name already taken, by a stale file or by something planted, is
  // passed over for another; none is ever opened through a link.
  for (int attempt = 0;; ++attempt) {
    ch->temp = TempName(ch->target);
    ch->temp_slot = EnterTemp(ch->dir, ch->temp);
    int fd = os::OpenAt(ch->dir, ch->temp.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ch->fd = fd;
      break;
    }
    LeaveTemp(ch->temp_slot);
    ch->temp.clear();
    if (fd == -EEXIST && attempt < 100) continue;
    Discard(*ch);
    Fail(FailureForErrno(-fd, FileAction::kOpenOutput));
  }
  if (found.exists) {
    int rc = os::Fchmod(ch->fd, info.st_mode & 07777);
    if (rc < 0) {
      Discard(*ch);
      Fail(FailureForErrno(-rc, FileAction::kOpenOutput));
    }
    // Keeping the owner is a courtesy only root can offer; never a failure.
    if (::geteuid() == 0 && ::fchown(ch->fd, info.st_uid, info.st_gid) != 0) {
    }
  }
  channels[channel] = ch.release();
}

bool AtEnd(int channel) {
  Channel& ch = OpenChannel(channel);
  if (ch.direction == Direction::kOutput) Fail(kBadFileMode);
  if (ch.more_data && ch.position < ch.count &&
      ch.block[ch.position] != kEndOfData) {
    return false;  // a byte is waiting in the block
  }
  if (NextByte(ch) == kEnd) return true;
  PutBack(ch);
  return false;
}

Text ReadWholeLine(int channel) { return CollectText(channel, Reader::kLine); }

Text ReadStringItem(int channel) {
  if (Channel* ch = FastItemChannel(channel)) {
    const unsigned char* first;
    std::size_t size;
    if (FastTextItem(*ch, &first, &size)) {
      return ItemText(first, size, ch->block + kBlockSize);
    }
  }
  return GeneralStringItem(channel);
}

std::int16_t ReadIntegerItem(int channel) {
  if (Channel* ch = FastItemChannel(channel)) {
    std::int16_t value;
    if (FastIntegerItem(*ch, &value)) return value;
  }
  return GeneralIntegerItem(channel);
}

Text ReadRemainingBytes(int channel) {
  Channel& ch = OpenChannel(channel);
  if (ch.direction == Direction::kOutput) Fail(kBadFileMode);
  Text bytes;
  if (ch.position < ch.count) {
    bytes.assign(reinterpret_cast<const char*>(ch.block + ch.position),
                 ch.count - ch.position);
  }
  ch.position = ch.count;
  ch.more_data = false;
  for (;;) {
    ssize_t n = os::Read(ch.fd, ch.block, kBlockSize);
    if (n < 0) Fail(FailureForErrno(static_cast<int>(-n), FileAction::kRead));
    if (n == 0) break;
    bytes.append(reinterpret_cast<const char*>(ch.block),
                 static_cast<std::size_t>(n));
  }
  ch.count = 0;
  ch.position = 0;
  return bytes;
}

void EndRecord(int channel) { OpenChannel(channel); }

void WriteTextItem(int channel, std::string_view text) {
  Append(channel, text);
}

void WriteIntegerLine(int channel, std::int16_t value) {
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
  Append(channel, std::string_view(line, static_cast<std::size_t>(length)));
}

void CloseAll() {
  for (int i = 1; i <= kMaxChannel; ++i) {
    if (channels[i] == nullptr) continue;
    std::unique_ptr<Channel> ch = Detach(i);
    if (ch->direction == Direction::kInput) {
      os::Close(ch->fd);
    } else {
      Commit(*ch);
    }
  }
}

void AbandonAll() {
  for (int i = 1; i <= kMaxChannel; ++i) {
    if (channels[i] == nullptr) continue;
    std::unique_ptr<Channel> ch = Detach(i);
    Discard(*ch);
  }
}

void AbandonAllFromSignal() {
  for (TempSlot& slot : temp_slots) {
    if (slot.used) ::unlinkat(slot.dir, slot.name, 0);
  }
}

void DeleteFile(std::string_view name) {
  NormalName normal = NormalizeName(name);
  std::string dir = FindHostDirectory(normal, FileAction::kDelete);
  const Text& wanted = normal.parts.back();
  struct Match {
    std::string entry;
    Text normal;
  };
  std::vector<Match> matches;
  int error = 0;
  DIR* handle = os::OpenDir(dir.c_str(), &error);
  if (handle == nullptr) Fail(FailureForErrno(error, FileAction::kDelete));
  std::string entry;
  while (os::ReadDir(handle, &entry, &error)) {
    std::optional<Text> part = DosNameOfEntry(entry);
    if (!part) continue;  // hidden names and names that are no DOS name
    if (normal.pattern ? !MatchesPattern(wanted, *part) : *part != wanted) {
      continue;
    }
    matches.push_back({entry, std::move(*part)});
  }
  os::CloseDir(handle);
  if (error != 0) Fail(FailureForErrno(error, FileAction::kDelete));
  int fd = os::Open(dir.c_str(), O_PATH | O_DIRECTORY);
  if (fd < 0) Fail(FailureForErrno(-fd, FileAction::kDelete));
  const Handle dir_handle(fd);
  // Each entry is judged and removed as itself: a symbolic link is a file
  // here, removed whatever it points to, and never followed.
  struct stat info;
  std::erase_if(matches, [&](const Match& match) {
    return os::LstatAt(dir_handle.get(), match.entry.c_str(), &info) < 0 ||
           !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
  });
  if (matches.empty()) Fail(kFileNotFound);
  for (const Match& match : matches) {
    NormalName matched = normal;
    matched.parts.back() = match.normal;
    const Text joined = matched.Joined();
    for (const Channel* ch : channels) {
      if (ch != nullptr && ch->name == joined) Fail(kFileAlreadyOpen);
    }
    int rc = os::LstatAt(dir_handle.get(), match.entry.c_str(), &info);
    if (rc < 0) Fail(FailureForErrno(-rc, FileAction::kDelete));
    if (S_ISREG(info.st_mode) && ReadOnly(info)) Fail(kPathFileAccessError);
    rc = os::UnlinkAt(dir_handle.get(), match.entry.c_str());
    if (rc < 0) Fail(FailureForErrno(-rc, FileAction::kDelete));
  }
}

}  // namespace jumb
