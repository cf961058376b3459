/*
 * Checks how KeyDecoder turns the bytes a terminal sends into PC keys: ordinary byte codes,
 * extended scan codes and a bell for what has no code. Bytes go in through Feed, which holds back
 * an unfinished sequence; Timeout then settles what is held, and TakeReplies hands over terminal
 * answers that are not keys. The setters for cursor mode, keypad, position reports and charset are
 * called before the bytes they are to affect. Many tests are tables of bytes and expected keys,
 * run once as a single block and once a byte at a time, since a read may split a sequence
 * anywhere. Keys are compared as text, so that a failure prints readable codes.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace jumb {
namespace {

Key Ord(int byte) { return Key::Ordinary(static_cast<std::uint8_t>(byte)); }
Key Ext(int scan) { return Key::Extended(static_cast<std::uint8_t>(scan)); }

// The three kinds get distinct forms, so equal codes of different kinds never compare equal:
// Ord(72) gives "[72]" and Ext(72) gives "[0,72]". No keys at all give the empty string, which is
// what the rows expecting nothing compare with.
std::string KeysText(const std::vector<Key>& keys) {
  std::ostringstream out;
  for (const Key& key : keys) {
    // The conversion to int prints the code as a number; a std::uint8_t would go to the stream as
    // a raw character, possibly a control byte.
    if (key.kind == Key::Kind::kOrdinary) out << "[" << int(key.code) << "]";
    if (key.kind == Key::Kind::kExtended) out << "[0," << int(key.code) << "]";
    if (key.kind == Key::Kind::kBell) out << "[bell]";
  }
  return out.str();
}

// A decoder for a terminal whose cursor keys are in application mode (st)
// or in normal mode (every other terminal).
KeyDecoder DecoderInMode(bool application_cursor) {
  KeyDecoder decoder;
  decoder.set_application_cursor(application_cursor);
  return decoder;
}

// Everything the bytes decode to, the input then having gone quiet.
std::vector<Key> DecodeWhole(const std::string& bytes,
                             bool application_cursor = false) {
  KeyDecoder decoder = DecoderInMode(application_cursor);
  std::vector<Key> keys = decoder.Feed(bytes);
  // The timeout is what releases a held prefix: a lone Esc gives nothing from Feed and becomes key
  // 27 only here. Its keys go after those of Feed, to keep the order of typing.
  std::vector<Key> rest = decoder.Timeout();
  keys.insert(keys.end(), rest.begin(), rest.end());
  EXPECT_FALSE(decoder.pending());
  return keys;
}

// The same, the bytes arriving one at a time (no timeout between them).
std::vector<Key> DecodeByteByByte(const std::string& bytes,
                                  bool application_cursor = false) {
  KeyDecoder decoder = DecoderInMode(application_cursor);
  std::vector<Key> keys;
  for (char byte : bytes) {
    // A string built from a count and a character holds a zero byte too, which the Ctrl-Space case
    // needs; one built from a C string would end at it.
    std::vector<Key> some = decoder.Feed(std::string(1, byte));
    keys.insert(keys.end(), some.begin(), some.end());
  }
  // Timeout comes once, after the last byte. Called inside the loop it would turn the Esc of every
  // sequence into a key of its own.
  std::vector<Key> rest = decoder.Timeout();
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

// The bytes are a std::string and not a C string because the Ctrl-Space row is a single zero byte,
// given with its length.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

// Each row is decoded by fresh decoders in both ways, so no state passes from row to row. The
// checks are EXPECT, so one bad row does not hide the ones after it.
void CheckCases(const std::vector<Case>& cases,
                bool application_cursor = false) {
  for (const Case& c : cases) {
    EXPECT_EQ(KeysText(DecodeWhole(c.bytes, application_cursor)),
              KeysText(c.keys))
        << c.name << " (whole)";
    EXPECT_EQ(KeysText(DecodeByteByByte(c.bytes, application_cursor)),
              KeysText(c.keys))
        << c.name << " (byte by byte)";
  }
}

// The number after the semicolon is one more than the sum of the modifier bits: Shift 1, Alt 2,
// Ctrl 4, Meta 8. So 5 is Ctrl, making Esc [ 1 ; 5 D code 115, while 3 is Alt and 9 is Meta, both
// ending in Alt codes such as 152 for Up and 155 for Left.
TEST(KeyDecoderTest, XtermAndVteNormalAndApplicationModes) {
  CheckCases({
      {"CSI up", "\x1b[A", {Ext(72)}},
      {"SS3 down", "\x1bOB", {Ext(80)}},
      {"CSI right", "\x1b[C", {Ext(77)}},
      {"CSI home", "\x1b[H", {Ext(71)}},
      {"SS3 end", "\x1bOF", {Ext(79)}},
      {"SS3 F1", "\x1bOP", {Ext(59)}},
      {"SS3 F4", "\x1bOS", {Ext(62)}},
      {"F5", "\x1b[15~", {Ext(63)}},
      {"F10", "\x1b[21~", {Ext(68)}},
      {"F11", "\x1b[23~", {Ext(133)}},
      {"F12", "\x1b[24~", {Ext(134)}},
      {"Ctrl-Left", "\x1b[1;5D", {Ext(115)}},
      {"Ctrl-Right", "\x1b[1;5C", {Ext(116)}},
      {"Ctrl-End", "\x1b[1;5F", {Ext(117)}},
      {"Ctrl-Home", "\x1b[1;5H", {Ext(119)}},
      {"Ctrl-PgDn", "\x1b[6;5~", {Ext(118)}},
      {"Alt-Up", "\x1b[1;3A", {Ext(152)}},
      {"Shift-F1", "\x1b[1;2P", {Ext(84)}},
      {"Ctrl-F12", "\x1b[24;5~", {Ext(138)}},
      {"Meta counts as Alt", "\x1b[1;9D", {Ext(155)}},
      {"SS3 with modifier", "\x1bO5C", {Ext(116)}},
      {"Shift-Tab", "\x1b[Z", {Ext(15)}},
      {"keypad enter", "\x1bOM", {Ord(13)}},
      {"keypad 7", "\x1bOw", {Ord('7')}},
  });
}

// Several sequences lead to one key here: 1~ and 7~ are both Home. An extra Esc in front means
// Alt, and rxvt marks the modifier in the last character, ^ for Ctrl and $ or a small letter for
// Shift. Shift is dropped on cursor and editing keys, so Shift-Up is plain 72, but counts on
// function keys: Shift-F8 is 91, seven above Shift-F1.
TEST(KeyDecoderTest, TmuxScreenLinuxConsoleAndRxvt) {
  CheckCases({
      {"home 1~", "\x1b[1~", {Ext(71)}},
      {"end 4~", "\x1b[4~", {Ext(79)}},
      {"home 7~", "\x1b[7~", {Ext(71)}},
      {"end 8~", "\x1b[8~", {Ext(79)}},
      {"ins", "\x1b[2~", {Ext(82)}},
      {"del", "\x1b[3~", {Ext(83)}},
      {"pgup", "\x1b[5~", {Ext(73)}},
      {"pgdn", "\x1b[6~", {Ext(81)}},
      {"Linux F1", "\x1b[[A", {Ext(59)}},
      {"Linux F5", "\x1b[[E", {Ext(63)}},
      {"old F1", "\x1b[11~", {Ext(59)}},
      {"Linux Shift-F8", "\x1b[34~", {Ext(91)}},
      {"tmux Alt-Left", "\x1b\x1b[D", {Ext(155)}},
      {"screen Alt-F1", "\x1b\x1bOP", {Ext(104)}},
      {"rxvt Shift-Up", "\x1b[a", {Ext(72)}},
      {"rxvt Ctrl-Left", "\x1bOd", {Ext(115)}},
      {"rxvt Ctrl-End", "\x1b[8^", {Ext(117)}},
      {"rxvt Shift-Del", "\x1b[3$", {Ext(83)}},
  });
}

// Esc before a printable ASCII character is Alt with that key, whatever its case or shift: a and A
// both give 30, 1 and ! both give 120. Before a control byte or a UTF-8 character Esc stays key
// 27. Literals such as "\x1b" "a" are split because a hex escape would swallow the a, itself a hex
// digit.
TEST(KeyDecoderTest, SingleBytesAltPrefixAndBackspace) {
  CheckCases({
      {"letters", "aZ", {Ord('a'), Ord('Z')}},
      {"DEL is backspace", "\x7f", {Ord(8)}},
      {"BS is backspace", "\x08", {Ord(8)}},
      {"Ctrl-Space", std::string(1, '\0'), {Ext(3)}},
      {"Ctrl-C stays a byte", "\x03", {Ord(3)}},
      {"Enter and Ctrl-Enter", "\r\n", {Ord(13), Ord(10)}},
      {"lone Esc", "\x1b", {Ord(27)}},
      {"Alt-A",
       "\x1b"
       "a",
       {Ext(30)}},
      {"Alt-Shift-A",
       "\x1b"
       "A",
       {Ext(30)}},
      {"Alt-M", "\x1bm", {Ext(50)}},
      {"Alt-1 and Alt-0",
       "\x1b"
       "1\x1b"
       "0",
       {Ext(120), Ext(129)}},
      {"Alt-!", "\x1b!", {Ext(120)}},
      {"Alt-Backspace", "\x1b\x7f", {Ext(14)}},
      {"Alt-Esc", "\x1b\x1b", {Ext(1)}},
      {"Alt-[ alone", "\x1b[", {Ext(26)}},
      {"Alt-O alone", "\x1bO", {Ext(24)}},
      {"Esc before a control byte", "\x1b\x01", {Ord(27), Ord(1)}},
      {"Esc before UTF-8", "\x1b\xc3\xa9", {Ord(27), Ord(0x82)}},
      {"Esc Esc then a letter", "\x1b\x1bx", {Ext(1), Ord('x')}},
  });
}

// No typed byte is lost when a sequence breaks: its first two bytes become the Alt key they also
// spell, 26 for Esc [ and 24 for Esc O, and the rest are ordinary characters. An Esc in the middle
// ends the broken sequence and starts a new one, so Esc [ 1 Esc [ B gives 26, '1' and then Down.
TEST(KeyDecoderTest, BrokenSequencesFallBackToTheirBytes) {
  CheckCases({
      // Esc [ followed by what cannot continue a sequence.
      {"Esc [ then Ctrl-A", "\x1b[\x01", {Ext(26), Ord(1)}},
      {"Esc [ 1 ; unfinished", "\x1b[1;", {Ext(26), Ord('1'), Ord(';')}},
      {"Esc O then x is not a key", "\x1bOz", {Ext(24), Ord('z')}},
      {"Linux form broken", "\x1b[[x", {Ext(26), Ord('['), Ord('x')}},
      {"sequence cut by Esc", "\x1b[1\x1b[B", {Ext(26), Ord('1'), Ext(80)}},
  });
}

// Unlike the broken ones above, these sequences are complete and well formed, so they are dropped
// whole instead of showing up as typed characters. Text between paste brackets is kept as ordinary
// keys.
TEST(KeyDecoderTest, SequencesThatAreNoKeyVanish) {
  CheckCases({
      {"cursor report", "\x1b[12;40R", {}},
      {"unknown tilde", "\x1b[99~", {}},
      {"paste brackets", "\x1b[200~ab\x1b[201~", {Ord('a'), Ord('b')}},
      {"private report", "\x1b[?1;2c", {}},
      {"focus in", "\x1b[I", {}},
      {"keypad 5", "\x1bOE", {}},
  });
}

// The two protocols order their numbers differently: CSI u puts the character before the modifier,
// modifyOtherKeys puts 27, the modifier and then the character. Both forms of Ctrl-Enter must give
// 10. After a colon come alternates that are ignored, so 97:65 counts as 97, and with Ctrl gives
// 1.
TEST(KeyDecoderTest, ExtendedKeyboardProtocols) {
  CheckCases({
      {"CSI u Ctrl-Enter", "\x1b[13;5u", {Ord(10)}},
      {"modifyOtherKeys Ctrl-Enter", "\x1b[27;5;13~", {Ord(10)}},
      {"CSI u Alt-x", "\x1b[120;3u", {Ext(45)}},
      {"CSI u Ctrl-a", "\x1b[97;5u", {Ord(1)}},
      {"CSI u Shift-Tab", "\x1b[9;2u", {Ext(15)}},
      {"CSI u e-acute", "\x1b[233u", {Ord(0x82)}},
      {"kitty sub-parameters", "\x1b[97:65;5u", {Ord(1)}},
  });
}

// A whole character without a usable code gives one bell, however many bytes it has. The note sign
// is refused because its cp437 place is 13, which would act as Enter. In malformed input the bytes
// that cannot belong together are judged apart: C0 AF gives two bells, and a letter that cuts a
// character short is still typed after the bell.
TEST(KeyDecoderTest, Utf8CharactersBecomeTheirByteOrABell) {
  CheckCases({
      {"e acute", "\xc3\xa9", {Ord(0x82)}},
      {"u umlaut", "\xc3\xbc", {Ord(0x81)}},
      {"pound", "\xc2\xa3", {Ord(0x9c)}},
      {"box corner", "\xe2\x94\x8c", {Ord(0xda)}},
      {"house is byte 127", "\xe2\x8c\x82", {Ord(0x7f)}},
      {"euro has no byte", "\xe2\x82\xac", {Key::Bell()}},
      {"emoji has no byte", "\xf0\x9f\x98\x80", {Key::Bell()}},
      {"glyph of a control byte", "\xe2\x99\xaa", {Key::Bell()}},
      {"lone continuation", "\x80x", {Key::Bell(), Ord('x')}},
      {"Latin-1 byte", "\xe9x", {Key::Bell(), Ord('x')}},
      {"overlong", "\xc0\xaf", {Key::Bell(), Key::Bell()}},
      {"surrogate", "\xed\xa0\x80", {Key::Bell()}},
      {"cut short", "\xe2\x94", {Key::Bell()}},
      {"cut by a letter", "\xe2\x94q", {Key::Bell(), Ord('q')}},
  });
}

// One decoder serves all the steps, so each step must leave it with nothing held or the next one
// fails.
TEST(KeyDecoderTest, PendingUntilTheKeyIsComplete) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b").empty());
  EXPECT_TRUE(decoder.pending());
  EXPECT_TRUE(decoder.Feed("[1;").empty());
  EXPECT_TRUE(decoder.pending());
  // 5D completes the Esc [ 1 ; begun in the two earlier calls and gives Ctrl-Left; the x after it
  // comes out in the same call, with no timeout.
  EXPECT_EQ(KeysText(decoder.Feed("5Dx")), KeysText({Ext(115), Ord('x')}));
  EXPECT_FALSE(decoder.pending());
  EXPECT_TRUE(decoder.Timeout().empty());

  // A lone Esc becomes the Esc key only on the timeout.
  EXPECT_TRUE(decoder.Feed("\x1b").empty());
  EXPECT_EQ(KeysText(decoder.Timeout()), KeysText({Ord(27)}));
  EXPECT_FALSE(decoder.pending());

  // Half a UTF-8 character waits for the rest.
  EXPECT_TRUE(decoder.Feed("\xc3").empty());
  EXPECT_EQ(KeysText(decoder.Feed("\xa9")), KeysText({Ord(0x82)}));

  // Had Reset left the two bytes in place, the a fed next would complete Esc [ a, rxvt's Shift-Up,
  // and give 72 instead of a letter.
  decoder.Feed("\x1b[");
  decoder.Reset();
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(KeysText(decoder.Feed("a")), KeysText({Ord('a')}));

  // Typed text ahead of a sequence's start in one block, the sequence and
  // more text in the next; the keys are appended to what the caller has.
  std::vector<Key> keys = {Ord('z')};
  decoder.Feed("ab\x1b[", keys);
  EXPECT_EQ(KeysText(keys), KeysText({Ord('z'), Ord('a'), Ord('b')}));
  EXPECT_TRUE(decoder.pending());
  // The A ends the sequence, so the later ~ is an ordinary character and not the end of a form
  // like Esc [ 1 ~.
  decoder.Feed("Ax~", keys);
  EXPECT_EQ(KeysText(keys), KeysText({Ord('z'), Ord('a'), Ord('b'), Ext(72),
                                      Ord('x'), Ord('~')}));
  EXPECT_FALSE(decoder.pending());
}

// Forty digits could still be followed by a valid ending, so only a limit on length can release
// them. Timeout is deliberately absent: Feed alone has to give the keys up, beginning with Alt-[.
TEST(KeyDecoderTest, OverlongSequenceIsNotHeldForever) {
  std::string bytes = "\x1b[" + std::string(40, '1');
  KeyDecoder decoder;
  std::vector<Key> keys = decoder.Feed(bytes);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys[0], Ext(26));
  EXPECT_FALSE(decoder.pending());
}

// The table of terminal key sequences gathered from the terminals' own
// documentation and terminfo (keymap.tsv): each row, whole and byte by
// byte, gives exactly its PC code.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash that ends the field has nothing to escape and stands for itself.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    char c = field[++i];
    switch (c) {
      case 'e':
        out += '\x1b';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x':
        // Exactly two hex digits are expected. In \x1bOA the index stands on the x, "1b" is
        // converted, and adding 2 leaves it on the b, from where the loop steps to the O. With no
        // hex digit there std::stoi throws.
        out +=
            static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default:
        // An unknown escape is kept with its backslash, so a mistake in the table shows up as a
        // failing row.
        out += '\\';
        out += c;
        break;
    }
  }
  return out;
}

// In most of these sequences the letter is the character's code plus 0x40: p is 0x70 for '0' at
// 0x30, and M is 0x4D for Enter at 0x0D. X for '=' does not follow this. The digits hold only
// while neither keypad setting tested below is on.
TEST(KeyDecoderTest, ApplicationKeypadTypesDigitsOperatorsAndEnter) {
  // What the keypad sends with NumLock on in keypad-transmit mode.
  CheckCases(
      {
          {"keypad 0 to 9",
           "\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw"
           "\x1bOx\x1bOy",
           {Ord('0'), Ord('1'), Ord('2'), Ord('3'), Ord('4'), Ord('5'),
            Ord('6'), Ord('7'), Ord('8'), Ord('9')}},
          {"keypad operators",
           "\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOX",
           {Ord('*'), Ord('+'), Ord(','), Ord('-'), Ord('.'), Ord('/'),
            Ord('=')}},
          {"keypad Enter", "\x1bOM", {Ord(13)}},
          // With NumLock off the keypad's editing keys stay editing keys.
          {"keypad Home, Ins, Del",
           "\x1b[1~\x1b[2~\x1b[3~",
           {Ext(71), Ext(82), Ext(83)}},
          {"keypad arrows", "\x1bOA\x1bOD", {Ext(72), Ext(75)}},
          // Outside keypad-transmit mode st sends Esc [ P for Del; the key
          // table makes it F1, and the console keeps st in keypad-transmit
          // mode.
          {"Esc [ P is F1", "\x1b[P", {Ext(59)}},
      },
      /*application_cursor=*/true);
}

