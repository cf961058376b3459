// The kind of terminal, told from its name and from GNU screen or tmux
// announcing themselves: the one place the terminal is classified by name.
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
  // Inside tmux the outer TERM may have been passed through: tmux's word
  // counts over TERM's. tmux erases in the current background colour
  // (EL, ED and scrolled-in lines take it), though its terminfo entry does
  // not say so.
  if (in_tmux || StartsWithAny(term, {"tmux"})) {
    family.erases_in_background = true;
    return family;
  }
  // xterm, VTE terminals, rxvt, st and the Linux console erase in the
  // current background colour; GNU screen (above) does not unless its bce
  // option is on, and a dumb or nameless terminal is not trusted to.
  family.erases_in_background = !term.empty() && !StartsWithAny(term, {"dumb"});
  if (StartsWithAny(term, {"rxvt"})) {
    // rxvt-unicode's shape is never changed: its edit position is drawn.
    family.cursor_shapes = false;
    family.shape_restore = "";
    family.drawn_cursor = true;
    return family;
  }
  if (StartsWithAny(term, {"st-", "stterm"}) || term == "st") {
    family.shape_restore = kSteadyBlock;
    family.keypad_transmit = true;
    family.keypad_arrows = true;
    return family;
  }
  if (StartsWithAny(term, {"xterm-kitty", "kitty"})) {
    family.unset_shape_answer = '1';
    return family;
  }
  if (StartsWithAny(term, {"xterm", "vte", "gnome", "konsole", "alacritty",
                           "foot", "kitty", "wezterm", "putty"})) {
    family.vt100_shape_restore = kSteadyBlock;
    return family;
  }
  // The Linux console and terminals not named here (mlterm, Eterm...): no
  // shapes unless the terminal reports one when asked (the Linux console
  // would take CSI Ps q for its keyboard lights, and reports level 6, so it
  // is never asked its shape).
  family.cursor_shapes = false;
  family.shape_restore = "";
  const bool eterm = StartsWithAny(term, {"Eterm"});
  family.keypad_editing = eterm;
  family.shows_bytes = eterm;
  // Stock mlterm (black on white) draws its underline cursor in the
  // default foreground colour, unseen on this program's black screens.
  family.drawn_cursor = StartsWithAny(term, {"mlterm"});
  return family;
}

}  // namespace jumb
