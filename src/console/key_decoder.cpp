#include "console/key_decoder.h"

#include <array>
#include <cstddef>
#include <optional>

#include "console/cp437.h"

namespace jumb {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// Modifier bits as the terminals' modifier parameter carries them (the
// parameter is one more than the bits); Meta counts as Alt.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

// Longest parameter run accepted in a CSI sequence; anything longer is not a
// key, and its bytes are taken as typed.
constexpr std::size_t kMaxSequence = 32;

// The PC scan codes of a cursor or function key, alone and with each
// modifier. With several modifiers held Alt wins over Ctrl, Ctrl over Shift.
struct SpecialKey {
  std::uint8_t plain, shift, ctrl, alt;
};

// The cursor and editing keys: Shift alone changes nothing.
constexpr SpecialKey EditingKey(std::uint8_t plain, std::uint8_t ctrl,
                                std::uint8_t alt) {
  return {plain, plain, ctrl, alt};
}
constexpr SpecialKey kUp = EditingKey(scan::kUp, scan::kCtrlUp, scan::kAltUp);
constexpr SpecialKey kDown =
    EditingKey(scan::kDown, scan::kCtrlDown, scan::kAltDown);
constexpr SpecialKey kRight =
    EditingKey(scan::kRight, scan::kCtrlRight, scan::kAltRight);
constexpr SpecialKey kLeft =
    EditingKey(scan::kLeft, scan::kCtrlLeft, scan::kAltLeft);
constexpr SpecialKey kHome =
    EditingKey(scan::kHome, scan::kCtrlHome, scan::kAltHome);
constexpr SpecialKey kEnd =
    EditingKey(scan::kEnd, scan::kCtrlEnd, scan::kAltEnd);
constexpr SpecialKey kPageUp =
    EditingKey(scan::kPageUp, scan::kCtrlPageUp, scan::kAltPageUp);
constexpr SpecialKey kPageDown =
    EditingKey(scan::kPageDown, scan::kCtrlPageDown, scan::kAltPageDown);
constexpr SpecialKey kInsert =
    EditingKey(scan::kInsert, scan::kCtrlInsert, scan::kAltInsert);
constexpr SpecialKey kDelete =
    EditingKey(scan::kDelete, scan::kCtrlDelete, scan::kAltDelete);

// The cursor keys in the order of the letters that rxvt and st send for
// them: up, down, right, left.
constexpr const SpecialKey* kArrows[] = {&kUp, &kDown, &kRight, &kLeft};

// F1 to F12; F1 to F10 have consecutive codes in each of the four ranges.
constexpr std::array<SpecialKey, 12> FunctionKeys() {
  std::array<SpecialKey, 12> keys{};
  for (std::uint8_t i = 0; i < 10; ++i) {
    keys[i] = {static_cast<std::uint8_t>(scan::kF1 + i),
               static_cast<std::uint8_t>(scan::kShiftF1 + i),
               static_cast<std::uint8_t>(scan::kCtrlF1 + i),
               static_cast<std::uint8_t>(scan::kAltF1 + i)};
  }
  keys[10] = {scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11};
  keys[11] = {scan::kF12, scan::kShiftF12, scan::kCtrlF12, scan::kAltF12};
  return keys;
}
constexpr std::array<SpecialKey, 12> kFunctionKeys = FunctionKeys();

Key WithModifiers(const SpecialKey& key, int modifiers) {
  if (modifiers & kAlt) return Key::Extended(key.alt);
  if (modifiers & kCtrl) return Key::Extended(key.ctrl);
  if (modifiers & kShift) return Key::Extended(key.shift);
  return Key::Extended(key.plain);
}

// The modifier bits of a modifier parameter (1 = none), if it is one.
std::optional<int> ModifierBits(int parameter) {
  if (parameter < 1 || parameter > 16) return std::nullopt;
  int bits = parameter - 1;
  int modifiers = bits & (kShift | kAlt | kCtrl);
  if (bits & 8) modifiers |= kAlt;
  return modifiers;
}

// The PC scan code of Alt with the key that types `ch` (US layout; a
// shifted character gives the scan code of its key).
std::optional<Key> AltKey(std::uint8_t ch) {
  static constexpr char kTopRow[] = "qwertyuiop";
  static constexpr char kHomeRow[] = "asdfghjkl";
  static constexpr char kBottomRow[] = "zxcvbnm";
  static constexpr char kDigits[] = "1234567890";
  static constexpr char kShiftedDigits[] = "!@#$%^&*()";
  struct Punctuation {
    char plain, shifted;
    std::uint8_t scan;
  };
  static constexpr Punctuation kPunctuation[] = {
      {'-', '_', 130}, {'=', '+', 131}, {'[', '{', 26}, {']', '}', 27},
      {';', ':', 39},  {'\'', '"', 40}, {'`', '~', 41}, {'\\', '|', 43},
      {',', '<', 51},  {'.', '>', 52},  {'/', '?', 53},
  };
  switch (ch) {
    case '\t':
      return Key::Extended(scan::kAltTab);
    case 0x7F:
    case 0x08:
      return Key::Extended(scan::kAltBackspace);
    case '\r':
      return Key::Extended(scan::kAltEnter);
    case kEsc:
      return Key::Extended(scan::kAltEsc);
    default:
      break;
  }
  char lower = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a')
                                        : static_cast<char>(ch);
  for (int i = 0; kTopRow[i]; ++i)
    if (lower == kTopRow[i]) return Key::Extended(scan::kAltQ + i);
  for (int i = 0; kHomeRow[i]; ++i)
    if (lower == kHomeRow[i]) return Key::Extended(scan::kAltA + i);
  for (int i = 0; kBottomRow[i]; ++i)
    if (lower == kBottomRow[i]) return Key::Extended(scan::kAltZ + i);
  for (int i = 0; kDigits[i]; ++i)
    if (lower == kDigits[i] || lower == kShiftedDigits[i])
      return Key::Extended(scan::kAlt1 + i);
  for (const Punctuation& p : kPunctuation)
    if (lower == p.plain || lower == p.shifted) return Key::Extended(p.scan);
  return std::nullopt;
}

// A character key reported with its modifiers (CSI code;mods u, or xterm's
// CSI 27;mods;code ~). Empty: nothing a PC keyboard would report.
std::optional<Key> CharacterKey(int code, int modifiers) {
  if (code == '\r') {
    if (modifiers & kAlt) return Key::Extended(scan::kAltEnter);
    if (modifiers & kCtrl) return Key::Ordinary('\n');
    return Key::Ordinary('\r');
  }
  if (code == '\t') {
    if (modifiers & kAlt) return Key::Extended(scan::kAltTab);
    if (modifiers & kCtrl) return Key::Extended(scan::kCtrlTab);
    if (modifiers & kShift) return Key::Extended(scan::kShiftTab);
    return Key::Ordinary('\t');
  }
  if (code == 0x7F || code == 0x08) {
    if (modifiers & kAlt) return Key::Extended(scan::kAltBackspace);
    if (modifiers & kCtrl) return Key::Ordinary(0x7F);
    return Key::Ordinary(0x08);
  }
  if (code == kEsc) {
    return (modifiers & kAlt) ? Key::Extended(scan::kAltEsc)
                              : Key::Ordinary(kEsc);
  }
  if (code == ' ') {
    return (modifiers & kCtrl) ? Key::Extended(scan::kCtrlSpace)
                               : Key::Ordinary(' ');
  }
  if (code > ' ' && code < 0x7F) {
    if (modifiers & kAlt) return AltKey(static_cast<std::uint8_t>(code));
    if (modifiers & kCtrl) {
      if (code >= 'a' && code <= 'z') return Key::Ordinary(code - 'a' + 1);
      if (code >= '@' && code <= '_') {
        if (code == '@') return Key::Extended(scan::kCtrlSpace);
        return Key::Ordinary(code - '@');
      }
      return std::nullopt;
    }
    if ((modifiers & kShift) && code >= 'a' && code <= 'z')
      return Key::Ordinary(code - 'a' + 'A');
    return Key::Ordinary(static_cast<std::uint8_t>(code));
  }
  if (code >= 0x80 && code <= 0x10FFFF && (modifiers & (kAlt | kCtrl)) == 0) {
    std::optional<std::uint8_t> byte =
        UnicodeToCp437(static_cast<char32_t>(code));
    if (byte && *byte >= ' ') return Key::Ordinary(*byte);
    return Key::Bell();
  }
  return std::nullopt;
}

// The outcome of decoding at the start of the pending bytes.
struct Step {
  enum class Kind {
    kNeedMore,  // the bytes so far may still become a longer key
    kKey,       // `consumed` bytes made `key` (or nothing, when it is empty)
    kInvalid,   // not a sequence (only from the sequence decoders)
  };
  Kind kind = Kind::kInvalid;
  std::size_t consumed = 0;
  std::optional<Key> key;
  std::optional<TerminalReply> reply;  // with kKey: an answer, no key
};

Step NeedMore() {
  return {Step::Kind::kNeedMore, 0, std::nullopt, std::nullopt};
}
Step Invalid() { return {Step::Kind::kInvalid, 0, std::nullopt, std::nullopt}; }
Step Made(std::size_t consumed, std::optional<Key> key) {
  return {Step::Kind::kKey, consumed, key, std::nullopt};
}
Step Answered(std::size_t consumed, TerminalReply::Kind kind,
              std::string_view body) {
  return {Step::Kind::kKey, consumed, std::nullopt,
          TerminalReply{kind, std::string(body)}};
}

// Splits "1;5" (sub-parameters after ':' dropped; empty fields are -1).
// Empty result when a field holds something other than digits.
std::optional<std::array<int, 4>> Parameters(std::string_view text,
                                             std::size_t& count) {
  std::array<int, 4> values = {-1, -1, -1, -1};
  count = 0;
  if (text.empty()) return values;
  std::size_t i = 0;
  while (true) {
    if (count == values.size()) return std::nullopt;
    int value = -1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (text[i] - '0');
      if (value > 0x10FFFF) return std::nullopt;
      ++i;
    }
    if (i < text.size() && text[i] == ':') {
      while (i < text.size() && text[i] != ';') ++i;
    }
    values[count++] = value;
    if (i == text.size()) return values;
    if (text[i] != ';') return std::nullopt;
    ++i;
  }
}

