// The sample game of demo/, written with the program's own file layer,
// scrambler and point value, so that its files hold exactly what the
// program itself writes. Shared by tools/make_demo.cpp and by the test that
// regenerates demo/ and compares it byte for byte.
#ifndef JUMB_TOOLS_DEMO_GAME_H_
#define JUMB_TOOLS_DEMO_GAME_H_

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/channel_table.h"
#include "files/word_database.h"
#include "ops/random_source.h"
#include "ops/scrambler.h"
#include "shared/text.h"

namespace jumb {

// The files the sample game consists of.
inline constexpr std::array<std::string_view, 4> kDemoFiles = {
    "GAME.CFG", "JUMBLIX.DAT", "JUMBLIX.SCO", "JUMBLIX.USR"};

// The game's configuration: positional lines shared with the game. Line 11
// is the set size (10 words a set) and line 13 the check count (the first 3
// score records decide whether a set is played out). No line names
// GTUSER.BBS, so the lines are taken one for one.
inline constexpr std::array<std::string_view, 15> kDemoConfigLines = {
    "WORD JUMBLIX",     // 1 game title
    "THE JUMBLIX BBS",  // 2 board name
    "SYSOP",            // 3 operator
    "DOOR.SYS",         // 4 drop file
    "COM1",             // 5 port
    "38400",            // 6 speed
    "60",               // 7 minutes a session
    "3",                // 8 sessions a day
    "JUMBLIX.ANS",      // 9 title screen
    "Y",                // 10 colour
    "10",               // 11 words a set
    "250",              // 12 bonus for a whole set
    "3",                // 13 score records to check
    "JUMBLIX.BUL",      // 14 bulletin
    "02/15/93",         // 15 last maintenance
};

// One record of the score file as the game writes it: player, date, score
// and the number of words solved.
struct DemoScore {
  std::string_view player;
  std::string_view date;
  std::string_view score;
  std::int16_t solved;
};

// The first three players solved the whole set of 10; the fourth did not,
// but only the first three records are ever checked. The second player's
// name holds a comma and is therefore quoted.
inline constexpr std::array<DemoScore, 4> kDemoScores = {{
    {"ALICE", "02/14/93", "1250", 10},
    {"\"SMITH, JO\"", "02/14/93", "1175", 10},
    {"BOB", "02/15/93", "980", 10},
    {"CAROL", "02/15/93", "640", 7},
}};

inline constexpr std::array<std::string_view, 4> kDemoUsers = {
    "ALICE,02/14/93", "SMITH JO,02/14/93", "BOB,02/15/93", "CAROL,02/15/93"};

// The answer words of a word list: one a line; blank lines and lines that
// begin with # are skipped; trailing blanks and CRs are dropped; words are
// upper-cased. Throws std::invalid_argument for a word that is not 5 to 10
// letters A to Z, or that comes twice.
inline std::vector<Text> DemoWords(std::string_view list) {
  std::vector<Text> words;
  while (!list.empty()) {
    std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') continue;
    Text word = UpperCase(line);
    bool letters = word.size() >= 5 && word.size() <= 10;
    for (char c : word) letters = letters && c >= 'A' && c <= 'Z';
    if (!letters)
      throw std::invalid_argument("not a word of 5 to 10 letters: " + word);
    for (const Text& seen : words) {
      if (seen == word) throw std::invalid_argument("word twice: " + word);
    }
    words.push_back(word);
  }
  return words;
}

// Writes every file of kDemoFiles into the current directory: the words
// become the database in their order, each scrambled with draws from
// `draws` and valued as the add-words dialogue does it.
inline void WriteDemoGame(const std::vector<Text>& words,
                          PositionSource& draws) {
  if (words.size() > static_cast<std::size_t>(WordTable::kCapacity)) {
    throw std::invalid_argument("more words than the database holds");
  }
  ChannelTable channels;
  auto write_lines = [&channels](std::string_view name, auto const& lines) {
    channels.OpenForOutput(1, name);
    for (std::string_view line : lines) {
      channels.WriteTextItem(1, Text(line) + "\r\n");
    }
    channels.CloseAll();
  };
  write_lines("GAME.CFG", kDemoConfigLines);

  WordTable table;
  for (const Text& word : words) {
    WordRecord& record = table.records[++table.count];
    record.points = PointValue(word);
    record.scrambled = Scramble(word, draws);
    record.answer = word;
  }
  SaveRecords(channels, table, 1, table.count, kDatabaseFile);

  channels.OpenForOutput(1, kScoreFile);
  for (const DemoScore& score : kDemoScores) {
    for (std::string_view item : {score.player, score.date, score.score}) {
      channels.WriteTextItem(1, item);
      channels.WriteTextItem(1, ",");
    }
    channels.WriteIntegerLine(1, score.solved);
  }
  channels.CloseAll();

  write_lines(kUserFile, kDemoUsers);
}

}  // namespace jumb

#endif  // JUMB_TOOLS_DEMO_GAME_H_
