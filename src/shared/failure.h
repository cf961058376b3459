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
  // Where it happened: the code area, and the failing operation's own
  // number, which is the same in every run.
  std::uint16_t location_area = 0;
  std::uint16_t location_offset = 0;
};

// The fixed message text of a failure number; "Unprintable error" for a
// number without one.
std::string_view MessageText(int number);

// Raises failure `number` in the current section. Never returns. The call
// site (filled in by the compiler) becomes the location's second group.
[[noreturn]] void Fail(int number, const char* file = __builtin_FILE(),
                       int line = __builtin_LINE());

// The section the program is in; steps set it as they begin, and Fail()
// stamps it on every failure.
void SetSection(std::uint16_t section);
std::uint16_t CurrentSection();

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

}  // namespace jumb

#endif  // JUMB_SHARED_FAILURE_H_