// The key of a CSI code~ sequence (VT220 editing keys and function keys).
const SpecialKey* TildeKey(int code, int& implied_modifiers) {
  implied_modifiers = 0;
  switch (code) {
    case 1:
    case 7:
      return &kHome;
    case 2:
      return &kInsert;
    case 3:
      return &kDelete;
    case 4:
    case 8:
      return &kEnd;
    case 5:
      return &kPageUp;
    case 6:
      return &kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return &kFunctionKeys[code - 11];
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return &kFunctionKeys[code - 12];
    case 23:
    case 24:
      return &kFunctionKeys[code - 13];
    // The Linux console's shifted function keys (its F13 to F20 strings).
    case 25:
    case 26:
      implied_modifiers = kShift;
      return &kFunctionKeys[code - 25];
    case 28:
    case 29:
      implied_modifiers = kShift;
      return &kFunctionKeys[code - 26];
    case 31:
    case 32:
    case 33:
    case 34:
      implied_modifiers = kShift;
      return &kFunctionKeys[code - 27];
    default:
      return nullptr;
  }
}

// The key of a cursor-style final byte (CSI or SS3), or null.
const SpecialKey* LetterKey(char final) {
  switch (final) {
    case 'A':
      return &kUp;
    case 'B':
      return &kDown;
    case 'C':
      return &kRight;
    case 'D':
      return &kLeft;
    case 'H':
      return &kHome;
    case 'F':
      return &kEnd;
    // Esc [ P is F1 (old xterm, VTE and PuTTY send it so). st sends the
    // same bytes for Del while its keypad is in normal mode; the console
    // puts the terminal in keypad-transmit mode, where st sends Esc [ 3 ~.
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return &kFunctionKeys[final - 'P'];
    default:
      return nullptr;
  }
}

