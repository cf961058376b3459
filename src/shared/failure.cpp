#include "shared/failure.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace jumb {
namespace {

// The program's current section (see CurrentSection in the header).
std::uint16_t current_section = kSectionStartUp;

// The code address each area shows as the first group of a location, in
// the order of FailArea's values (from kRun). The addresses already given
// never change, whatever moves inside the modules; a new area gets one no
// other area has (0x1001 to 0x1FFF).
constexpr std::uint16_t kAreaAddresses[] = {
    0x1F93,  // kRun
    0x1F3A,  // kRecordChannels
    0x1E17,  // kFileNames
    0x12E6,  // kNumberRules
    0x1BEC,  // kWordTable
    0x18CC,  // kSetRotation
    0x1829,  // kScreen
    0x1103,  // kLineInput
    0x11D1,  // kHostFiles
    0x1D4B,  // kFileAccess
    0x1A5C,  // kGameLock
};
static_assert(std::size(kAreaAddresses) ==
                  static_cast<std::size_t>(FailArea::kGameLock),
              "every area has its address");

std::uint8_t SectionPlace(std::uint16_t section) {
  for (std::size_t i = 0; i < std::size(kSections); ++i) {
    if (kSections[i] == section) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
}

}  // namespace

std::string_view MessageText(int number) {
  switch (number) {
    case kIllegalFunctionCall:
      return "Illegal function call";
    case kOverflow:
      return "Overflow";
    case kOutOfMemory:
      return "Out of memory";
    case kSubscriptOutOfRange:
      return "Subscript out of range";
    case kTypeMismatch:
      return "Type mismatch";
    case kOutOfStringSpace:
      return "Out of string space";
    case kDeviceFault:
      return "Device fault";
    case kBadFileNameOrNumber:
      return "Bad file name or number";
    case kFileNotFound:
      return "File not found";
    case kBadFileMode:
      return "Bad file mode";
    case kFileAlreadyOpen:
      return "File already open";
    case kDeviceIoError:
      return "Device I/O error";
    case kDiskFull:
      return "Disk full";
    case kInputPastEnd:
      return "Input past end of file";
    case kBadFileName:
      return "Bad file name";
    case kTooManyFiles:
      return "Too many files";
    case kDeviceUnavailable:
      return "Device unavailable";
    case kPermissionDenied:
      return "Permission denied";
    case kDiskNotReady:
      return "Disk not ready";
    case kDiskMediaError:
      return "Disk-media error";
    case kPathFileAccessError:
      return "Path/File access error";
    case kPathNotFound:
      return "Path not found";
    default:
      return "Unprintable error";
  }
}

FailureLocation LocationOf(FailArea area, std::uint16_t section) {
  const auto operation = static_cast<std::uint8_t>(area);
  return {kAreaAddresses[operation - 1],
          static_cast<std::uint16_t>(operation << 8 | SectionPlace(section))};
}

void Fail(FailArea area, int number) {
  Failure failure;
  failure.number = static_cast<std::uint8_t>(number);
  failure.section = current_section;
  const FailureLocation location = LocationOf(area, current_section);
  failure.location_area = location.area;
  failure.location_offset = location.offset;
  throw failure;
}

std::uint16_t CurrentSection() { return current_section; }

SectionScope::SectionScope(std::uint16_t section) : restored_(current_section) {
  current_section = section;
}

SectionScope::~SectionScope() { current_section = restored_; }

void SectionScope::Enter(std::uint16_t section) { current_section = section; }

}  // namespace jumb
