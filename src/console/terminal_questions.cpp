#include "console/terminal_questions.h"

#include <cstdlib>

namespace jumb {
namespace {

constexpr char kAttributesRequest[] = "\x1b[c";
constexpr char kShapeRequest[] = "\x1bP$q q\x1b\\";
// The probe: column 1, U+00E9 (bytes C3 A9: neither is an 8-bit control
// code, which an 8-bit terminal would obey), the position report request,
// and what it wrote blanked again (no erase: not every terminal erases in
// the colours in force).
constexpr char kEncodingProbe[] = "\r\xc3\xa9\x1b[6n\r  \r";

}  // namespace

TerminalQuestions::TerminalQuestions(const TerminalFamily& family)
    : may_ask_(family.may_ask),
      family_shapes_(family.cursor_shapes),
      family_restore_(family.shape_restore),
      vt100_restore_(family.vt100_shape_restore),
      unset_shape_answer_(family.unset_shape_answer) {
  DecideShapeRestore();
}

void TerminalQuestions::DecideShapeRestore() {
  ++shape_version_;
  if (!reported_shape_.empty()) {
    shape_restore_ =
        reported_shape_[0] == unset_shape_answer_ && !family_restore_.empty()
            ? family_restore_
            : "\x1b[" + reported_shape_;
  } else if (!family_shapes_) {
    shape_restore_.clear();
  } else if (level_ == 1 && !vt100_restore_.empty()) {
    shape_restore_ = vt100_restore_;
  } else {
    shape_restore_ = family_restore_;
  }
}

std::string TerminalQuestions::Start(bool probe_encoding, std::int64_t now_ms) {
  if (!probe_encoding && !may_ask_) return "";
  std::string bytes;
  if (probe_encoding) {
    bytes = kEncodingProbe;
    awaiting_position_ = true;
  }
  bytes += kAttributesRequest;
  awaiting_ = true;
  asked_at_ = now_ms;
  return bytes;
}

std::string TerminalQuestions::Take(const TerminalReply& reply,
                                    std::int64_t now_ms) {
  switch (reply.kind) {
    case TerminalReply::Kind::kCursorPosition: {
      if (!awaiting_position_) return "";
      awaiting_position_ = false;
      // "row;column": after one character at column 1 a UTF-8 terminal is
      // in column 2, an 8-bit one (two characters) in column 3.
      const std::size_t semicolon = reply.body.find(';');
      if (semicolon == std::string::npos) return "";
      const int column = std::atoi(reply.body.c_str() + semicolon + 1);
      if (column == 2) decodes_utf8_ = true;
      if (column == 3) decodes_utf8_ = false;
      return "";
    }
    case TerminalReply::Kind::kDeviceAttributes: {
      if (!awaiting_) return "";
      // Its answer ends the round: what was asked before it is answered,
      // or never will be.
      awaiting_ = false;
      awaiting_position_ = false;
      const int level = std::atoi(reply.body.c_str());
      if (level_ == 0) {
        level_ = level;
        DecideShapeRestore();
      }
      // DECRQSS came with the VT320: only terminals that report a level
      // from the VT220 on (62 and up) are asked; an emulator of VT100
      // level might show the question as text. rxvt and st report 1 and 6.
      if (!may_ask_ || shape_asked_ || level < 62) return "";
      shape_asked_ = true;
      awaiting_ = true;
      asked_at_ = now_ms;
      return std::string(kShapeRequest) + kAttributesRequest;
    }
    case TerminalReply::Kind::kSetting: {
      if (!shape_asked_) return "";
      // "Ps SP q": the shape in force, DECSCUSR's 0 to 6.
      const std::string& body = reply.body;
      if (body.size() != 3 || body[0] < '0' || body[0] > '6' ||
          body.compare(1, 2, " q") != 0)
        return "";
      reported_shape_ = body;
      DecideShapeRestore();
      return "";
    }
  }
  return "";
}

}  // namespace jumb
