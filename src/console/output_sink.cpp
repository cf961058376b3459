#include "console/output_sink.h"

#include <string>

namespace jumb {
namespace {

// Redirected output is buffered up to this size between flushes.
constexpr std::size_t kRedirectedBufferLimit = 1 << 16;

}  // namespace

TerminalSink::TerminalSink(TerminalIo& io, const TerminalFamily& family,
                           GlyphEncoder glyphs,
                           const TerminalQuestions* answers)
    : OutputSink(io),
      family_(family),
      answers_(answers),
      renderer_(family_, answers_, std::move(glyphs)) {
  FitToTerminal();
}

void TerminalSink::TakeAnswers() {
  if (answers_ == nullptr) return;
  const std::string& shape = answers_->shape_restore();
  if (shape.empty() || shape == shape_taken_) return;
  shape_taken_ = shape;
  io_.SetShapeRestore(shape);
}

// Tells the renderer the terminal's size as it is now.
void TerminalSink::FitToTerminal() {
  int rows = 0;
  int columns = 0;
  io_.GetSize(rows, columns);
  renderer_.Resize(rows, columns);
}

void TerminalSink::SoundBell() {
  screen_.SoundBell();
  Flush();
}

void TerminalSink::Flush() {
  if (before_frame_) before_frame_(screen_);
  TakeAnswers();
  if (io_.TakeResize()) FitToTerminal();
  const std::string frame =
      renderer_.Flush(screen_, screen_.TakeBells(), screen_.TakeTouchedRows(),
                      io_.NowMilliseconds());
  if (!frame.empty()) io_.Write(frame);
}

void TerminalSink::Finish() {
  if (screen_.key_label_line()) screen_.ToggleKeyLabelLine();
  if (before_frame_) before_frame_(screen_);
  TakeAnswers();
  if (io_.TakeResize()) FitToTerminal();
  const std::string frame =
      renderer_.Finish(screen_, screen_.TakeBells(), screen_.TakeTouchedRows(),
                       io_.NowMilliseconds());
  if (!frame.empty()) io_.Write(frame);
}

// Text bytes as they are, with the column following them by the screen's
// byte rules: a tab moves to the next stop, a line end starts the line
// again, a bell takes no place, every other byte (the cursor controls
// included: they move nothing here) one column. Nothing wraps.
void RedirectedSink::Bytes(std::string_view text) {
  pending_.append(text);
  for (char ch : text) {
    switch (TextScreen::ActionOf(static_cast<std::uint8_t>(ch))) {
      case TextScreen::ByteAction::kBell:
        break;
      case TextScreen::ByteAction::kTab:
        do {
          ++column_;
        } while (!TextScreen::IsTabStop(column_));
        break;
      case TextScreen::ByteAction::kLineEnd:
        column_ = 1;
        break;
      case TextScreen::ByteAction::kCursorMove:
      case TextScreen::ByteAction::kGlyph:
        ++column_;
        break;
    }
  }
  if (pending_.size() >= kRedirectedBufferLimit) WriteOut();
}

void RedirectedSink::BytesLineEnd() {
  pending_ += "\r\n";
  column_ = 1;
}

void RedirectedSink::Fit(std::string_view text) {
  if (TextScreen::StartsOnNextRow(column_, text.size())) BytesLineEnd();
}

void RedirectedSink::WriteOut() {
  if (pending_.empty()) return;
  io_.Write(pending_);
  pending_.clear();
}

void RedirectedSink::WriteText(std::string_view text) {
  Fit(text);
  Bytes(text);
  screen_.WriteText(text);
}

void RedirectedSink::WriteLine(std::string_view text) {
  Fit(text);
  Bytes(text);
  BytesLineEnd();
  screen_.WriteLine(text);
}

void RedirectedSink::TabToColumn(int n) {
  const int target = TextScreen::TabTarget(n);
  if (column_ > target) BytesLineEnd();
  Bytes(std::string(target - column_, ' '));
  screen_.TabToColumn(n);
}

void RedirectedSink::WriteNumberField(int value, int width) {
  Bytes(TextScreen::NumberField(value, width));
  screen_.WriteNumberField(value, width);
}

void RedirectedSink::SoundBell() {
  Bytes("\a");
  screen_.SoundBell();
}

void RedirectedSink::WriteAtCursor(std::string_view text) {
  Bytes(text);
  screen_.WriteAtCursor(text);
}

void RedirectedSink::LineEnd() {
  BytesLineEnd();
  screen_.LineEnd();
}

void RedirectedSink::Flush() {
  screen_.TakeBells();  // already in the bytes
  WriteOut();
}

void RedirectedSink::Finish() {
  if (screen_.key_label_line()) screen_.ToggleKeyLabelLine();
  WriteOut();
}

}  // namespace jumb