// Only unmodified Esc O C and Esc O D depend on the mode: C is 116 in normal mode and 77 in
// application mode. The same bytes therefore appear in both tables with different keys, next to
// neighbours that must not change.
TEST(KeyDecoderTest, CursorModeDecidesWhatEscOCAndDAre) {
  // Normal cursor mode: the arrows come as Esc [ C and D, and PuTTY sends
  // Esc O C and D for Ctrl+Right and Ctrl+Left.
  CheckCases({
      {"Ctrl-Right", "\x1bOC", {Ext(116)}},
      {"Ctrl-Left", "\x1bOD", {Ext(115)}},
      {"CSI arrows", "\x1b[C\x1b[D", {Ext(77), Ext(75)}},
      {"SS3 up and down", "\x1bOA\x1bOB", {Ext(72), Ext(80)}},
      // A modifier parameter says what it says in either mode.
      {"SS3 with modifiers", "\x1bO5C\x1bO2D", {Ext(116), Ext(75)}},
      // With an Esc before it (Alt, as PuTTY sends it): Alt wins, as for
      // every key with both.
      {"Alt-Ctrl-Right", "\x1b\x1bOC", {Ext(157)}},
      // rxvt's Ctrl+arrows and the function keys are not touched.
      {"rxvt Ctrl-arrows", "\x1bOc\x1bOd", {Ext(116), Ext(115)}},
      {"SS3 F1 and F4", "\x1bOP\x1bOS", {Ext(59), Ext(62)}},
  });
  // Application mode (st): Esc O C and D are the arrows, as Esc O A and B
  // are in both.
  CheckCases(
      {
          {"SS3 right", "\x1bOC", {Ext(77)}},
          {"SS3 left", "\x1bOD", {Ext(75)}},
          {"CSI arrows", "\x1b[C\x1b[D", {Ext(77), Ext(75)}},
          {"SS3 up and down", "\x1bOA\x1bOB", {Ext(72), Ext(80)}},
          {"SS3 with modifiers", "\x1bO5C\x1bO2D", {Ext(116), Ext(75)}},
          {"Alt-Left", "\x1b\x1bOD", {Ext(155)}},
      },
      /*application_cursor=*/true);
}

