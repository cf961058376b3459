#include "shared/failure.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace jumb {
namespace {

// The program's current section (see CurrentSection in the header).
std::uint16_t current_section = kSectionStartUp;

// The modules that raise failures: the code area each shows as the first
// group of a location, and the number of the operation it performs (the
// concern the module serves), the high byte of the second group. A module
// that starts raising failures gets one line here: its file name, an area
// no other concern has (0x1001 to 0x1FFF) and the next operation number; a
// module split off from another keeps that one's area and operation. The
// numbers already given never change, whatever moves inside the modules.
struct RaisingModule {
  std::string_view file;
  std::uint16_t area;
  std::uint8_t operation;
};

constexpr RaisingModule kRaisingModules[] = {
    // file                area    operation
    {"main.cpp", 0x1F93, 0x01},           // the run as a whole (memory)
    {"channel_table.cpp", 0x1F3A, 0x02},  // record channels: open, read,
                                          // write, close, delete; the
                                          // modules below serve the same
                                          // concern and show its location
    {"record_reader.cpp", 0x1F3A, 0x02},
    {"record_writer.cpp", 0x1F3A, 0x02},
    {"file_replacement.cpp", 0x1F3A, 0x02},
    {"file_deletion.cpp", 0x1F3A, 0x02},
    {"file_names.cpp", 0x1E17, 0x03},     // names and directory lookup
    {"numeric_value.cpp", 0x12E6, 0x04},  // the number rules
    {"word_database.cpp", 0x1BEC, 0x05},  // the word table
    {"set_rotation.cpp", 0x18CC, 0x06},   // the change of set
    {"text_screen.cpp", 0x1829, 0x07},    // cursor and colours
    {"key_input.cpp", 0x1103, 0x08},      // line input (its end of input)
    {"os_files.cpp", 0x11D1, 0x09},       // host file calls
    {"file_access.cpp", 0x1D4B, 0x0A},    // finding and opening a file
                                          // through handles
    {"game_lock.cpp", 0x1A5C, 0x0B},      // the game's lock
};

constexpr FailureLocation kUnlistedModule = {0x1000, 0x0000};

std::string_view LastPart(std::string_view path) {
  if (auto slash = path.find_last_of('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  return path;
}

const RaisingModule* FindModule(std::string_view raising_file) {
  const std::string_view file = LastPart(raising_file);
  for (const RaisingModule& module : kRaisingModules) {
    if (module.file == file) return &module;
  }
  return nullptr;
}

std::uint8_t SectionPlace(std::uint16_t section) {
  for (std::size_t i = 0; i < std::size(kSections); ++i) {
    if (kSections[i] == section) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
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

FailureLocation LocationOf(std::string_view raising_file,
                           std::uint16_t section) {
  const RaisingModule* module = FindModule(raising_file);
  FailureLocation location = kUnlistedModule;
  if (module != nullptr) {
    location.area = module->area;
    location.offset = static_cast<std::uint16_t>(module->operation << 8);
  }
  location.offset |= SectionPlace(section);
  return location;
}

bool IsRaisingModule(std::string_view raising_file) {
  return FindModule(raising_file) != nullptr;
}

void Fail(int number, const char* raising_file) {
  Failure failure;
  failure.number = static_cast<std::uint8_t>(number);
  failure.section = current_section;
  const FailureLocation location = LocationOf(raising_file, current_section);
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
