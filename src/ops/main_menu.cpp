/*
 * Repaints the screen, reads one line and hands control to the add-words dialogue or the set
 * rotation, over and over. Both load the shared word table afresh from disk. When either returns,
 * the menu is drawn again; leaving is by exception, as EndRun throws RunEnd.
 */
#include "ops/main_menu.h"

#include "console/console.h"
#include "ops/add_words.h"
#include "ops/set_rotation.h"
#include "runctl/error_trap.h"
#include "runctl/key_input.h"
#include "runctl/startup.h"
#include "shared/failure.h"
#include "shared/text.h"

namespace jumb {
namespace {

// PC text colours used by the menu.
constexpr int kWhite = 15;
constexpr int kYellow = 14;
constexpr int kLightMagenta = 13;
constexpr int kBlue = 1;
constexpr int kBlack = 0;

void DrawMenu(Console& console) {
  console.ClearScreen();
  console.Locate(1, 1);
  console.SetColours(kWhite, kBlue);
  console.WriteLine(" WORD JUMBLIX MAINTENANCE ");
  console.Locate(2, 1);
  Text versions = "     ";
  versions += kVersionText;
  versions += "   ";
  versions += kDateText;
  console.WriteText(versions);
  console.WriteLine("      ");
  console.Locate(5, 1);
  console.SetColours(kYellow, kBlack);
  console.WriteLine("(A)dd Words to Database");
  console.WriteLine("(C)hange Current Set of Words");
  console.WriteLine("e(X)it");
  console.Locate(9, 1);
  console.SetColours(kLightMagenta, kBlack);
  console.WriteText("Your Choice: ");
  // Set before the reply is read, so that magenta does not carry on past the prompt.
  console.SetColours(kWhite, kBlack);
}

}  // namespace

void RunMainMenu(Console& console, ErrorTrap& trap, RunFiles& files,
                 WordTable& table, PositionSource& draws,
                 std::int16_t set_size) {
  for (;;) {
    SectionScope section(kSectionMenu);
    DrawMenu(console);
    // The whole line must match: "a" counts as A, but "AB" or an empty line fits no branch and
    // just redraws the menu.
    const Text choice = UpperCase(ReadLineOrEnd(console, ""));
    if (choice == "A") {
      RunAddWords(console, files, table, draws);
    } else if (choice == "C") {
      // Armed for the rest of the run: from here on every failure goes to
      // the failure handler.
      trap.Arm();
      // Comes back only after a finished rotation; too few words end the run instead.
      RunSetRotation(console, trap, files, table, set_size);
    } else if (choice == "X") {
      EndRun(files);
    }
  }
}

}  // namespace jumb