// The letters x, r, v and t stand for keypad 8, 2, 6 and 4, the arrow positions, and only they
// change with this setting: q stays '1' and M stays Enter. Feed is checked without Timeout, so
// each key must come out at its last byte.
TEST(KeyDecoderTest, StKeypadArrowsWhereTheTerminalSendsThem) {
  struct ArrowCase {
    std::string bytes;
    bool keypad_arrows;
    Key key;
  };
  const ArrowCase cases[] = {
      {"\x1bOx", true, Ext(72)},   {"\x1bOr", true, Ext(80)},
      {"\x1bOv", true, Ext(77)},   {"\x1bOt", true, Ext(75)},
      {"\x1bOx", false, Ord('8')}, {"\x1bOt", false, Ord('4')},
      {"\x1bOq", true, Ord('1')},  {"\x1bOM", true, Ord(13)},
  };
  for (const ArrowCase& c : cases) {
    KeyDecoder decoder;
    decoder.set_keypad_arrows(c.keypad_arrows);
    EXPECT_EQ(KeysText(decoder.Feed(c.bytes)), KeysText({c.key}))
        << c.bytes.substr(1) << " arrows " << c.keypad_arrows;
  }
}

// The keys and answers of `bytes` fed whole or a byte at a time, and then
// the time of a lone Esc passed.
struct Decoded {
  // Keys and answers are kept in separate lists, so a test sees the order within each but not how
  // the two were interleaved.
  std::vector<Key> keys;
  std::vector<TerminalReply> replies;
};
// The caller makes the decoder and sets its options first, which is why it comes in by reference.
Decoded DecodeWithReplies(KeyDecoder& decoder, const std::string& bytes,
                          bool byte_by_byte) {
  Decoded out;
  auto take = [&](const std::vector<Key>& some) {
    out.keys.insert(out.keys.end(), some.begin(), some.end());
    // Answers are fetched after every call. Byte by byte that means many fetches after an answer
    // is complete, so the expected lists hold only if each answer is handed over once.
    std::vector<TerminalReply> found = decoder.TakeReplies();
    out.replies.insert(out.replies.end(), found.begin(), found.end());
  };
  if (byte_by_byte) {
    for (char byte : bytes) take(decoder.Feed(std::string(1, byte)));
  } else {
    take(decoder.Feed(bytes));
  }
  take(decoder.Timeout());
  return out;
}

