// Console output: whether and how colors are shown, colored lines, and the
// display width of texts in terminal columns.
//
// The console is examined once at start (prepareConsole); afterwards its
// state is only read. Colors are SGR escape sequences; on a Windows console
// without escape-sequence processing an attributeWriter turns them into
// console text attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/streams.h"

// SGR codes the program writes.
inline constexpr int kColorRed = 31;
inline constexpr int kColorBrightRed = 91;
inline constexpr int kColorBrightYellow = 93;
inline constexpr int kColorBrightCyan = 96;

// The environment variables that the console preparation reads.
struct ConsoleEnvironment {
  std::optional<std::string> noColor;    // NO_COLOR
  std::optional<std::string> term;       // TERM
  std::optional<std::string> eastAsian;  // PERMINA_EAST_ASIAN
};

ConsoleEnvironment readConsoleEnvironment();

struct ConsoleState {
  bool colorOff = true;             // colored lines written as plain text
  bool useAttributeWriter = false;  // colorOutput is an attributeWriter
  std::uint16_t savedAttributes = 0x0007;  // the console's attributes at start
  bool eastAsianMode = false;       // ambiguous-width characters take two columns
};

// Decides the console state and switches a console to escape-sequence
// processing (the mode is read before the switch, so a console that lacked it
// keeps the attributeWriter for the whole run).
ConsoleState prepareConsole(const ConsoleEnvironment& env, platform::ConsoleServices& console);

// The process-wide preparation at start, over the real environment and
// standard output; consoleState() reads its result afterwards.
void prepareConsole();
const ConsoleState& consoleState();

// True for the pipe names of Cygwin and MSYS2 terminals, such as
// \msys-1888ae32e00d56aa-pty0-to-master.
bool isCygwinPtyPipeName(std::string_view name);

// Where colored lines go: standard output itself, or an attributeWriter.
class ColorOutput {
public:
  virtual ~ColorOutput() = default;
  virtual void write(std::string_view bytes) = 0;
};

// Shows SGR sequences as console text attributes. Text is passed on in order;
// buffered standard output is flushed before each attribute change so the
// text before it is shown in the old colors. Codes 31, 91, 93 and 96 keep the
// background bits; 0 restores the attributes saved at start. Other escape
// sequences are consumed and not shown.
class attributeWriter final : public ColorOutput {
public:
  attributeWriter(BufferedOutput& out, platform::ConsoleServices& console, std::uint16_t saved);
  void write(std::string_view bytes) override;

private:
  void applySgr();

  BufferedOutput& out_;
  platform::ConsoleServices& console_;
  std::uint16_t saved_;
  enum class State { kText, kEscape, kCsi } state_ = State::kText;
  std::string params_;  // parameter bytes of the sequence being read
  bool sgrCandidate_ = true;
};

// The dialogue's view of standard output: plain lines, colored lines and
// display widths under one console state.
class ConsoleWriter {
public:
  ConsoleWriter(BufferedOutput& out, const ConsoleState& state, platform::ConsoleServices& console);

  // `text` and a line feed.
  void printLine(std::string_view text);
  // `text` without a line feed.
  void print(std::string_view text) { out_.write(text); }

  // `text` in color `code`, then a line feed (unless `text` already ends with
  // one), then the reset.
  void printColoredLine(int code, std::string_view text);

  // Appends to `out` the bytes that printColoredLine writes.
  void appendColoredLine(std::string& out, int code, std::string_view text) const;

  // Writes `lines`, plain lines and lines made by appendColoredLine, as
  // printLine and printColoredLine would have written them one by one.
  void printColored(std::string_view lines) { colorOutput_->write(lines); }

  std::size_t displayWidth(std::string_view text) const;

  void flush() { out_.flush(); }

private:
  BufferedOutput& out_;
  const ConsoleState& state_;
  std::unique_ptr<ColorOutput> colorOutput_;
  std::string line_;  // reused for each colored line
};
