// Where the screen operations go: one interface, two kinds.
//
// TerminalSink: standard output is the terminal. Every operation changes
// the TextScreen model, and Flush mirrors the model on the terminal through
// the Renderer.
//
// RedirectedSink: standard output is a file or a pipe. The text bytes go
// there as they are (a line end as CR LF), buffered between flushes. Its
// column, for the fit rule and TabToColumn, is counted from the bytes
// written since the last line end, inside the sink. It keeps a model too,
// never shown, so that what the program reads back of the screen (the
// cursor, the key-label row that Locate's bounds depend on, the failures of
// Locate and SetColours) is as on a terminal.
//
// The column rules themselves (when a text starts on the next row, where a
// tab stops) are TextScreen's, applied to each kind's own column.
#ifndef JUMB_CONSOLE_OUTPUT_SINK_H_
#define JUMB_CONSOLE_OUTPUT_SINK_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/renderer.h"
#include "console/terminal_io.h"
#include "console/terminal_questions.h"
#include "console/text_screen.h"

namespace jumb {

class OutputSink {
 public:
  virtual ~OutputSink() = default;

  // The screen operations (see TextScreen).
  virtual void ClearScreen() { screen_.ClearScreen(); }
  virtual void Locate(std::optional<int> row, std::optional<int> column) {
    screen_.Locate(row, column);
  }
  virtual void SetColours(std::optional<int> foreground,
                          std::optional<int> background) {
    screen_.SetColours(foreground, background);
  }
  virtual void WriteText(std::string_view text) = 0;
  virtual void WriteLine(std::string_view text) = 0;
  virtual void TabToColumn(int n) = 0;
  virtual void WriteNumberField(int value, int width) = 0;
  virtual void SoundBell() = 0;
  virtual void ToggleKeyLabelLine() { screen_.ToggleKeyLabelLine(); }
  // Plain characters at the cursor, without the fit rule, and a line end.
  virtual void WriteAtCursor(std::string_view text) = 0;
  virtual void LineEnd() = 0;

  // The echo of line input (console/line_echo.h), shown only on a
  // terminal; elsewhere these do nothing. A glyph at the cursor (after a
  // line end from the pending-wrap column), a line end of the echo, the
  // cursor put on a cell, shown in a shape or hidden.
  virtual void EchoGlyph(std::uint8_t /*byte*/) {}
  virtual void EchoLineEnd() {}
  virtual void EchoCursor(int /*row*/, int /*column*/) {}
  virtual void ShowCursor(CursorShape /*shape*/) {}
  virtual void HideCursor() {}
  // The cursor (column 81: pending wrap).
  int cursor_row() const { return screen_.row(); }
  int cursor_column() const { return screen_.column(); }

  // Sends what has changed to standard output now.
  virtual void Flush() = 0;
  // The last output of the run: the key-label row removed, then as Flush
  // (on a terminal its last frame, which gives the user's cursor and
  // colours back).
  virtual void Finish() = 0;

  // Whether standard output is the terminal (echo and prompts depend on it).
  virtual bool IsTerminal() const = 0;

  TextScreen& screen() { return screen_; }

 protected:
  explicit OutputSink(TerminalIo& io) : io_(io) {}
  TerminalIo& io_;
  TextScreen screen_;
};

class TerminalSink : public OutputSink {
 public:
  // `answers` (may be null) is read at every flush: while the shape
  // question is still to be put the shape is left alone; a shape it has
  // reported turns the shapes on and is given back at the end, by the last
  // frame and by a signal-time restore. The terminal is of `family`, its
  // characters written by `glyphs`.
  TerminalSink(TerminalIo& io, const TerminalFamily& family,
               GlyphEncoder glyphs, const TerminalQuestions* answers);

  void WriteText(std::string_view text) override { screen_.WriteText(text); }
  void WriteLine(std::string_view text) override { screen_.WriteLine(text); }
  void TabToColumn(int n) override { screen_.TabToColumn(n); }
  void WriteNumberField(int value, int width) override {
    screen_.WriteNumberField(value, width);
  }
  // The bell goes out with the frame it ends: what was written before it is
  // on view when it sounds, and what follows comes after it.
  void SoundBell() override;
  void WriteAtCursor(std::string_view text) override {
    screen_.WriteAtCursor(text);
  }
  void LineEnd() override { screen_.LineEnd(); }
  void EchoGlyph(std::uint8_t byte) override { screen_.PutGlyph(byte); }
  void EchoLineEnd() override { screen_.LineEnd(); }
  void EchoCursor(int row, int column) override {
    screen_.SetCursor(row, column);
  }
  void ShowCursor(CursorShape shape) override { screen_.ShowCursor(shape); }
  void HideCursor() override { screen_.HideCursor(); }
  void Flush() override;
  void Finish() override;
  bool IsTerminal() const override { return true; }

  // Called with the model before every frame is made (none: nothing), for
  // what must be settled before it is drawn: the terminal's encoding.
  void BeforeFrame(std::function<void(const TextScreen&)> hook) {
    before_frame_ = std::move(hook);
  }
  // From the next frame on, characters are written by `glyphs`.
  void UseGlyphs(GlyphEncoder glyphs) {
    renderer_.UseGlyphs(std::move(glyphs));
  }

 private:
  void FitToTerminal();
  void TakeAnswers();
  const TerminalFamily family_;  // read by the renderer at every frame
  const TerminalQuestions* answers_;
  Renderer renderer_;
  std::string shape_taken_;  // the shape the signal restore has
  std::function<void(const TextScreen&)> before_frame_;
};

class RedirectedSink : public OutputSink {
 public:
  explicit RedirectedSink(TerminalIo& io) : OutputSink(io) {}

  void WriteText(std::string_view text) override;
  void WriteLine(std::string_view text) override;
  void TabToColumn(int n) override;
  void WriteNumberField(int value, int width) override;
  void SoundBell() override;
  void WriteAtCursor(std::string_view text) override;
  void LineEnd() override;
  void Flush() override;
  void Finish() override;
  bool IsTerminal() const override { return false; }

 private:
  void Bytes(std::string_view text);
  void BytesLineEnd();
  void Fit(std::string_view text);
  void WriteOut();

  int column_ = 1;  // of the bytes: 1 after a line end
  std::string pending_;
};

}  // namespace jumb

#endif  // JUMB_CONSOLE_OUTPUT_SINK_H_