// With the setting on, the digit letters give what is printed under the digits: w (7) is Home 71,
// p (0) is Ins 82 and n (the point) is Del 83. The u of keypad 5 gives no key, so the third row
// has three sequences but two keys. Enter, plain digits and the other Esc O forms are unaffected.
TEST(KeyDecoderTest, KeypadEditingKeysWhereTheTerminalSendsThem) {
  // Eterm's normal keypad mode once NumLock has been toggled: Esc O and a
  // keypad letter for the editing keys, plain digits with NumLock on.
  struct EditingCase {
    std::string bytes;
    bool editing;
    std::vector<Key> keys;
  };
  const EditingCase cases[] = {
      {"\x1bOw\x1bOq\x1bOt\x1bOv", true, {Ext(71), Ext(79), Ext(75), Ext(77)}},
      {"\x1bOx\x1bOr\x1bOy\x1bOs", true, {Ext(72), Ext(80), Ext(73), Ext(81)}},
      {"\x1bOp\x1bOn\x1bOu", true, {Ext(82), Ext(83)}},
      {"7\x1bOM\x1bOA\x1bOd", true, {Ord('7'), Ord(13), Ext(72), Ext(115)}},
      {"\x1bOw\x1bOn", false, {Ord('7'), Ord('.')}},
  };
  for (const EditingCase& c : cases) {
    for (bool byte_by_byte : {false, true}) {
      KeyDecoder decoder;
      decoder.set_keypad_editing(c.editing);
      const Decoded got = DecodeWithReplies(decoder, c.bytes, byte_by_byte);
      EXPECT_EQ(KeysText(got.keys), KeysText(c.keys))
          << c.bytes.substr(1) << (byte_by_byte ? " (byte by byte)" : "");
    }
  }
}

