// Turns the bytes a terminal sends for key presses into PC key codes.
//
// The decoder is pure: it holds only the bytes of a key that has not been
// completed yet. It understands what xterm, tmux and screen, VTE terminals,
// rxvt and the Linux console send, in normal and application cursor mode:
// CSI and SS3 sequences with or without modifier parameters, the Linux
// console's function keys, Alt+key sent as an Esc prefix, and UTF-8
// characters, which become their code page 437 byte.
//
// Answers of the terminal to the console's questions (device attributes,
// a setting asked with DECRQSS, the cursor position) arrive among the keys;
// they are taken out and kept for TakeReplies, whenever they come, and are
// never keys.
//
// A lone Esc cannot be told from the start of a sequence until some time has
// passed without more bytes; the caller watches pending() and calls
// Timeout() once that time has passed.
#ifndef JUMB_CONSOLE_KEY_DECODER_H_
#define JUMB_CONSOLE_KEY_DECODER_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jumb {

// One key press: an ordinary key (one byte), an extended key (a PC scan
// code), or a bell: a key or character the PC keyboard has no code for.
struct Key {
  enum class Kind : std::uint8_t { kOrdinary, kExtended, kBell };
  Kind kind = Kind::kOrdinary;
  std::uint8_t code = 0;

  static constexpr Key Ordinary(std::uint8_t byte) {
    return {Kind::kOrdinary, byte};
  }
  static constexpr Key Extended(std::uint8_t scan) {
    return {Kind::kExtended, scan};
  }
  static constexpr Key Bell() { return {Kind::kBell, 0}; }
  bool operator==(const Key&) const = default;
};

// PC scan codes of the extended keys.
namespace scan {
inline constexpr std::uint8_t kAltEsc = 1;
inline constexpr std::uint8_t kCtrlSpace = 3;
inline constexpr std::uint8_t kAltBackspace = 14;
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kAltQ = 16;  // Alt with the top row, Q to P
inline constexpr std::uint8_t kAltEnter = 28;
inline constexpr std::uint8_t kAltA = 30;  // Alt with the home row, A to L
inline constexpr std::uint8_t kAltZ = 44;  // Alt with the bottom row, Z to M
inline constexpr std::uint8_t kF1 = 59;    // F1 to F10: 59 to 68
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kShiftF1 = 84;  // to Shift-F10: 93
inline constexpr std::uint8_t kCtrlF1 = 94;   // to Ctrl-F10: 103
inline constexpr std::uint8_t kAltF1 = 104;   // to Alt-F10: 113
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlPageDown = 118;
inline constexpr std::uint8_t kCtrlHome = 119;
inline constexpr std::uint8_t kAlt1 = 120;  // Alt with the digits, 1 to 0
inline constexpr std::uint8_t kCtrlPageUp = 132;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kShiftF11 = 135;
inline constexpr std::uint8_t kShiftF12 = 136;
inline constexpr std::uint8_t kCtrlF11 = 137;
inline constexpr std::uint8_t kCtrlF12 = 138;
inline constexpr std::uint8_t kAltF11 = 139;
inline constexpr std::uint8_t kAltF12 = 140;
inline constexpr std::uint8_t kCtrlUp = 141;
inline constexpr std::uint8_t kCtrlDown = 145;
inline constexpr std::uint8_t kCtrlInsert = 146;
inline constexpr std::uint8_t kCtrlDelete = 147;
inline constexpr std::uint8_t kCtrlTab = 148;
inline constexpr std::uint8_t kAltHome = 151;
inline constexpr std::uint8_t kAltUp = 152;
inline constexpr std::uint8_t kAltPageUp = 153;
inline constexpr std::uint8_t kAltLeft = 155;
inline constexpr std::uint8_t kAltRight = 157;
inline constexpr std::uint8_t kAltEnd = 159;
inline constexpr std::uint8_t kAltDown = 160;
inline constexpr std::uint8_t kAltPageDown = 161;
inline constexpr std::uint8_t kAltInsert = 162;
inline constexpr std::uint8_t kAltDelete = 163;
inline constexpr std::uint8_t kAltTab = 165;
}  // namespace scan

