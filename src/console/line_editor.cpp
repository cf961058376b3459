#include "console/line_editor.h"

#include <algorithm>
#include <cstdint>

namespace jumb {
namespace {

using End = LineEditChange::End;

bool IsWordByte(std::uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z');
}

LineEditChange Bell() {
  LineEditChange change;
  change.bell = true;
  return change;
}

// Removes `count` bytes from `from`; nothing changes (and nothing is drawn)
// when there is nothing to remove.
LineEditChange Erase(LineEditState& s, std::size_t from, std::size_t count) {
  LineEditChange change;
  if (count == 0) return change;
  change.redraw = true;
  change.from = from;
  change.old_length = s.buffer.size();
  s.buffer.erase(from, count);
  return change;
}

// Every move ends insert mode.
void MoveTo(LineEditState& s, std::size_t position) {
  s.insert = false;
  s.position = position;
}

std::size_t WordRight(const LineEditState& s) {
  std::size_t p = s.position;
  while (p < s.buffer.size() && IsWordByte(s.buffer[p])) ++p;
  while (p < s.buffer.size() && !IsWordByte(s.buffer[p])) ++p;
  return p;
}

std::size_t WordLeft(const LineEditState& s) {
  std::size_t p = s.position;
  while (p > 0 && !IsWordByte(s.buffer[p - 1])) --p;
  while (p > 0 && IsWordByte(s.buffer[p - 1])) --p;
  return p;
}

// Right at the end of the entry enters a blank.
LineEditChange MoveRight(LineEditState& s) {
  s.insert = false;
  if (s.position < s.buffer.size()) {
    ++s.position;
    return {};
  }
  return EnterCharacters(s, " ");
}

// What a key does in the entry.
enum class Action {
  kCharacter,  // entered as a character
  kAccept,     // Enter
  kBreak,      // Ctrl-C
  kBackspace,
  kTab,        // blanks to the next multiple of 8
  kEndInsert,  // Ctrl-Enter: insert mode off, nothing else
  kLeft,
  kRight,  // at the end of the entry: a blank entered
  kHome,
  kEnd,
  kWordLeft,
  kWordRight,
  kDelete,  // the byte under the cursor
  kDeleteToEnd,
  kClear,  // the whole entry
  kToggleInsert,
  kToggleKeyLabels,  // Ctrl-T
  kNothing,          // the function keys: they carry no texts here
  kBell,             // refused
};

struct Binding {
  Key key;
  Action action;
};

constexpr Key Ctrl(char letter) {
  return Key::Ordinary(static_cast<std::uint8_t>(letter - '@'));
}
constexpr Key Scan(std::uint8_t code) { return Key::Extended(code); }

// Every key with a meaning of its own. Any other ordinary key is a
// character; any other extended key, and a key without a PC code, rings.
constexpr Binding kBindings[] = {
    {Ctrl('M'), Action::kAccept},
    {Ctrl('C'), Action::kBreak},
    {Ctrl('H'), Action::kBackspace},
    {Ctrl('I'), Action::kTab},
    {Ctrl('J'), Action::kEndInsert},
    {Ctrl(']'), Action::kLeft},
    {Scan(scan::kLeft), Action::kLeft},
    {Ctrl('\\'), Action::kRight},
    {Scan(scan::kRight), Action::kRight},
    {Ctrl('K'), Action::kHome},
    {Scan(scan::kHome), Action::kHome},
    {Ctrl('N'), Action::kEnd},
    {Scan(scan::kEnd), Action::kEnd},
    {Ctrl('B'), Action::kWordLeft},
    {Scan(scan::kCtrlLeft), Action::kWordLeft},
    {Ctrl('F'), Action::kWordRight},
    {Scan(scan::kCtrlRight), Action::kWordRight},
    {Scan(scan::kDelete), Action::kDelete},
    {Ctrl('E'), Action::kDeleteToEnd},
    {Scan(scan::kCtrlEnd), Action::kDeleteToEnd},
    {Ctrl('['), Action::kClear},  // Esc
    {Ctrl('U'), Action::kClear},
    {Ctrl('R'), Action::kToggleInsert},
    {Scan(scan::kInsert), Action::kToggleInsert},
    {Ctrl('T'), Action::kToggleKeyLabels},
    {Ctrl('@'), Action::kBell},  // NUL
    {Ctrl('G'), Action::kBell},
    {Ctrl('L'), Action::kBell},
    {Ctrl('^'), Action::kBell},
    {Ctrl('_'), Action::kBell},
    {Scan(scan::kF1), Action::kNothing},
    {Scan(scan::kF1 + 1), Action::kNothing},
    {Scan(scan::kF1 + 2), Action::kNothing},
    {Scan(scan::kF1 + 3), Action::kNothing},
    {Scan(scan::kF1 + 4), Action::kNothing},
    {Scan(scan::kF1 + 5), Action::kNothing},
    {Scan(scan::kF1 + 6), Action::kNothing},
    {Scan(scan::kF1 + 7), Action::kNothing},
    {Scan(scan::kF1 + 8), Action::kNothing},
    {Scan(scan::kF10), Action::kNothing},
    {Scan(scan::kF11), Action::kNothing},
    {Scan(scan::kF12), Action::kNothing},
};

// The table binds control bytes and scan codes only: every other ordinary
// key is a character without a look at it (the one step of each key typed).
constexpr bool BindsOnlyControlBytes() {
  for (const Binding& binding : kBindings) {
    if (binding.key.kind == Key::Kind::kOrdinary && binding.key.code >= 0x20)
      return false;
  }
  return true;
}
static_assert(BindsOnlyControlBytes());

Action ActionOf(const Key& key) {
  if (key.kind == Key::Kind::kOrdinary && key.code >= 0x20)
    return Action::kCharacter;
  for (const Binding& binding : kBindings)
    if (binding.key == key) return binding.action;
  return key.kind == Key::Kind::kOrdinary ? Action::kCharacter : Action::kBell;
}

}  // namespace

bool IsCharacterKey(const Key& key) {
  return ActionOf(key) == Action::kCharacter;
}

LineEditChange EnterCharacters(LineEditState& s, std::string_view group) {
  const std::size_t old_length = s.buffer.size();
  const std::size_t new_length =
      s.insert ? old_length + group.size()
               : std::max(old_length, s.position + group.size());
  if (new_length > LineEditState::kMaxLength) return Bell();
  LineEditChange change;
  change.redraw = true;
  change.from = s.position;
  change.old_length = old_length;
  if (s.insert) {
    s.buffer.insert(s.position, group);
  } else {
    s.buffer.replace(s.position,
                     std::min(group.size(), old_length - s.position), group);
  }
  s.position += group.size();
  return change;
}

LineEditChange ApplyKey(LineEditState& s, const Key& key) {
  LineEditChange change;
  switch (ActionOf(key)) {
    case Action::kCharacter:
      return EnterCharacters(s, std::string(1, static_cast<char>(key.code)));
    case Action::kAccept:
      s.insert = false;
      change.end = End::kAccept;
      return change;
    case Action::kBreak:
      change.end = End::kBreak;
      return change;
    case Action::kBackspace:
      // At position 0 it removes the byte under the cursor.
      if (s.position > 0) {
        --s.position;
        return Erase(s, s.position, 1);
      }
      return Erase(s, 0, s.buffer.empty() ? 0 : 1);
    case Action::kTab:
      return EnterCharacters(s, std::string(8 - s.position % 8, ' '));
    case Action::kEndInsert:
      s.insert = false;
      return change;
    case Action::kLeft:
      MoveTo(s, s.position > 0 ? s.position - 1 : 0);
      return change;
    case Action::kRight:
      return MoveRight(s);
    case Action::kHome:
      MoveTo(s, 0);
      return change;
    case Action::kEnd:
      MoveTo(s, s.buffer.size());
      return change;
    case Action::kWordLeft:
      MoveTo(s, WordLeft(s));
      return change;
    case Action::kWordRight:
      MoveTo(s, WordRight(s));
      return change;
    case Action::kDelete:
      return Erase(s, s.position, s.position < s.buffer.size() ? 1 : 0);
    case Action::kDeleteToEnd:
      s.insert = false;
      return Erase(s, s.position, s.buffer.size() - s.position);
    case Action::kClear:
      MoveTo(s, 0);
      return Erase(s, 0, s.buffer.size());
    case Action::kToggleInsert:
      s.insert = !s.insert;
      return change;
    case Action::kToggleKeyLabels:
      change.toggle_key_labels = true;
      return change;
    case Action::kNothing:
      return change;
    case Action::kBell:
      break;
  }
  return Bell();
}

}  // namespace jumb