TEST(KeyDecoderTest, TerminalAnswersAreNoKeysAndAreKept) {
  using Kind = TerminalReply::Kind;
  struct ReplyCase {
    const char* name;
    std::string bytes;
    std::vector<Key> keys;
    std::vector<TerminalReply> replies;
  };
  const ReplyCase cases[] = {
      {"xterm attributes",
       "\x1b[?64;1;2;6;9;15;22c",
       {},
       {{Kind::kDeviceAttributes, "64;1;2;6;9;15;22"}}},
      {"shape, valid as 1", "\x1bP1$r2 q\x1b\\", {}, {{Kind::kSetting, "2 q"}}},
      {"shape, valid as 0", "\x1bP0$r4 q\x1b\\", {}, {{Kind::kSetting, "4 q"}}},
      {"request refused", "\x1bP0$r\x1b\\", {}, {{Kind::kSetting, ""}}},
      {"keys typed around the answers",
       "a\x1bP1$r1 q\x1b\\\x1b[Ab\x1b[?6c\r",
       {Ord('a'), Ext(72), Ord('b'), Ord(13)},
       {{Kind::kSetting, "1 q"}, {Kind::kDeviceAttributes, "6"}}},
      {"Esc typed just before the attributes answer",
       "A\x1b\x1b[?62;22cD",
       {Ord('A'), Ord(27), Ord('D')},
       {{Kind::kDeviceAttributes, "62;22"}}},
      {"Esc typed just before the shape answer",
       "\x1b\x1bP1$r2 q\x1b\\",
       {Ord(27)},
       {{Kind::kSetting, "2 q"}}},
      {"Esc Esc before the attributes answer",
       "\x1b\x1b\x1b[?6c",
       {Ext(1)},
       {{Kind::kDeviceAttributes, "6"}}},
      {"Alt+Up is no answer", "\x1b\x1b[A", {Ext(152)}, {}},
      {"Alt+P then typed keys", "\x1bPx1", {Ext(25), Ord('x'), Ord('1')}, {}},
      {"Alt+P alone", "\x1bP", {Ext(25)}, {}},
      {"Alt+P, 1, $ but no answer",
       "\x1bP1$x",
       {Ext(25), Ord('1'), Ord('$'), Ord('x')},
       {}},
  };
  for (const ReplyCase& c : cases) {
    for (bool byte_by_byte : {false, true}) {
      KeyDecoder decoder;
      const Decoded got = DecodeWithReplies(decoder, c.bytes, byte_by_byte);
      EXPECT_EQ(KeysText(got.keys), KeysText(c.keys))
          << c.name << (byte_by_byte ? " (byte by byte)" : "");
      EXPECT_EQ(got.replies, c.replies)
          << c.name << (byte_by_byte ? " (byte by byte)" : "");
    }
  }
}