// An answer of the terminal found in its input.
struct TerminalReply {
  enum class Kind : std::uint8_t {
    kDeviceAttributes,  // CSI ? params c; `body` holds the params
    kSetting,           // DCS 0/1 $ r text ST; `body` holds the text
    kCursorPosition,    // CSI row ; column R; `body` holds "row;column"
  };
  Kind kind = Kind::kDeviceAttributes;
  std::string body;
  bool operator==(const TerminalReply&) const = default;
};

// What a terminal means by some Esc O sequences, which differ between
// terminals and modes (see the setters of KeyDecoder).
struct Ss3Keys {
  bool keypad_arrows = false;
  bool application_cursor = false;
};

class KeyDecoder {
 public:
  // Decodes `bytes` after what is pending and returns the keys completed.
  // Bytes of an unfinished key stay pending.
  std::vector<Key> Feed(std::string_view bytes);
  // The same, the keys appended to `keys` (whose storage a caller reuses
  // from one block of input to the next).
  void Feed(std::string_view bytes, std::vector<Key>& keys);
  // Nothing more has arrived for the key pending: a lone Esc becomes the Esc
  // key, an unfinished sequence becomes the keys its bytes stand for on
  // their own (Esc [ is Alt+[, Esc O is Alt+O), an unfinished UTF-8
  // character a bell. Afterwards nothing is pending.
  std::vector<Key> Timeout();
  // Whether bytes of an unfinished key are held.
  bool pending() const { return !pending_.empty(); }
  // Forgets the pending bytes (and the replies not taken).
  void Reset() {
    pending_.clear();
    replies_.clear();
  }
  // The terminal's answers found since the last call, in arrival order.
  std::vector<TerminalReply> TakeReplies();
  bool has_replies() const { return !replies_.empty(); }
  // Whether Esc O x, r, v, t are the keypad's arrow keys (st in
  // keypad-transmit mode) instead of its digits 8, 2, 6, 4.
  void set_keypad_arrows(bool on) { ss3_.keypad_arrows = on; }
  // Whether the terminal's cursor keys are in application mode, sending
  // Esc O C and D for Right and Left (st, put in keypad-transmit mode). In
  // normal mode (every other terminal) they send Esc [ C and D, and Esc O C
  // and D are Ctrl+Right and Ctrl+Left (PuTTY sends so).
  void set_application_cursor(bool on) { ss3_.application_cursor = on; }
  // Whether Esc O p to y and Esc O n are the keypad's editing keys (Ins,
  // End, Down, PgDn, Left, 5, Right, Home, Up, PgUp, Del) instead of its
  // digits: a terminal in normal keypad mode that sends its digits as
  // digits and, once NumLock has been toggled, these for its editing keys
  // (Eterm).
  void set_keypad_editing(bool on) { keypad_editing_ = on; }
  // Whether CSI row ; column R is an answer (a cursor position report)
  // instead of F3 with modifiers; only while the console awaits one.
  void set_position_reports(bool on) { position_reports_ = on; }
  // Bytes from 0x80 on as characters of an 8-bit charset: `table` gives
  // the code page 437 byte of each of 0x80 to 0xFF (0: none, a bell).
  // Null: UTF-8. The table must outlive the decoder's use of it.
  void set_eight_bit(const std::array<std::uint8_t, 128>* table) {
    eight_bit_ = table;
  }

 private:
  void Decode(bool final, std::vector<Key>& keys);

  std::string pending_;
  std::vector<TerminalReply> replies_;
  Ss3Keys ss3_;
  bool keypad_editing_ = false;
  bool position_reports_ = false;
  const std::array<std::uint8_t, 128>* eight_bit_ = nullptr;
};

}  // namespace jumb

#endif  // JUMB_CONSOLE_KEY_DECODER_H_
