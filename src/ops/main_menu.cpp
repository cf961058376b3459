#include "ops/main_menu.h"

#include "console/console.h"
#include "ops/add_words.h"
#include "ops/set_rotation.h"
#include "runctl/error_trap.h"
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

void DrawMenu() {
  ClearScreen();
  Locate(1, 1);
  SetColours(kWhite, kBlue);
  WriteLine(" WORD JUMBLIX MAINTENANCE ");
  Locate(2, 1);
  Text versions = "     ";
  versions += kVersionText;
  versions += "   ";
  versions += kDateText;
  WriteText(versions);
  WriteLine("      ");
  Locate(5, 1);
  SetColours(kYellow, kBlack);
  WriteLine("(A)dd Words to Database");
  WriteLine("(C)hange Current Set of Words");
  WriteLine("e(X)it");
  Locate(9, 1);
  SetColours(kLightMagenta, kBlack);
  WriteText("Your Choice: ");
  SetColours(kWhite, kBlack);
}

}  // namespace

void RunMainMenu(ErrorTrap& trap, RunFiles& files, WordTable& table,
                 PositionSource& draws, std::int16_t set_size) {
  for (;;) {
    SectionScope section(kSectionMenu);
    DrawMenu();
    const Text choice = UpperCase(ReadLine(""));
    if (choice == "A") {
      RunAddWords(files, table, draws);
    } else if (choice == "C") {
      // Armed for the rest of the run: from here on every failure goes to
      // the failure handler.
      trap.Arm();
      RunSetRotation(trap, files, table, set_size, AfterRotation::kReturn);
    } else if (choice == "X") {
      EndRun(files);
    }
  }
}

}  // namespace jumb