// While a report is awaited, R with two numbers is taken as a position even where it could be a
// function key; otherwise 1;2 gives 86, Shift-F3. Other keys still decode meanwhile, and R with a
// single number is neither key nor report.
TEST(KeyDecoderTest, PositionReportsOnlyWhileOneIsAwaited) {
  // CSI 1 ; 2 R is Shift+F3 as well as a cursor position report.
  using Kind = TerminalReply::Kind;
  struct PositionCase {
    std::string bytes;
    bool awaited;
    std::vector<Key> keys;
    std::vector<TerminalReply> replies;
  };
  const PositionCase cases[] = {
      {"\x1b[1;2R", true, {}, {{Kind::kCursorPosition, "1;2"}}},
      {"a\x1b[24;13Rb",
       true,
       {Ord('a'), Ord('b')},
       {{Kind::kCursorPosition, "24;13"}}},
      {"\x1b[A\x1b[1;3R", true, {Ext(72)}, {{Kind::kCursorPosition, "1;3"}}},
      {"\x1b[1;2R", false, {Ext(86)}, {}},
      {"\x1b[2R", true, {}, {}},
      {"\x1b", true, {Ord(27)}, {}},
  };
  for (const PositionCase& c : cases) {
    for (bool byte_by_byte : {false, true}) {
      KeyDecoder decoder;
      // The setting has to precede the bytes, since the same sequence is read differently with and
      // without it.
      decoder.set_position_reports(c.awaited);
      const Decoded got = DecodeWithReplies(decoder, c.bytes, byte_by_byte);
      EXPECT_EQ(KeysText(got.keys), KeysText(c.keys)) << c.bytes.substr(1);
      EXPECT_EQ(got.replies, c.replies) << c.bytes.substr(1);
    }
  }
}

