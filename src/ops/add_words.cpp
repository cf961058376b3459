#include "ops/add_words.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/channel_table.h"
#include "files/run_files.h"
#include "ops/scrambler.h"
#include "runctl/key_input.h"
#include "runctl/startup.h"
#include "shared/failure.h"
#include "shared/run_end.h"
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
void RefuseWord(Console& console, std::string_view message) {
  console.WriteLine("");
  console.WriteLine("");
  console.SoundBell();
  console.WriteText(message);
  WaitSecondsOrEnd(console, kRefusalPause);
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

// Waits for one key and throws it away. A pause of 0 seconds blocks until a key
// is queued (without consuming it), so the loop does not spin while waiting.
void WaitForAnyKey(Console& console) {
  while (PollKeyOrEnd(console).empty()) WaitSecondsOrEnd(console, 0);
}

}  // namespace

void ShowDatabaseBox(Console& console, int count) {
  SectionScope section(kSectionMenu);
  console.ClearScreen();
  console.WriteLine(Blanks(4) + kDoubleTopLeft + Run(kDoubleHorizontal, 30) +
                    kDoubleTopRight + Blanks(7) + Text(kVersionText) +
                    Blanks(3) + Text(kDateText));
  console.WriteLine(Blanks(4) + kDoubleVertical + Blanks(30) + kDoubleVertical);
  console.WriteText(Blanks(4) + kDoubleVertical);
  console.WriteText(kProductTitle);
  console.WriteLine(Text(" DATABASE") + Blanks(5) + kDoubleVertical +
                    Blanks(14) + kSingleTopLeft + Run(kSingleHorizontal, 23) +
                    kSingleTopRight);
  console.WriteLine(Text(1, kDoubleTopLeft) + Run(kDoubleHorizontal, 3) +
                    kDoubleVertical + Blanks(30) + kDoubleVertical +
                    Run(kDoubleHorizontal, 2) + kDoubleTopRight + Blanks(11) +
                    kSingleVertical + "   Database  Contains  " +
                    kSingleVertical);
  console.WriteLine(Text(1, kDoubleVertical) + Blanks(3) + kDoubleBottomLeft +
                    Run(kDoubleHorizontal, 30) + kDoubleBottomRight +
                    Blanks(2) + kDoubleVertical + Blanks(11) + kSingleVertical +
                    Blanks(23) + kSingleVertical);
  console.WriteLine(Text(1, kDoubleVertical) +
                    "    Add Words/Answers/Point Values   " + kDoubleVertical +
                    Run(kSingleHorizontal, 11) + kSingleLeftJoin + Blanks(23) +
                    kSingleVertical);
  console.WriteLine(Text(1, kDoubleVertical) + Blanks(37) + kDoubleVertical +
                    Blanks(11) + kSingleVertical + "        Entries        " +
                    kSingleVertical);
  console.WriteLine(Text(1, kDoubleBottomLeft) + Run(kDoubleHorizontal, 37) +
                    kDoubleBottomRight + Blanks(11) + kSingleBottomLeft +
                    Run(kSingleHorizontal, 23) + kSingleBottomRight);
  console.WriteLine("");
  console.Locate(6, 62);
  console.WriteNumberField(count, 3);
}

namespace {

// The hang-up is watched for as long as the object lives.
class HangUpWatch {
 public:
  explicit HangUpWatch(Console& console) : console_(console) {
    console_.WatchForHangUp(true);
  }
  ~HangUpWatch() { console_.WatchForHangUp(false); }
  HangUpWatch(const HangUpWatch&) = delete;
  HangUpWatch& operator=(const HangUpWatch&) = delete;

 private:
  Console& console_;
};

// The word loop, from the full-table test to the quit: each confirmed word
// is appended to the table and, in the same order, to `added`.
void EnterWords(Console& console, WordTable& table, PositionSource& draws,
                std::vector<WordRecord>& added) {
  for (;;) {
    SectionScope section(kSectionAddEntry);
    if (table.count == WordTable::kCapacity) {
      console.Locate(20, 1);
      console.WriteLine("DATABASE IS FULL...........");
      return;
    }
    ShowDatabaseBox(console, table.count);
    Text scrambled;
    std::int16_t points = 0;
    console.Locate(10, 1);
    const Text line = ReadLineOrEnd(console, "Enter Word (0=Quit): ");
    if (!line.empty() && line[0] == '0') return;
    const Text word = UpperCase(line);
    if (word.size() < kMinimumWordLength) {
      RefuseWord(console,
                 "ERROR: Word Must Contain a Minimum of 5 Characters!");
      continue;
    }
    if (HasUnstorableCharacter(word)) {
      RefuseWord(console,
                 "ERROR: Word Contains a Character That Cannot Be Stored!");
      continue;
    }
    points = PointValue(word);

    section.Enter(kSectionAddScramble);
    scrambled = Scramble(word, draws);
    console.WriteLine("");
    console.TabToColumn(6);
    console.WriteText("Original Word : ");
    console.WriteLine(word);
    console.TabToColumn(6);
    console.WriteText("Scrambled Word: ");
    console.WriteLine(scrambled);

    // Only answers count: a word equal to a stored scrambled form is new.
    if (IsDuplicateAnswer(table, word)) {
      console.WriteLine("");
      console.WriteLine("");
      console.WriteLine("Word Duplicates Database Entry....Press <ENTER>");
      section.Enter(kSectionAddConfirm);
      WaitForAnyKey(console);
      continue;
    }

    section.Enter(kSectionAddConfirm);
    console.WriteLine("");
    console.WriteLine("");
    const Text answer =
        UpperCase(ReadLineOrEnd(console, "Shall I Save It? <Y/n>: "));
    if (answer == "N") continue;
    ++table.count;
    WordRecord& record = table.records[table.count];
    record.scrambled = scrambled;
    record.answer = word;
    record.points = points;
    added.push_back(record);
  }
}

// Writes the dialogue's words to JUMBLIX.DAT, inside a file step (which
// holds the game's lock). When the file still holds exactly what the
// dialogue loaded (`loaded`), the whole table is written back. Otherwise
// another run has rewritten it meanwhile (a rotation, another operator's
// save): writing the table back would undo that, so the current database is
// loaded again and the words of `added` are appended in their order, leaving
// out answers it already holds. Returns how many of them did not fit in the
// table.
int SaveWords(RunFiles& files, WordTable& table,
              const std::optional<Text>& loaded,
              const std::vector<WordRecord>& added) {
  const std::optional<Text> now = ChangedDatabaseBytes(files.channels, loaded);
  // A database removed meanwhile leaves nothing to merge with: the table is
  // written as it stands.
  if (!now) {
    SaveRecords(files.channels, table, 1, table.count, kDatabaseFile);
    return 0;
  }
  ParseDatabase(*now, table);
  const int not_saved = MergeAddedWords(table, added);
  SaveRecords(files.channels, table, 1, table.count, kDatabaseFile);
  return not_saved;
}

// The operator's wait for the lock: after a second a line says what the
// save waits for; Ctrl+Break abandons it as a break does.
class OperatorWait : public LockWaitWatch {
 public:
  explicit OperatorWait(Console& console) : console_(console) {}

