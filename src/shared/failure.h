// The one failure value of the program and the one way to raise it.
//
// Every operation that can fail calls Fail() in place of completing. Fail()
// never returns: it throws the Failure, which travels up to the error trap
// (runctl/error_trap.h), the single place that decides what follows. No
// operation returns an error code.
#ifndef JUMB_SHARED_FAILURE_H_
#define JUMB_SHARED_FAILURE_H_

#include <cstdint>
#include <string_view>

namespace jumb {

// Failure numbers raised by the program.
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kDeviceFault = 25;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

// Which operation failed, as far as the failure handler tells them apart.
enum class FailedOperation {
  kOtherOperation,
  kScoreFileOpen,
  kScoreFileDelete,
  kUserFileDelete,
};

struct Failure {
  std::uint8_t number = 0;
  FailedOperation operation = FailedOperation::kOtherOperation;
  // Section of the program the failing step belongs to (shown after "line ").
  std::uint16_t section = 0;
  // Where it happened (see LocationOf below).
  std::uint16_t location_area = 0;
  std::uint16_t location_offset = 0;
};

// The fixed message text of a failure number; "Unprintable error" for a
// number without one.
std::string_view MessageText(int number);

// The code areas of the program: each module raises its failures in the
// area of the concern it serves (a constant kFailArea in its source file),
// and the area, not the file, gives the failure its location. The modules
// of one concern share its area: the record channels are served by the
// channel table, the record reader and writer, the file replacement and
// the deletion. The values are the areas' operation numbers (see
// LocationOf) and never change; a new concern takes the next value.
enum class FailArea : std::uint8_t {
  kRun = 1,         // the run as a whole (memory)
  kRecordChannels,  // open, read, write, close and delete records
  kFileNames,       // names and directory lookup
  kNumberRules,     // the number rules
  kWordTable,       // the word table
  kSetRotation,     // the change of set
  kScreen,          // cursor and colours
  kLineInput,       // line input (its end of input)
  kHostFiles,       // host file calls
  kFileAccess,      // finding and opening a file through handles
  kGameLock,        // the game's lock
};

// Raises failure `number` in `area` and the current section. Never
// returns.
[[noreturn]] void Fail(FailArea area, int number);

// The current section: the section of the step the program is in, which
// Fail() stamps on every failure. It is the one piece of program-wide
// mutable state that no signal handler needs: failures are raised deep in
// the file layer, the number rules, the screen and line input, none of
// which knows (or should be handed) which step of the run it serves. It is
// kSectionStartUp until a step enters another, and it changes only through
// SectionScope, so that every step gives back its caller's section however
// it ends (a return, a Failure or a RunEnd passing through).
std::uint16_t CurrentSection();

// Enters `section` for the lifetime of the object and restores the
// section that was current before it on destruction. Enter() moves on to
// the section of the scope's next step; the restore is the same.
class SectionScope {
 public:
  explicit SectionScope(std::uint16_t section);
  ~SectionScope();
  SectionScope(const SectionScope&) = delete;
  SectionScope& operator=(const SectionScope&) = delete;

  void Enter(std::uint16_t section);

 private:
  std::uint16_t restored_;
};

// Section numbers of the program's steps.
inline constexpr std::uint16_t kSectionStartUp = 0;
inline constexpr std::uint16_t kSectionMenu = 125;
inline constexpr std::uint16_t kSectionAddOpen = 50;
inline constexpr std::uint16_t kSectionAddLoad = 55;
inline constexpr std::uint16_t kSectionAddEntry = 100;
inline constexpr std::uint16_t kSectionAddScramble = 210;
inline constexpr std::uint16_t kSectionAddConfirm = 767;
inline constexpr std::uint16_t kSectionAddSave = 300;
inline constexpr std::uint16_t kSectionEventRotate = 454;
inline constexpr std::uint16_t kSectionRotateDelete = 333;
inline constexpr std::uint16_t kSectionHandler = 5000;

// Every section, in a fixed order: a section's place in this list is part of
// the failure locations, so a new section is added at the end.
inline constexpr std::uint16_t kSections[] = {
    kSectionStartUp,      kSectionMenu,     kSectionAddOpen,
    kSectionAddLoad,      kSectionAddEntry, kSectionAddScramble,
    kSectionAddConfirm,   kSectionAddSave,  kSectionEventRotate,
    kSectionRotateDelete, kSectionHandler,
};

// Where a failure happened, as the untrapped report shows it ("at address
// AAAA:OOOO"). Both groups come from the area table in failure.cpp and so
// stay the same across builds and edits:
//   area: the code address of the failure's area;
//   offset: the area's operation number (its FailArea value) in the high
//     byte and the section's place in kSections (counted from 1; 0 for a
//     section not listed) in the low byte, so each area has a fixed number
//     in each section.
struct FailureLocation {
  std::uint16_t area = 0;
  std::uint16_t offset = 0;
  bool operator==(const FailureLocation&) const = default;
};

// The location of a failure raised in `area` in `section`.
FailureLocation LocationOf(FailArea area, std::uint16_t section);

}  // namespace jumb

#endif  // JUMB_SHARED_FAILURE_H_