TEST(KeyDecoderTest, EightBitCharactersThroughTheCharsetTable) {
  // The table is indexed by the byte less 0x80, so É at 0xC9 is entry 0x49. Entries left at zero,
  // such as that of 0x85, mean no character and give a bell.
  std::array<std::uint8_t, 128> table{};
  table[0xC9 - 0x80] = 0x90;  // É
  table[0xE9 - 0x80] = 0x82;  // é
  table[0xA7 - 0x80] = 0x15;  // a glyph of a control byte: refused
  KeyDecoder decoder;
  decoder.set_eight_bit(&table);
  EXPECT_EQ(KeysText(decoder.Feed("\xc9\xe9x\xa7\x85\x1b\xc9")),
            KeysText({Ord(0x90), Ord(0x82), Ord('x'), Key::Bell(), Key::Bell(),
                      Ord(27), Ord(0x90)}));
  // With a table each high byte is complete by itself; read as UTF-8, the final C9 would be a lead
  // byte and be held for another.
  EXPECT_FALSE(decoder.pending());
  // Without the table the same bytes are UTF-8: C3 89 is É.
  decoder.set_eight_bit(nullptr);
  EXPECT_EQ(KeysText(decoder.Feed("\xc3\x89")), KeysText({Ord(0x90)}));
}

