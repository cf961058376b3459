#include "shared/failure.h"

#include <cstdint>

namespace jumb {
namespace {

std::uint16_t current_section = kSectionStartUp;

// FNV-1a over the text, folded to 16 bits.
std::uint16_t Hash16(std::string_view text, std::uint32_t seed) {
  std::uint32_t h = 2166136261u ^ seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<std::uint16_t>((h >> 16) ^ (h & 0xFFFF));
}

}  // namespace

std::string_view MessageText(int number) {
  switch (number) {
    case 5:
      return "Illegal function call";
    case 6:
      return "Overflow";
    case 7:
      return "Out of memory";
    case 9:
      return "Subscript out of range";
    case 13:
      return "Type mismatch";
    case 14:
      return "Out of string space";
    case 25:
      return "Device fault";
    case 52:
      return "Bad file name or number";
    case 53:
      return "File not found";
    case 54:
      return "Bad file mode";
    case 55:
      return "File already open";
    case 57:
      return "Device I/O error";
    case 61:
      return "Disk full";
    case 62:
      return "Input past end of file";
    case 64:
      return "Bad file name";
    case 67:
      return "Too many files";
    case 68:
      return "Device unavailable";
    case 70:
      return "Permission denied";
    case 71:
      return "Disk not ready";
    case 72:
      return "Disk-media error";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    default:
      return "Unprintable error";
  }
}

void Fail(int number, const char* file_name, int line) {
  Failure failure;
  failure.number = static_cast<std::uint8_t>(number);
  failure.section = current_section;
  // The offset names the failing operation: the raising call site (file and
  // line) within the section of the program it serves, so that, say, the
  // configuration and the database failing to open show different numbers,
  // and the same failing operation shows the same number in every run.
  std::string_view file = file_name;
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  failure.location_offset =
      Hash16(file, static_cast<std::uint32_t>(line) ^
                       (static_cast<std::uint32_t>(current_section) << 16));
  failure.location_area = 0x1000 | (Hash16(file, 0) & 0x0FFF);
  throw failure;
}

void SetSection(std::uint16_t section) { current_section = section; }
std::uint16_t CurrentSection() { return current_section; }

}  // namespace jumb
