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
#ifndef JUMB_CONSOLE_TERMINAL_QUESTIONS_H_
#define JUMB_CONSOLE_TERMINAL_QUESTIONS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "console/key_decoder.h"

namespace jumb {

class TerminalQuestions {
 public:
  // How long after a round of questions its answers are still waited for
  // where something waits for them (the end of a run): a terminal that
  // answers nothing at all must not hold the run.
  static constexpr int kAnswerWaitMs = 300;

  // `may_ask`: the terminal may be asked its attributes and its shape
  // (TerminalFamily::may_ask). The encoding probe may be put to any
  // terminal.
  explicit TerminalQuestions(bool may_ask) : may_ask_(may_ask) {}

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
    return may_ask_ && !shape_asked_ && awaiting_ && now_ms < GiveUpAt();
  }

  // The probe's finding: whether the terminal decodes UTF-8; none when it
  // has not answered (yet).
  std::optional<bool> decodes_utf8() const { return decodes_utf8_; }
  // The bytes that give back the shape the terminal reported
  // (CSI Ps SP q); empty while it has not reported one.
  const std::string& reported_shape() const { return reported_shape_; }

 private:
  bool may_ask_;
  bool awaiting_ = false;
  bool awaiting_position_ = false;
  bool shape_asked_ = false;
  std::int64_t asked_at_ = 0;
  std::optional<bool> decodes_utf8_;
  std::string reported_shape_;
};

}  // namespace jumb

#endif  // JUMB_CONSOLE_TERMINAL_QUESTIONS_H_