  void Waiting(int waited_ms) override {
    if (waited_ms >= kNoticeAfterMs && !shown_) {
      shown_ = true;
      console_.WriteLine("");
      console_.WriteText("Waiting for another jumbmain run on this game....");
      console_.FlushScreen();
    }
    if (console_.TakeBreak()) throw RunEnd{RunEnd::Kind::kBreak, 0};
  }

 private:
  static constexpr int kNoticeAfterMs = 1000;
  Console& console_;
  bool shown_ = false;
};

Text NotSavedMessage(int not_saved) {
  return "ERROR: Database Is Full, " + std::to_string(not_saved) +
         (not_saved == 1 ? " Word Was" : " Words Were") + " Not Saved!";
}

}  // namespace

int MergeAddedWords(WordTable& table, const std::vector<WordRecord>& added) {
  int not_saved = 0;
  for (const WordRecord& record : added) {
    if (IsDuplicateAnswer(table, record.answer)) continue;
    if (table.count == WordTable::kCapacity) {
      ++not_saved;
      continue;
    }
    table.records[++table.count] = record;
  }
  return not_saved;
}

void RunAddWords(Console& console, RunFiles& files, WordTable& table,
                 PositionSource& draws) {
  SectionScope section(kSectionAddOpen);
  console.ClearScreen();
  table.count = 0;
  ShowDatabaseBox(console, table.count);
  console.Locate(10, 1);
  console.WriteLine("One Moment Please....");
  console.FlushScreen();
  std::optional<Text> loaded;
  {
    // Waiting for the lock is part of opening the database.
    FileStep step(files);
    OpenDatabase(files.channels, table);
    section.Enter(kSectionAddLoad);
    // The save later compares these very bytes with the file as it is then.
    loaded = ReadDatabase(files.channels, table);
  }

  // From here the first SIGHUP or SIGTERM is recorded rather than ending the
  // run at once, so that the words confirmed so far are saved first (a
  // second one still ends the run at once, by the program's handler).
  HangUpWatch watch(console);
  std::vector<WordRecord> added;
  int hang_up_signal = 0;
  try {
    EnterWords(console, table, draws, added);
  } catch (const RunEnd& end) {
    // A hang-up with nothing confirmed has nothing to save.
    if (end.kind != RunEnd::Kind::kHangUp || added.empty()) throw;
    hang_up_signal = end.status;
  }

  // The save of 0 and the save of a hang-up are one: the words wait for the
  // lock as long as another run holds it, a signal during the wait (or the
  // write) is recorded and acted on once the words are on disk.
  section.Enter(kSectionAddSave);
  console.FlushScreen();
  int not_saved = 0;
  try {
    OperatorWait wait(console);
    FileStep step(files, wait);
    not_saved = SaveWords(files, table, loaded, added);
  } catch (const Failure&) {
    // After a hang-up (before the save or during it) a failed save (the step
    // has given the file up, the disk is as it was) ends the run by the
    // signal all the same: nobody may be left to read its report.
    if (hang_up_signal == 0) hang_up_signal = console.PendingHangUp();
    if (hang_up_signal == 0) throw;
  }
  if (hang_up_signal != 0) throw RunEnd{RunEnd::Kind::kHangUp, hang_up_signal};
  if (not_saved > 0) RefuseWord(console, NotSavedMessage(not_saved));
  // A signal recorded during the save ends the run now that it is done. The
  // watch ends first, so that a later signal ends the run by itself.
  console.WatchForHangUp(false);
  if (const int signal_number = console.PendingHangUp()) {
    throw RunEnd{RunEnd::Kind::kHangUp, signal_number};
  }
}

}  // namespace jumb