TEST(KeyDecoderTest, AnOverlongAnswerIsTypedKeys) {
  KeyDecoder decoder;
  std::string bytes = "\x1bP1$r" + std::string(100, 'q');
  std::vector<Key> keys = decoder.Feed(bytes);
  EXPECT_FALSE(decoder.pending());
  // The input is 105 bytes: five of Esc P 1 $ r and a hundred of q. Esc and P merge into Alt-P, so
  // 104 keys come out, and none of it may also be reported as an answer.
  ASSERT_EQ(keys.size(), 104u);
  EXPECT_EQ(keys[0], Ext(25));
  EXPECT_TRUE(decoder.TakeReplies().empty());
}

TEST(KeyDecoderTest, ReferenceKeymapRows) {
  std::ifstream in(std::string(JUMB_SOURCE_DIR) + "/tests/console/keymap.tsv");
  ASSERT_TRUE(in) << "keymap.tsv not found";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string sequence, code;
    // Tabs separate the fields, so a tab within a sequence has to be written as \t and is restored
    // by Unescape. Anything after the second field is ignored.
    std::getline(fields, sequence, '\t');
    std::getline(fields, code, '\t');
    // A code with a comma is an extended key and the number after the comma is its scan code:
    // "0,72" gives Ext(72), while "13" gives Ord(13).
    Key expected = code.find(',') != std::string::npos
                       ? Ext(std::stoi(code.substr(code.find(',') + 1)))
                       : Ord(std::stoi(code));
    // The rows give the SS3 forms of the cursor keys as sent in
    // application mode (the other mode has its own test above).
    std::string bytes = Unescape(sequence);
    EXPECT_EQ(KeysText(DecodeWhole(bytes, true)), KeysText({expected})) << line;
    EXPECT_EQ(KeysText(DecodeByteByByte(bytes, true)), KeysText({expected}))
        << line;
    ++rows;
  }
  // Without this a table holding only comments or blank lines would pass with nothing checked.
  EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace jumb
