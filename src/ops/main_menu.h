// The operator's main menu.
#ifndef JUMB_OPS_MAIN_MENU_H_
#define JUMB_OPS_MAIN_MENU_H_

namespace jumb {

// Draws the menu, reads a choice and dispatches, until X ends the run.
// Never returns normally.
[[noreturn]] void RunMainMenu();

}  // namespace jumb

#endif  // JUMB_OPS_MAIN_MENU_H_
