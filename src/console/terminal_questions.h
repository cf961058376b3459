// The questions the console puts to the terminal during a run, and what the
// answers say. Nothing waits for them: the answers are taken whenever they
// arrive among the keys (the keyboard hands each one over), and each round
// of questions ends with a request for the primary device attributes, which
// every terminal answers, so that its answer tells that the round is over.
//
// The questions:
// - the encoding probe (only where the locale does not say UTF-8): a
//   character written at column 1 and a cursor position report; a terminal
//   that decodes UTF-8 shows it in one column, an 8-bit one in two;
// - the device attributes (the terminal's level);
// - from level 62 (VT220) on, the cursor shape in force (DECRQSS for
//   DECSCUSR). A terminal that reports a valid shape gets the shapes during
//   prompts and its own shape back at the end, whatever its name says.
//
// The shape given back at the end is decided here, from the family and the
// answers (shape_restore()).
#ifndef JUMB_CONSOLE_TERMINAL_QUESTIONS_H_
#define JUMB_CONSOLE_TERMINAL_QUESTIONS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "console/key_decoder.h"
#include "console/terminal_io.h"

namespace jumb {

class TerminalQuestions {
 public:
  // How long after a round of questions its answers are still waited for
  // where something waits for them (the end of a run): a terminal that
  // answers nothing at all must not hold the run.
  static constexpr int kAnswerWaitMs = 300;

  // Questions to a terminal of `family`: it is asked its attributes and
  // its shape only where TerminalFamily::may_ask says so. The encoding
  // probe may be put to any terminal.
  explicit TerminalQuestions(const TerminalFamily& family);

  // The bytes of the first round, put at `now_ms`: the encoding probe when
  // `probe_encoding`, then the attributes request. Empty when there is
  // nothing to ask.
  std::string Start(bool probe_encoding, std::int64_t now_ms);
  // Takes one answer. Returns the bytes of the question it leads to, put at
  // `now_ms` (the shape question after the attributes), or nothing.
  // Answers nobody asked for are dropped.
  std::string Take(const TerminalReply& reply, std::int64_t now_ms);

  // Whether a round's answers may still come.
  bool Awaiting() const { return awaiting_; }
  // Whether the probe's position report may still come: only then is a
  // report of the cursor position read as an answer (it looks like a
  // function key with modifiers).
  bool AwaitingPosition() const { return awaiting_position_; }
  // Until when the answers of the last round are worth waiting for.
  std::int64_t GiveUpAt() const { return asked_at_ + kAnswerWaitMs; }
  // Whether the shape question may still be put at `now_ms` (its round's
  // attributes answer has not come, and its time is not up): until it has
  // gone out the shape must not be changed, or the terminal would report
  // the program's shape instead of the user's. (Once it has, the terminal
  // answers it before it takes any later change.)
  bool ShapeQuestionDue(std::int64_t now_ms) const {
    return ShapeQuestionOpen() && now_ms < GiveUpAt();
  }
  // Whether it may be due at any time from now on, which needs no clock:
  // false once it has gone out or its round is over.
  bool ShapeQuestionOpen() const {
    return may_ask_ && !shape_asked_ && awaiting_;
  }

  // The probe's finding: whether the terminal decodes UTF-8; none when it
  // has not answered (yet).
  std::optional<bool> decodes_utf8() const { return decodes_utf8_; }
  // The bytes that give the user's cursor shape back, as far as the
  // answers so far tell (empty: the shape is not to be touched):
  // - the shape the terminal reported (CSI Ps SP q), except the answer it
  //   gives when nothing has set a shape (TerminalFamily::
  //   unset_shape_answer): then the family's reset to the configured shape;
  // - without a report, where the family shows shapes, its
  //   vt100_shape_restore if it has one and the terminal reported the
  //   VT100's level, else its shape_restore.
  const std::string& shape_restore() const { return shape_restore_; }
  // Changes whenever shape_restore() may have changed.
  unsigned shape_restore_version() const { return shape_version_; }

 private:
  void DecideShapeRestore();

  bool may_ask_;
  bool family_shapes_;
  std::string family_restore_;
  std::string vt100_restore_;
  char unset_shape_answer_;
  int level_ = 0;  // of the first attributes answer; 0 before it
  bool awaiting_ = false;
  bool awaiting_position_ = false;
  bool shape_asked_ = false;
  std::int64_t asked_at_ = 0;
  std::optional<bool> decodes_utf8_;
  std::string reported_shape_;  // the shape report's "Ps SP q"
  std::string shape_restore_;
  unsigned shape_version_ = 0;
};

}  // namespace jumb

#endif  // JUMB_CONSOLE_TERMINAL_QUESTIONS_H_