// A complete CSI sequence: parameter bytes, intermediate bytes, final byte.
// Sequences that are no key (terminal reports, paste brackets, unknown keys)
// give no key.
std::optional<Key> InterpretCsi(std::string_view parameters,
                                std::string_view intermediates, char final,
                                int extra_modifiers) {
  if (!intermediates.empty()) return std::nullopt;
  if (!parameters.empty() && parameters[0] >= '<' && parameters[0] <= '?')
    return std::nullopt;  // private parameters: a report, not a key
  std::size_t count = 0;
  std::optional<std::array<int, 4>> values = Parameters(parameters, count);
  if (!values) return std::nullopt;
  auto modifiers_at = [&](std::size_t index) -> std::optional<int> {
    if (index >= count || (*values)[index] < 0) return extra_modifiers;
    std::optional<int> bits = ModifierBits((*values)[index]);
    if (!bits) return std::nullopt;
    return *bits | extra_modifiers;
  };

  if (const SpecialKey* key = LetterKey(final)) {
    int first = count > 0 && (*values)[0] >= 0 ? (*values)[0] : 1;
    if (count > 2 || first != 1) return std::nullopt;
    std::optional<int> modifiers = modifiers_at(1);
    if (!modifiers) return std::nullopt;
    return WithModifiers(*key, *modifiers);
  }
  switch (final) {
    case 'Z':
      return count == 0 ? std::optional<Key>(Key::Extended(scan::kShiftTab))
                        : std::nullopt;
    case 'a':  // rxvt: Shift with the cursor keys
    case 'b':
    case 'c':
    case 'd': {
      if (count != 0) return std::nullopt;
      return WithModifiers(*kArrows[final - 'a'], kShift | extra_modifiers);
    }
    case 'u': {
      if (count == 0 || (*values)[0] < 0 || count > 2) return std::nullopt;
      std::optional<int> modifiers = modifiers_at(1);
      if (!modifiers) return std::nullopt;
      return CharacterKey((*values)[0], *modifiers);
    }
    case '~':
    case '$':  // rxvt: Shift, Ctrl, Ctrl+Shift in place of the tilde
    case '^':
    case '@': {
      if (count == 0 || (*values)[0] < 0) return std::nullopt;
      int code = (*values)[0];
      if (final == '~' && code == 27 && count == 3 && (*values)[2] >= 0) {
        std::optional<int> modifiers = modifiers_at(1);
        if (!modifiers) return std::nullopt;
        return CharacterKey((*values)[2], *modifiers);
      }
      if (count > 2) return std::nullopt;
      int implied = 0;
      const SpecialKey* key = TildeKey(code, implied);
      if (!key) return std::nullopt;
      std::optional<int> modifiers = modifiers_at(1);
      if (!modifiers) return std::nullopt;
      int rxvt = final == '$'   ? kShift
                 : final == '^' ? kCtrl
                 : final == '@' ? kCtrl | kShift
                                : 0;
      return WithModifiers(*key, *modifiers | implied | rxvt);
    }
    default:
      return std::nullopt;
  }
}

