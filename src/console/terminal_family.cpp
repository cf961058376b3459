// The kind of terminal, told from its name and from GNU screen or tmux
// announcing themselves.
#include <initializer_list>
#include <string_view>

#include "console/terminal_io.h"

namespace jumb {
namespace {

bool StartsWithAny(std::string_view name,
                   std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace

TerminalFamily FamilyOfTerminal(std::string_view term, bool in_screen,
                                bool in_tmux) {
  static constexpr std::string_view kSteadyBlock = "\x1b[2 q";
  TerminalFamily family;
  if (in_screen || StartsWithAny(term, {"screen"})) {
    family.shape_restore = kSteadyBlock;
    return family;
  }
  family.may_ask = true;
  if (in_tmux || StartsWithAny(term, {"tmux"})) return family;
  if (StartsWithAny(term, {"rxvt"})) {
    family.shape_restore = kSteadyBlock;
    family.drawn_cursor = true;
    return family;
  }
  if (StartsWithAny(term, {"st-", "stterm"}) || term == "st") {
    family.shape_restore = kSteadyBlock;
    family.keypad_transmit = true;
    family.keypad_arrows = true;
    return family;
  }
  if (StartsWithAny(term, {"xterm", "vte", "gnome", "konsole", "alacritty",
                           "foot", "kitty", "wezterm", "putty"})) {
    return family;
  }
  // The Linux console and unknown terminals: no shapes (the Linux console
  // would take CSI Ps q for its keyboard lights), no questions.
  family.cursor_shapes = false;
  family.may_ask = false;
  return family;
}

}  // namespace jumb
