#include "runctl/startup.h"

#include <cstddef>

#include "console/console.h"
#include "runctl/error_trap.h"
#include "runctl/game_config.h"
#include "shared/failure.h"

namespace jumb {
namespace {

constexpr std::size_t kMaxCommandLine = 126;
constexpr std::string_view kNameMissing =
    "CONFIGURATION FILE NAME MISSING.....";
constexpr std::string_view kEventSwitch = "/E";

}  // namespace

Text CommandLineText(int argc, const char* const* argv) {
  Text joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  std::size_t first = joined.find_first_not_of(' ');
  if (first == Text::npos) return Text();
  Text text = UpperCase(std::string_view(joined).substr(first));
  if (text.size() > kMaxCommandLine) text.resize(kMaxCommandLine);
  return text;
}

RunSettings StartUp(Console& console, RunFiles& files, int argc,
                    const char* const* argv) {
  SectionScope section(kSectionStartUp);
  RunSettings settings;
  console.ClearScreen();

  const Text text = CommandLineText(argc, argv);
  if (Find(text, ".") == 0) {
    console.WriteLine(kNameMissing);
    EndRun(files);
  }

  // The switch is looked for anywhere; everything from it on is dropped. A
  // blank before it stays at the end of the name, where the file layer
  // ignores it.
  Text name = text;
  if (int position = Find(text, kEventSwitch); position != 0) {
    settings.mode = RunMode::kEvent;
    name = text.substr(0, static_cast<std::size_t>(position - 1));
  }

  settings.config = LoadGameConfig(files.channels, name);
  settings.set_size = settings.config.SetSize();
  return settings;
}

}  // namespace jumb