// `body` follows Esc [.
Step DecodeCsi(std::string_view body, bool final, int extra_modifiers) {
  if (body.empty()) return final ? Invalid() : NeedMore();
  if (body[0] == '[') {  // the Linux console's F1 to F5: Esc [ [ A..E
    if (body.size() < 2) return final ? Invalid() : NeedMore();
    char letter = body[1];
    if (letter < 'A' || letter > 'E') return Invalid();
    return Made(2, WithModifiers(kFunctionKeys[letter - 'A'], extra_modifiers));
  }
  std::size_t i = 0;
  bool digits_only = true;
  while (i < body.size() && body[i] >= 0x30 && body[i] <= 0x3F) {
    if ((body[i] < '0' || body[i] > '9') && body[i] != ';') digits_only = false;
    ++i;
  }
  std::size_t parameters_end = i;
  // rxvt ends its shifted editing keys with '$', which is otherwise an
  // intermediate byte; after plain numeric parameters it is taken as final.
  if (i < body.size() && body[i] == '$' && i > 0 && digits_only) {
    return Made(i + 1,
                InterpretCsi(body.substr(0, i), {}, '$', extra_modifiers));
  }
  while (i < body.size() && body[i] >= 0x20 && body[i] <= 0x2F) ++i;
  if (i > kMaxSequence) return Invalid();
  if (i == body.size()) return final ? Invalid() : NeedMore();
  char last = body[i];
  if (last < 0x40 || last > 0x7E) return Invalid();
  // The answer to a device attributes request: CSI ? params c.
  if (last == 'c' && parameters_end == i && body[0] == '?')
    return Answered(i + 1, TerminalReply::Kind::kDeviceAttributes,
                    body.substr(1, parameters_end - 1));
  return Made(
      i + 1, InterpretCsi(body.substr(0, parameters_end),
                          body.substr(parameters_end, i - parameters_end), last,
                          extra_modifiers));
}

