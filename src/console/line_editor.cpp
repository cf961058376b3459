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

LineEditChange DeleteToEnd(LineEditState& s) {
  s.insert = false;
  return Erase(s, s.position, s.buffer.size() - s.position);
}

LineEditChange ApplyOrdinary(LineEditState& s, std::uint8_t code) {
  LineEditChange change;
  switch (code) {
    case 13:  // Enter
      s.insert = false;
      change.end = End::kAccept;
      return change;
    case 3:  // Ctrl-C
      change.end = End::kBreak;
      return change;
    case 8:  // Backspace; at position 0 it removes the byte under the cursor
      if (s.position > 0) {
        --s.position;
        return Erase(s, s.position, 1);
      }
      return Erase(s, 0, s.buffer.empty() ? 0 : 1);
    case 9:  // Tab: blanks to the next multiple of 8
      return EnterCharacters(s, std::string(8 - s.position % 8, ' '));
    case 10:  // Ctrl-Enter
      s.insert = false;
      return change;
    case 29:  // Ctrl-]
      MoveTo(s, s.position > 0 ? s.position - 1 : 0);
      return change;
    case 28:  // Ctrl-Backslash
      return MoveRight(s);
    case 11:  // Ctrl-K
      MoveTo(s, 0);
      return change;
    case 14:  // Ctrl-N
      MoveTo(s, s.buffer.size());
      return change;
    case 6:  // Ctrl-F
      MoveTo(s, WordRight(s));
      return change;
    case 2:  // Ctrl-B
      MoveTo(s, WordLeft(s));
      return change;
    case 5:  // Ctrl-E
      return DeleteToEnd(s);
    case 27:  // Esc
    case 21:  // Ctrl-U
      MoveTo(s, 0);
      return Erase(s, 0, s.buffer.size());
    case 18:  // Ctrl-R
      s.insert = !s.insert;
      return change;
    case 20:  // Ctrl-T
      change.toggle_key_labels = true;
      return change;
    default:  // Ctrl-G, Ctrl-L, Ctrl-^, Ctrl-_, NUL
      return Bell();
  }
}

LineEditChange ApplyExtended(LineEditState& s, std::uint8_t code) {
  switch (code) {
    case scan::kDelete:
      return Erase(s, s.position, s.position < s.buffer.size() ? 1 : 0);
    case scan::kLeft:
      MoveTo(s, s.position > 0 ? s.position - 1 : 0);
      return {};
    case scan::kRight:
      return MoveRight(s);
    case scan::kHome:
      MoveTo(s, 0);
      return {};
    case scan::kEnd:
      MoveTo(s, s.buffer.size());
      return {};
    case scan::kCtrlRight:
      MoveTo(s, WordRight(s));
      return {};
    case scan::kCtrlLeft:
      MoveTo(s, WordLeft(s));
      return {};
    case scan::kCtrlEnd:
      return DeleteToEnd(s);
    case scan::kInsert:
      s.insert = !s.insert;
      return {};
    default:
      if ((code >= scan::kF1 && code <= scan::kF10) || code == scan::kF11 ||
          code == scan::kF12)
        return {};  // the function keys carry no texts here
      return Bell();
  }
}

}  // namespace

bool IsCharacterKey(const Key& key) {
  if (key.kind != Key::Kind::kOrdinary) return false;
  if (key.code >= 32) return true;
  switch (key.code) {
    case 1:   // Ctrl-A
    case 4:   // Ctrl-D
    case 15:  // Ctrl-O
    case 16:  // Ctrl-P
    case 17:  // Ctrl-Q
    case 19:  // Ctrl-S
    case 22:  // Ctrl-V
    case 23:  // Ctrl-W
    case 24:  // Ctrl-X
    case 25:  // Ctrl-Y
    case 26:  // Ctrl-Z
      return true;
    default:
      return false;
  }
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

LineEditChange ApplyKey(LineEditState& state, const Key& key) {
  if (IsCharacterKey(key))
    return EnterCharacters(state, std::string(1, static_cast<char>(key.code)));
  if (key.kind == Key::Kind::kOrdinary) return ApplyOrdinary(state, key.code);
  if (key.kind == Key::Kind::kExtended) return ApplyExtended(state, key.code);
  return Bell();
}

}  // namespace jumb
