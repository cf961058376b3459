#include "ops/add_words.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/random_source.h"
#include "files/word_database.h"
#include "ops/scrambler.h"
#include "runctl/startup.h"
#include "shared/failure.h"
#include "shared/text.h"

namespace jumb {
namespace {

// Code page 437 box-drawing characters of the database box.
constexpr char kDoubleTopLeft = '\xC9';
constexpr char kDoubleHorizontal = '\xCD';
constexpr char kDoubleTopRight = '\xBB';
constexpr char kDoubleVertical = '\xBA';
constexpr char kDoubleBottomLeft = '\xC8';
constexpr char kDoubleBottomRight = '\xBC';
constexpr char kSingleTopLeft = '\xDA';
constexpr char kSingleHorizontal = '\xC4';
constexpr char kSingleTopRight = '\xBF';
constexpr char kSingleVertical = '\xB3';
constexpr char kSingleLeftJoin = '\xB4';  // the counter box's joint on row 6
constexpr char kSingleBottomLeft = '\xC0';
constexpr char kSingleBottomRight = '\xD9';

constexpr int kMinimumWordLength = 5;
// Seconds the error message of a refused word stays before the next prompt.
constexpr int kRefusalPause = 3;

Text Run(char c, int n) { return Text(static_cast<std::size_t>(n), c); }
Text Blanks(int n) { return Run(' ', n); }

// A refused word: two empty lines, the bell, the message (no line end) and a
// pause that a key ends early (the key stays queued for the next prompt).
void RefuseWord(std::string_view message) {
  WriteLine("");
  WriteLine("");
  SoundBell();
  WriteText(message);
  WaitSeconds(kRefusalPause);
}

// A double quote can open a quoted item wherever the scramble puts it, and
// byte 26 ends the file on the next load: neither can be stored safely.
bool HasUnstorableCharacter(std::string_view word) {
  return word.find('"') != std::string_view::npos ||
         word.find('\x1A') != std::string_view::npos;
}

bool IsDuplicateAnswer(const WordTable& table, std::string_view word) {
  for (int i = 1; i <= table.count; ++i) {
    if (table.records[i].answer == word) return true;
  }
  return false;
}

// Waits for one key and throws it away. WaitSeconds(0) blocks until a key is
// queued (without consuming it), so the loop does not spin while waiting.
void WaitForAnyKey() {
  while (PollKey().empty()) WaitSeconds(0);
}

}  // namespace

void ShowDatabaseBox() {
  const std::uint16_t caller_section = CurrentSection();
  SetSection(kSectionMenu);
  const int count = TheWordTable().count;

  ClearScreen();
  WriteLine(Blanks(4) + kDoubleTopLeft + Run(kDoubleHorizontal, 30) +
            kDoubleTopRight + Blanks(7) + Text(kVersionText) + Blanks(3) +
            Text(kDateText));
  WriteLine(Blanks(4) + kDoubleVertical + Blanks(30) + kDoubleVertical);
  WriteText(Blanks(4) + kDoubleVertical);
  WriteText(kProductTitle);
  WriteLine(Text(" DATABASE") + Blanks(5) + kDoubleVertical + Blanks(14) +
            kSingleTopLeft + Run(kSingleHorizontal, 23) + kSingleTopRight);
  WriteLine(Text(1, kDoubleTopLeft) + Run(kDoubleHorizontal, 3) +
            kDoubleVertical + Blanks(30) + kDoubleVertical +
            Run(kDoubleHorizontal, 2) + kDoubleTopRight + Blanks(11) +
            kSingleVertical + "   Database  Contains  " + kSingleVertical);
  WriteLine(Text(1, kDoubleVertical) + Blanks(3) + kDoubleBottomLeft +
            Run(kDoubleHorizontal, 30) + kDoubleBottomRight + Blanks(2) +
            kDoubleVertical + Blanks(11) + kSingleVertical + Blanks(23) +
            kSingleVertical);
  WriteLine(Text(1, kDoubleVertical) + "    Add Words/Answers/Point Values   " +
            kDoubleVertical + Run(kSingleHorizontal, 11) + kSingleLeftJoin +
            Blanks(23) + kSingleVertical);
  WriteLine(Text(1, kDoubleVertical) + Blanks(37) + kDoubleVertical +
            Blanks(11) + kSingleVertical + "        Entries        " +
            kSingleVertical);
  WriteLine(Text(1, kDoubleBottomLeft) + Run(kDoubleHorizontal, 37) +
            kDoubleBottomRight + Blanks(11) + kSingleBottomLeft +
            Run(kSingleHorizontal, 23) + kSingleBottomRight);
  WriteLine("");
  Locate(6, 62);
  WriteNumberField(count, 3);

  SetSection(caller_section);
}

void RunAddWords() {
  WordTable& table = TheWordTable();

  SetSection(kSectionAddOpen);
  ClearScreen();
  table.count = 0;
  ShowDatabaseBox();
  Locate(10, 1);
  WriteLine("One Moment Please....");
  FlushScreen();
  OpenDatabase();
  SetSection(kSectionAddLoad);
  ReadDatabase();

  for (;;) {
    SetSection(kSectionAddEntry);
    if (table.count == WordTable::kCapacity) {
      Locate(20, 1);
      WriteLine("DATABASE IS FULL...........");
      break;
    }
    ShowDatabaseBox();
    Text scrambled;
    std::int16_t points = 0;
    Locate(10, 1);
    const Text line = ReadLine("Enter Word (0=Quit): ");
    if (!line.empty() && line[0] == '0') break;
    const Text word = UpperCase(line);
    if (word.size() < kMinimumWordLength) {
      RefuseWord("ERROR: Word Must Contain a Minimum of 5 Characters!");
      continue;
    }
    if (HasUnstorableCharacter(word)) {
      RefuseWord("ERROR: Word Contains a Character That Cannot Be Stored!");
      continue;
    }
    points = PointValue(word);

    SetSection(kSectionAddScramble);
    scrambled = Scramble(word, TheRandomSource());
    WriteLine("");
    TabToColumn(6);
    WriteText("");
    WriteText("Original Word : ");
    WriteLine(word);
    TabToColumn(6);
    WriteText("");
    WriteText("Scrambled Word: ");
    WriteLine(scrambled);

    // Only answers count: a word equal to a stored scrambled form is new.
    if (IsDuplicateAnswer(table, word)) {
      WriteLine("");
      WriteLine("");
      WriteLine("Word Duplicates Database Entry....Press <ENTER>");
      SetSection(kSectionAddConfirm);
      WaitForAnyKey();
      continue;
    }

    SetSection(kSectionAddConfirm);
    WriteLine("");
    WriteLine("");
    const Text answer = UpperCase(ReadLine("Shall I Save It? <Y/n>: "));
    if (answer == "N") continue;
    ++table.count;
    WordRecord& record = table.records[table.count];
    record.scrambled = scrambled;
    record.answer = word;
    record.points = points;
  }

  SetSection(kSectionAddSave);
  FlushScreen();
  SaveRecords(1, table.count, kDatabaseFile);
}

}  // namespace jumb
