// The line editor alone: a state and a key give the next state and what
// changed, with no terminal and no screen.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jumb {
namespace {

using End = LineEditChange::End;

// The position is an index into the buffer from 0 up to its length, the length itself meaning
// behind the last character. Insert mode is off unless asked for, so a row that leaves it out
// expects overwriting.
LineEditState State(std::string buffer, std::size_t position,
                    bool insert = false) {
  return {std::move(buffer), position, insert};
}

// Here from is the first position whose character may differ, and old_length is the length before
// the key. Backspace in "abc" at 2 is Redraw(1, 3): the new text has 2 characters, so one old cell
// is left over.
LineEditChange Redraw(std::size_t from, std::size_t old_length) {
  LineEditChange change;
  change.redraw = true;
  change.from = from;
  change.old_length = old_length;
  return change;
}

// No redraw, bell or end. This is also what a mere cursor move reports, because the new position
// stands in the state.
LineEditChange Nothing() { return {}; }

LineEditChange Bell() {
  LineEditChange change;
  change.bell = true;
  return change;
}

LineEditChange Ends(End end) {
  LineEditChange change;
  change.end = end;
  return change;
}

// The cast gives a code from 0 to 255 even where char is signed.
Key Ord(char c) { return Key::Ordinary(static_cast<std::uint8_t>(c)); }
Key Ext(std::uint8_t code) { return Key::Extended(code); }

std::string Describe(const LineEditState& s) {
  return "\"" + s.buffer + "\" at " + std::to_string(s.position) +
         (s.insert ? " inserting" : " overwriting");
}

// Each row fixes both the state after the key and the change reported, including whether insert
// mode survives: the cursor keys, Ctrl-End, Esc and Enter end it, while Backspace and Ctrl-C keep
// it.
TEST(LineEditorTest, KeysChangeTheStateAndSayWhatToDraw) {
  struct Case {
    const char* name;
    LineEditState before;
    Key key;
    LineEditState after;
    LineEditChange change;
  };
  // In "one two  three" the words start at 0, 4 and 9 and the text ends at 14, which gives the
  // targets of the word moves. Tab fills up to the next multiple of 8, so from 2 it enters 6
  // blanks and from 8 it enters 8.
  const std::vector<Case> cases = {
      {"overwrite inside", State("abc", 1), Ord('X'), State("aXc", 2),
       Redraw(1, 3)},
      {"overwrite at the end grows", State("abc", 3), Ord('d'),
       State("abcd", 4), Redraw(3, 3)},
      {"insert moves the rest", State("abc", 1, true), Ord('X'),
       State("aXbc", 2, true), Redraw(1, 3)},
      {"a control byte is a character", State("", 0), Ord('\x1a'),
       State("\x1a", 1), Redraw(0, 0)},
      {"Backspace", State("abc", 2), Ord('\b'), State("ac", 1), Redraw(1, 3)},
      {"Backspace at 0 removes the first byte", State("abc", 0), Ord('\b'),
       State("bc", 0), Redraw(0, 3)},
      {"Backspace on nothing", State("", 0), Ord('\b'), State("", 0),
       Nothing()},
      {"Backspace keeps insert mode", State("abc", 2, true), Ord('\b'),
       State("ac", 1, true), Redraw(1, 3)},
      {"Del", State("abc", 0), Ext(scan::kDelete), State("bc", 0),
       Redraw(0, 3)},
      {"Del at the end", State("abc", 3), Ext(scan::kDelete), State("abc", 3),
       Nothing()},
      {"Left ends insert mode", State("abc", 2, true), Ext(scan::kLeft),
       State("abc", 1), Nothing()},
      {"Left at 0", State("abc", 0, true), Ext(scan::kLeft), State("abc", 0),
       Nothing()},
      {"Ctrl-] is Left", State("abc", 3), Ord('\x1d'), State("abc", 2),
       Nothing()},
      {"Right", State("abc", 1, true), Ext(scan::kRight), State("abc", 2),
       Nothing()},
      {"Right at the end enters a blank", State("ab", 2, true),
       Ext(scan::kRight), State("ab ", 3), Redraw(2, 2)},
      {"Ctrl-Backslash is Right", State("ab", 2), Ord('\x1c'), State("ab ", 3),
       Redraw(2, 2)},
      {"Home", State("abc", 2, true), Ext(scan::kHome), State("abc", 0),
       Nothing()},
      {"Ctrl-N is End", State("abc", 0, true), Ord('\x0e'), State("abc", 3),
       Nothing()},
      {"Ctrl-Right skips the word and the gap", State("one two  three", 0),
       Ext(scan::kCtrlRight), State("one two  three", 4), Nothing()},
      {"Ctrl-F from a gap", State("one two  three", 7), Ord('\x06'),
       State("one two  three", 9), Nothing()},
      {"Ctrl-Left from the end", State("one two  three", 14),
       Ext(scan::kCtrlLeft), State("one two  three", 9), Nothing()},
      {"Ctrl-B over non-word bytes", State("..-", 3), Ord('\x02'),
       State("..-", 0), Nothing()},
      {"Ctrl-End removes to the end", State("abcdef", 2, true),
       Ext(scan::kCtrlEnd), State("ab", 2), Redraw(2, 6)},
      {"Ctrl-E at the end changes nothing", State("ab", 2), Ord('\x05'),
       State("ab", 2), Nothing()},
      {"Esc clears", State("abc", 2, true), Ord('\x1b'), State("", 0),
       Redraw(0, 3)},
      {"Ctrl-U on nothing", State("", 0), Ord('\x15'), State("", 0), Nothing()},
      {"Tab to the next multiple of 8", State("ab", 2), Ord('\t'),
       State("ab      ", 8), Redraw(2, 2)},
      {"Tab at a multiple of 8 is 8 blanks", State("abcdefgh", 8), Ord('\t'),
       State("abcdefgh        ", 16), Redraw(8, 8)},
      {"Ins toggles", State("abc", 1), Ext(scan::kInsert),
       State("abc", 1, true), Nothing()},
      {"Ctrl-R toggles back", State("abc", 1, true), Ord('\x12'),
       State("abc", 1), Nothing()},
      {"Ctrl-Enter ends insert mode", State("abc", 1, true), Ord('\n'),
       State("abc", 1), Nothing()},
      {"Enter accepts and ends insert mode", State("abc", 1, true), Ord('\r'),
       State("abc", 1), Ends(End::kAccept)},
      {"Ctrl-C breaks", State("abc", 1, true), Ord('\x03'),
       State("abc", 1, true), Ends(End::kBreak)},
      {"F1 is quiet", State("a", 1), Ext(scan::kF1), State("a", 1), Nothing()},
      {"F12 is quiet", State("a", 1), Ext(scan::kF12), State("a", 1),
       Nothing()},
      {"Up rings", State("a", 1), Ext(scan::kUp), State("a", 1), Bell()},
      {"Ctrl-G rings", State("a", 1), Ord('\x07'), State("a", 1), Bell()},
      {"NUL rings", State("a", 1), Ord('\0'), State("a", 1), Bell()},
      {"a key without a code rings", State("a", 1), Key::Bell(), State("a", 1),
       Bell()},
  };
  for (const Case& c : cases) {
    // ApplyKey changes the state it is given, so each row works on a copy.
    LineEditState state = c.before;
    const LineEditChange change = ApplyKey(state, c.key);
    EXPECT_EQ(state, c.after) << c.name << ": " << Describe(state);
    EXPECT_EQ(change, c.change) << c.name;
  }
}

// The editor has no screen, so it only passes the wish on in the change; text, position and insert
// mode all stay as they were.
TEST(LineEditorTest, CtrlTAsksForTheKeyLabelRowAndChangesNothing) {
  LineEditState state = State("abc", 1, true);
  const LineEditChange change = ApplyKey(state, Ord('\x14'));
  EXPECT_TRUE(change.toggle_key_labels);
  EXPECT_FALSE(change.redraw);
  EXPECT_EQ(state, State("abc", 1, true));
}

// An entry holds at most 255 characters, and a group goes in whole or not at all. Inserting adds
// the whole group to the length, while overwriting adds only what reaches past the end: at 250 of
// 250, six characters would make 256 and ring, five make 255 and fit. "XYZ" at 2 in "abcd" covers
// two characters and adds one.
TEST(LineEditorTest, TheLengthLimitRefusesAWholeGroup) {
  const std::string full(255, 'x');
  std::string overwritten = full;
  overwritten[0] = 'y';
  struct Case {
    const char* name;
    LineEditState before;
    std::string group;
    LineEditState after;
    LineEditChange change;
  };
  const std::vector<Case> cases = {
      {"overwrite past a full entry", State(full, 255), "y", State(full, 255),
       Bell()},
      {"insert into a full entry", State(full, 3, true), "y",
       State(full, 3, true), Bell()},
      {"overwrite inside a full entry", State(full, 0), "y",
       State(overwritten, 1), Redraw(0, 255)},
      {"a group that would overfill", State(std::string(250, 'x'), 250),
       "abcdef", State(std::string(250, 'x'), 250), Bell()},
      {"a group that just fits", State(std::string(250, 'x'), 250), "abcde",
       State(std::string(250, 'x') + "abcde", 255), Redraw(250, 250)},
      {"overwrite of the tail grows by the rest", State("abcd", 2), "XYZ",
       State("abXYZ", 5), Redraw(2, 4)},
  };
  for (const Case& c : cases) {
    LineEditState state = c.before;
    EXPECT_EQ(EnterCharacters(state, c.group), c.change) << c.name;
    EXPECT_EQ(state, c.after) << c.name;
  }
  // Right at the end of a full entry enters nothing, Tab past the limit is
  // refused whole.
  LineEditState state = State(full, 255);
  // Right at the end would enter a blank, the 256th character, so it rings and the state stays the
  // same.
  EXPECT_EQ(ApplyKey(state, Ext(scan::kRight)), Bell());
  EXPECT_EQ(state, State(full, 255));
  state = State(std::string(250, 'x'), 250);
  // The next multiple of 8 after 250 is 256, one past the limit. None of the six blanks is
  // entered, not even the five that would fit.
  EXPECT_EQ(ApplyKey(state, Ord('\t')), Bell());
  EXPECT_EQ(state.buffer.size(), 250u);
}

TEST(LineEditorTest, CharacterKeys) {
  // Of the control bytes, Ctrl-A, D, O, P, Q, S, V, W, X, Y and Z are
  // characters; the others edit or ring. Every byte from the blank on is a
  // character, DEL and the upper half too.
  const std::string control_characters =
      "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a";
  for (int code = 0; code < 256; ++code) {
    const Key key = Key::Ordinary(static_cast<std::uint8_t>(code));
    // The blank is 32, so this covers 32 to 255. The search does not find code 0, because the
    // string made from the literal holds no NUL.
    const bool expected =
        code >= ' ' ||
        control_characters.find(static_cast<char>(code)) != std::string::npos;
    EXPECT_EQ(IsCharacterKey(key), expected) << code;
    // A character key is entered as itself; no other key is.
    LineEditState state = State("", 0);
    ApplyKey(state, key);
    // The check works in both directions, so IsCharacterKey and ApplyKey must agree on each code.
    // The editing keys leave something else in the buffer: Tab leaves eight blanks, Ctrl-Backslash
    // one blank and Esc nothing.
    EXPECT_EQ(state.buffer == std::string(1, static_cast<char>(code)), expected)
        << code;
  }
  // No extended key and no bell key is one, whatever its code.
  for (const Key key : {Ext('A'), Ext(1), Ext(scan::kF1), Key::Bell()})
    EXPECT_FALSE(IsCharacterKey(key)) << static_cast<int>(key.code);
}

}  // namespace
}  // namespace jumb