// `body` follows Esc O.
Step DecodeSs3(std::string_view body, bool final, int extra_modifiers,
               const Ss3Keys& ss3) {
  std::size_t i = 0;
  int parameter = 0;
  // Some terminals put a modifier parameter in SS3 sequences: Esc O 5 A.
  while (i < body.size() && i < 2 && body[i] >= '0' && body[i] <= '9') {
    parameter = parameter * 10 + (body[i] - '0');
    ++i;
  }
  if (i == body.size()) return final ? Invalid() : NeedMore();
  int modifiers = extra_modifiers;
  if (i > 0) {
    std::optional<int> bits = ModifierBits(parameter);
    if (!bits) return Invalid();
    modifiers |= *bits;
  }
  char letter = body[i];
  // In normal cursor mode Right and Left come as Esc [ C and D; Esc O C
  // and D without a parameter are then Ctrl+Right and Ctrl+Left (PuTTY
  // sends so). In application cursor mode they are the plain arrows.
  if (i == 0 && !ss3.application_cursor && (letter == 'C' || letter == 'D'))
    return Made(1, WithModifiers(*kArrows[letter - 'A'], modifiers | kCtrl));
  if (const SpecialKey* key = LetterKey(letter))
    return Made(i + 1, WithModifiers(*key, modifiers));
  if (letter >= 'a' && letter <= 'd') {  // rxvt: Ctrl with the cursor keys
    return Made(i + 1,
                WithModifiers(*kArrows[letter - 'a'], modifiers | kCtrl));
  }
  // The numeric keypad in application mode.
  if (i == 0) {
    // st sends the keypad's arrow keys so in keypad-transmit mode, whatever
    // NumLock (its NumLock-on keypad sends the digits themselves).
    if (ss3.keypad_arrows) {
      static constexpr std::string_view kArrowLetters = "xrvt";
      const std::size_t arrow = kArrowLetters.find(letter);
      if (arrow != std::string_view::npos)
        return Made(1, WithModifiers(*kArrows[arrow], modifiers));
    }
    if (letter == 'M') return Made(1, Key::Ordinary('\r'));
    if (letter == 'X') return Made(1, Key::Ordinary('='));
    if (letter >= 'j' && letter <= 'y') {
      static constexpr char kKeypad[] = "*+,-./0123456789";
      return Made(1, Key::Ordinary(kKeypad[letter - 'j']));
    }
    if (letter == 'E') return Made(1, std::nullopt);  // keypad 5
  }
  return Invalid();
}

// The longest answer to DECRQSS taken; a longer one is no answer.
constexpr std::size_t kMaxReply = 64;

// `body` follows Esc P. Only the answer to DECRQSS is recognised: 0 or 1
// (terminals differ in which of the two means a valid request), "$r", the
// setting and the string terminator Esc \. Anything else is Alt+P and what
// follows it.
Step DecodeDcs(std::string_view body, bool final) {
  static constexpr std::string_view kIntro = "$r";
  if (body.empty()) return final ? Invalid() : NeedMore();
  if (body[0] != '0' && body[0] != '1') return Invalid();
  for (std::size_t k = 0; k < kIntro.size(); ++k) {
    if (body.size() == 1 + k) return final ? Invalid() : NeedMore();
    if (body[1 + k] != kIntro[k]) return Invalid();
  }
  const std::size_t start = 1 + kIntro.size();
  const std::size_t end = body.find("\x1b\\", start);
  if (end == std::string_view::npos) {
    return final || body.size() > kMaxReply + start ? Invalid() : NeedMore();
  }
  if (end > kMaxReply + start) return Invalid();
  return Answered(end + 2, TerminalReply::Kind::kSetting,
                  body.substr(start, end - start));
}

// `rest` starts with the byte after Esc: '[' or 'O'.
Step DecodeSequence(std::string_view rest, bool final, int extra_modifiers,
                    const Ss3Keys& ss3) {
  Step step = rest[0] == '['
                  ? DecodeCsi(rest.substr(1), final, extra_modifiers)
                  : DecodeSs3(rest.substr(1), final, extra_modifiers, ss3);
  if (step.kind == Step::Kind::kKey) ++step.consumed;
  return step;
}

// Whether `rest`, which starts with Esc and one more byte, begins with an
// answer of the terminal (or may still become one): the step of the
// sequence decoder, whose key is left unused.
Step AnswerAt(std::string_view rest, bool final) {
  if (rest[1] == '[') return DecodeCsi(rest.substr(2), final, 0);
  if (rest[1] == 'P') return DecodeDcs(rest.substr(2), final);
  return Invalid();
}

