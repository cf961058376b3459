// The line editor of line input, without a terminal: the entry's bytes, the
// edit position and the insert mode, and what one key does to them. It does
// no I/O; the keyboard echoes each change on the screen (console/line_echo.h)
// and turns the editor's bells and key-label toggles into console output.
#ifndef JUMB_CONSOLE_LINE_EDITOR_H_
#define JUMB_CONSOLE_LINE_EDITOR_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "console/key_decoder.h"

namespace jumb {

struct LineEditState {
  // At most kMaxLength bytes, each a code page 437 character.
  static constexpr std::size_t kMaxLength = 255;
  std::string buffer;
  std::size_t position = 0;  // 0 .. buffer.size()
  bool insert = false;       // off: typed characters overwrite
  bool operator==(const LineEditState&) const = default;
};

// What one key changed. When `redraw` is set, the entry changed from
// `from` on and was `old_length` bytes long before the key.
struct LineEditChange {
  enum class End {
    kNone,    // the entry goes on
    kAccept,  // Enter: the entry is done
    kBreak,   // Ctrl-C: the run is to break
  };
  End end = End::kNone;
  bool redraw = false;
  std::size_t from = 0;
  std::size_t old_length = 0;
  bool bell = false;               // the key was refused or means nothing
  bool toggle_key_labels = false;  // Ctrl-T: the key-label row
  bool operator==(const LineEditChange&) const = default;
};

// Keys that are entered as characters: printable bytes and the control
// bytes without an editing meaning. Line input enters such keys typed
// ahead together as one group (EnterCharacters).
bool IsCharacterKey(const Key& key);

// Enters `group` at the edit position (inserting or overwriting); the whole
// group is refused with one bell when the entry would grow past
// kMaxLength.
LineEditChange EnterCharacters(LineEditState& state, std::string_view group);

// Applies one key: a character key as a group of one, an editing key as
// its meaning, any other key (a bell key, Up, PgDn ...) with a bell. The
// function keys change nothing.
LineEditChange ApplyKey(LineEditState& state, const Key& key);

}  // namespace jumb

#endif  // JUMB_CONSOLE_LINE_EDITOR_H_