// `rest` starts with Esc.
Step DecodeEscape(std::string_view rest, bool final, const Ss3Keys& ss3) {
  if (rest.size() == 1)
    return final ? Made(1, Key::Ordinary(kEsc)) : NeedMore();
  auto next = static_cast<std::uint8_t>(rest[1]);
  if (next == '[' || next == 'O') {
    Step step = DecodeSequence(rest.substr(1), final, 0, ss3);
    if (step.kind == Step::Kind::kNeedMore) return step;
    if (step.kind == Step::Kind::kKey) {
      ++step.consumed;
      return step;
    }
    // Esc [ or Esc O that no sequence follows: Alt+[ or Alt+O.
    return Made(2, AltKey(next));
  }
  if (next == 'P') {
    Step step = DecodeDcs(rest.substr(2), final);
    if (step.kind == Step::Kind::kNeedMore) return step;
    if (step.kind == Step::Kind::kKey) {
      step.consumed += 2;
      return step;
    }
  }
  if (next == kEsc) {
    // Esc Esc: Alt+Esc, unless a sequence follows, which is then that key
    // with Alt (how tmux, screen and rxvt report Alt with cursor keys).
    if (rest.size() == 2) return final ? Made(2, AltKey(kEsc)) : NeedMore();
    auto third = static_cast<std::uint8_t>(rest[2]);
    // A terminal's answer is never sent with Alt: an Esc right before one
    // is the Esc key typed while the question was out, then the answer.
    if (third == '[' || third == 'P') {
      const Step answer = AnswerAt(rest.substr(1), final);
      if (answer.kind == Step::Kind::kNeedMore) return answer;
      if (answer.reply) return Made(1, Key::Ordinary(kEsc));
    }
    if (third == '[' || third == 'O') {
      Step step = DecodeSequence(rest.substr(2), final, kAlt, ss3);
      if (step.kind == Step::Kind::kNeedMore) return step;
      if (step.kind == Step::Kind::kKey)
        return Made(step.consumed + 2, step.key);
    }
    return Made(2, AltKey(kEsc));
  }
  if (next == ' ') return Made(2, Key::Ordinary(' '));
  if (std::optional<Key> alt = AltKey(next)) return Made(2, alt);
  // Esc before a byte that has no Alt code: the Esc key, then that byte.
  return Made(1, Key::Ordinary(kEsc));
}

// `rest` starts with a byte of 0x80 or more.
Step DecodeUtf8(std::string_view rest, bool final) {
  auto lead = static_cast<std::uint8_t>(rest[0]);
  std::size_t length;
  char32_t code_point;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return Made(1, Key::Bell());
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k == rest.size()) return final ? Made(k, Key::Bell()) : NeedMore();
    auto byte = static_cast<std::uint8_t>(rest[k]);
    if ((byte & 0xC0) != 0x80) return Made(k, Key::Bell());
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kLeast[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF))
    return Made(length, Key::Bell());
  // A character whose glyph is a control byte's would act as that control
  // key (Enter, Backspace...); it is refused like any character the PC
  // cannot type.
  std::optional<std::uint8_t> byte = UnicodeToCp437(code_point);
  if (!byte || *byte < ' ') return Made(length, Key::Bell());
  return Made(length, Key::Ordinary(*byte));
}

// A cursor position report, Esc [ row ; column R, at the start of `rest`;
// invalid when the bytes cannot become one.
Step DecodePositionReport(std::string_view rest, bool final) {
  constexpr std::size_t kMaxReport = 16;
  int semicolons = 0;
  bool digit_before = false;
  for (std::size_t i = 1; i < rest.size() && i < kMaxReport; ++i) {
    const char ch = rest[i];
    if (i == 1) {
      if (ch != '[') return Invalid();
    } else if (ch >= '0' && ch <= '9') {
      digit_before = true;
    } else if (ch == ';' && semicolons == 0 && digit_before) {
      ++semicolons;
      digit_before = false;
    } else if (ch == 'R' && semicolons == 1 && digit_before) {
      return Answered(i + 1, TerminalReply::Kind::kCursorPosition,
                      rest.substr(2, i - 2));
    } else {
      return Invalid();
    }
  }
  return final || rest.size() >= kMaxReport ? Invalid() : NeedMore();
}

// Esc O and a keypad letter at the start of `rest` as the keypad's editing
// key; invalid when `rest` is something else.
Step KeypadEditingKey(std::string_view rest, bool final) {
  if (rest.size() < 3) {
    const bool prefix = rest.size() < 2 || rest[1] == 'O';
    return prefix && !final ? NeedMore() : Invalid();
  }
  if (rest[1] != 'O') return Invalid();
  static constexpr std::string_view kLetters = "pqrstuvwxyn";
  static constexpr std::uint8_t kKeys[] = {
      scan::kInsert, scan::kEnd,  scan::kDown, scan::kPageDown, scan::kLeft,  0,
      scan::kRight,  scan::kHome, scan::kUp,   scan::kPageUp,   scan::kDelete};
  const std::size_t at = kLetters.find(rest[2]);
  if (at == std::string_view::npos) return Invalid();
  if (kKeys[at] == 0) return Made(3, std::nullopt);  // keypad 5
  return Made(3, Key::Extended(kKeys[at]));
}

// A byte from 0x80 on, typed on an 8-bit terminal: its code page 437 byte
// by `table`. 8-bit control codes, and characters the PC has no code for or
// whose glyph is a control byte's, are refused with a bell.
Step EightBitCharacter(const std::array<std::uint8_t, 128>& table,
                       std::uint8_t byte) {
  const std::uint8_t code = table[byte - 0x80];
  if (code < ' ') return Made(1, Key::Bell());
  return Made(1, Key::Ordinary(code));
}

Step DecodeOne(std::string_view rest, bool final, const Ss3Keys& ss3) {
  auto byte = static_cast<std::uint8_t>(rest[0]);
  if (byte == kEsc) return DecodeEscape(rest, final, ss3);
  if (byte == 0x7F || byte == 0x08) return Made(1, Key::Ordinary(0x08));
  if (byte == 0x00) return Made(1, Key::Extended(scan::kCtrlSpace));
  if (byte < 0x80) return Made(1, Key::Ordinary(byte));
  return DecodeUtf8(rest, final);
}

}  // namespace

std::vector<Key> KeyDecoder::Feed(std::string_view bytes) {
  std::vector<Key> keys;
  Feed(bytes, keys);
  return keys;
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>& keys) {
  // Typed text first, as it comes most: with nothing pending, a printable
  // ASCII byte is its own key whatever the terminal (no sequence or
  // character set reads it otherwise).
  std::size_t plain = 0;
  if (pending_.empty()) {
    while (plain < bytes.size() && bytes[plain] >= 0x20 && bytes[plain] < 0x7F)
      keys.push_back(Key::Ordinary(static_cast<std::uint8_t>(bytes[plain++])));
  }
  if (plain == bytes.size()) return;
  pending_.append(bytes.substr(plain));
  Decode(false, keys);
}

std::vector<Key> KeyDecoder::Timeout() {
  std::vector<Key> keys;
  Decode(true, keys);
  return keys;
}

std::vector<TerminalReply> KeyDecoder::TakeReplies() {
  std::vector<TerminalReply> replies;
  replies.swap(replies_);
  return replies;
}

void KeyDecoder::Decode(bool final, std::vector<Key>& keys) {
  std::string_view all(pending_);
  std::size_t used = 0;
  while (used < all.size()) {
    const std::string_view rest = all.substr(used);
    const auto byte = static_cast<std::uint8_t>(rest[0]);
    Step step;
    if (position_reports_ && byte == kEsc)
      step = DecodePositionReport(rest, final);
    if (keypad_editing_ && byte == kEsc && step.kind == Step::Kind::kInvalid)
      step = KeypadEditingKey(rest, final);
    if (step.kind == Step::Kind::kNeedMore) break;
    if (step.consumed == 0) {
      step = eight_bit_ != nullptr && byte >= 0x80
                 ? EightBitCharacter(*eight_bit_, byte)
                 : DecodeOne(rest, final, ss3_);
    }
    if (step.kind == Step::Kind::kNeedMore) break;
    if (step.key) keys.push_back(*step.key);
    if (step.reply) replies_.push_back(std::move(*step.reply));
    used += step.consumed;
  }
  pending_.erase(0, used);
}

}  // namespace jumb
