/*
 * Settles once how the console takes color and how wide East Asian text counts, then writes lines
 * to suit. prepareConsole turns the environment and the console's mode into a ConsoleState, and
 * ConsoleWriter picks its ColorOutput from that: one passes bytes through, the other turns color
 * sequences into console attribute calls. Colored lines are composed the same way for both, so
 * only the chosen output knows the difference. The version without arguments fills the global that
 * consoleState returns; until it has run, callers see a default ConsoleState.
 */
#include "platform/console.h"

#include <array>
#include <charconv>

#include "base/decimal.h"
#include "text/display_width.h"

using platform::kBackgroundMask;
using platform::kEnableProcessedOutput;
using platform::kEnableVirtualTerminalProcessing;
using platform::kForegroundBlue;
using platform::kForegroundGreen;
using platform::kForegroundIntensity;
using platform::kForegroundRed;

ConsoleEnvironment readConsoleEnvironment() {
  return {platform::getEnvironment("NO_COLOR"), platform::getEnvironment("TERM"),
          platform::getEnvironment("PERMINA_EAST_ASIAN")};
}

// Splits at the first four dashes and tests each part: "\msys-1a2b-pty0-to-master" gives "\msys",
// "1a2b", "pty0", "to" and "master", and passes. Fewer than five parts fail, and whatever follows
// a fifth dash is not looked at.
bool isCygwinPtyPipeName(std::string_view name) {
  std::array<std::string_view, 5> parts;
  std::size_t count = 0;
  while (count < parts.size()) {
    const std::size_t dash = name.find('-');
    parts[count++] = name.substr(0, dash);
    if (dash == std::string_view::npos) break;
    name.remove_prefix(dash + 1);
  }
  if (count < parts.size()) return false;
  const std::string_view first = parts[0];
  return (first == "\\msys" || first == "\\cygwin" || first == "\\Device\\NamedPipe\\msys" ||
          first == "\\Device\\NamedPipe\\cygwin") &&
         !parts[1].empty() && parts[2].substr(0, 3) == "pty" && (parts[3] == "from" || parts[3] == "to") &&
         parts[4] == "master";
}

ConsoleState prepareConsole(const ConsoleEnvironment& env, platform::ConsoleServices& console) {
  ConsoleState state;
  std::uint32_t mode = 0;
  // Read before step 3 changes the mode, because step 2 must judge the console as it was found.
  const bool isConsole = console.getConsoleMode(mode);

  // 1. Colors.
  if (env.noColor && !env.noColor->empty()) {
    state.colorOff = true;
  } else if (env.term && *env.term == "dumb") {
    state.colorOff = true;
  } else if (isConsole) {
    state.colorOff = false;
  } else if (const auto name = console.pipeName(); name && isCygwinPtyPipeName(*name)) {
    state.colorOff = false;
  } else {
    // Neither a console nor a terminal's pipe, a redirected file for example, so no escape
    // sequences may end up in the output.
    state.colorOff = true;
  }

  // 2. A console that cannot process escape sequences now gets its colors
  // through attributes, also once step 3 has switched the processing on.
  if (isConsole && (mode & kEnableVirtualTerminalProcessing) == 0) {
    state.useAttributeWriter = true;
    std::uint16_t attributes = 0;
    if (console.getTextAttributes(attributes)) state.savedAttributes = attributes;
  }

  // 3. Escape-sequence processing, whatever the colors; a refusal is ignored.
  if (isConsole) console.setConsoleMode(mode | kEnableProcessedOutput | kEnableVirtualTerminalProcessing);

  // 4. East-Asian width.
  if (env.eastAsian && !env.eastAsian->empty()) {
    // A non-empty value overrules the code page: "1" means wide, and any other text, "0" included,
    // means narrow.
    state.eastAsianMode = *env.eastAsian == "1";
  } else {
    switch (console.getConsoleOutputCP()) {
      case 932: case 936: case 949: case 950: case 51932:
        state.eastAsianMode = true;
        break;
      default:
        state.eastAsianMode = false;
    }
  }
  return state;
}

namespace {
ConsoleState gConsoleState;
}  // namespace

void prepareConsole() { gConsoleState = prepareConsole(readConsoleEnvironment(), platform::consoleServices()); }

const ConsoleState& consoleState() { return gConsoleState; }

attributeWriter::attributeWriter(BufferedOutput& out, platform::ConsoleServices& console, std::uint16_t saved)
    : out_(out), console_(console), saved_(saved) {}

// Passes text on in runs and swallows escape sequences. For "a\x1b[91mb" it writes "a", applies
// 91, then writes "b". The state and parameters are members, so a sequence cut between two calls
// is finished by the second.
void attributeWriter::write(std::string_view bytes) {
  std::size_t textStart = 0;
  const auto passText = [&](std::size_t end) {
    if (end > textStart) out_.write(bytes.substr(textStart, end - textStart));
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (state_) {
      case State::kText:
        if (b == 0x1B) {
          passText(i);
          state_ = State::kEscape;
        }
        break;
      case State::kEscape:
        if (b == '[') {
          state_ = State::kCsi;
          params_.clear();
          sgrCandidate_ = true;
          textStart = i + 1;
        } else {
          // An escape not followed by "[" is dropped; the byte is text again.
          state_ = State::kText;
          textStart = i;
          if (b == 0x1B) {
            state_ = State::kEscape;
          }
        }
        break;
      case State::kCsi:
        if (b >= 0x30 && b <= 0x3F) {  // parameter bytes
          // Other parameter bytes, such as the "?" in "\x1b[?25l", rule out a color change, but
          // the sequence is still swallowed up to its final byte.
          if (!((b >= '0' && b <= '9') || b == ';')) sgrCandidate_ = false;
          // The cap bounds memory when a sequence never ends; further bytes are swallowed without
          // being kept.
          if (params_.size() < 256) params_.push_back(static_cast<char>(b));
        } else if (b >= 0x20 && b <= 0x2F) {  // intermediate bytes
          sgrCandidate_ = false;
        } else if (b >= 0x40 && b <= 0x7E) {  // final byte
          if (b == 'm' && sgrCandidate_) applySgr();
          state_ = State::kText;
          textStart = i + 1;
        } else {
          // Not a control sequence after all: drop what was read of it.
          state_ = b == 0x1B ? State::kEscape : State::kText;
          // An escape byte opens a new sequence and is skipped; any other byte, such as a line
          // feed, is kept as the start of the next text run.
          textStart = i + (b == 0x1B ? 1 : 0);
        }
        break;
    }
  }
  if (state_ == State::kText) passText(bytes.size());
}

// Applies the parameters from left to right, each on top of the last: "0;91" first restores the
// saved attributes, then sets bright red on their background. Empty parameters still run the loop
// once, so "\x1b[m" resets.
void attributeWriter::applySgr() {
  // Text written so far must reach the console in the colors it was written in.
  out_.flush();
  std::uint16_t current = saved_;
  if (!console_.getTextAttributes(current)) current = saved_;
  std::string_view rest = params_;
  while (true) {
    const std::size_t semi = rest.find(';');
    const std::string_view param = rest.substr(0, semi);
    unsigned code = 0;  // an empty parameter is 0
    if (!param.empty()) {
      const auto [ptr, ec] = std::from_chars(param.data(), param.data() + param.size(), code);
      // A failed from_chars leaves code at 0, which would count as a reset, so a value without a
      // case replaces it.
      if (ec != std::errc() || ptr != param.data() + param.size()) code = 1000;  // too large: no effect
    }
    const std::uint16_t background = current & kBackgroundMask;
    std::optional<std::uint16_t> next;
    switch (code) {
      case 0: next = saved_; break;
      case 31: next = background | kForegroundRed; break;
      case 91: next = background | kForegroundRed | kForegroundIntensity; break;
      case 93: next = background | kForegroundRed | kForegroundGreen | kForegroundIntensity; break;
      case 96: next = background | kForegroundGreen | kForegroundBlue | kForegroundIntensity; break;
      default: break;  // the program writes no other code
    }
    if (next) {
      console_.setTextAttributes(*next);
      current = *next;
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
}

namespace {

class PlainColorOutput final : public ColorOutput {
public:
  explicit PlainColorOutput(BufferedOutput& out) : out_(out) {}
  void write(std::string_view bytes) override { out_.write(bytes); }

private:
  BufferedOutput& out_;
};

}  // namespace

ConsoleWriter::ConsoleWriter(BufferedOutput& out, const ConsoleState& state, platform::ConsoleServices& console)
    : out_(out), state_(state) {
  if (state.useAttributeWriter) {
    colorOutput_ = std::make_unique<attributeWriter>(out, console, state.savedAttributes);
  } else {
    colorOutput_ = std::make_unique<PlainColorOutput>(out);
  }
}

// Goes straight to the buffer, past colorOutput_, so escape sequences in the text are not
// translated here.
void ConsoleWriter::printLine(std::string_view text) {
  out_.write(text);
  out_.write("\n");
}

void ConsoleWriter::printColoredLine(int code, std::string_view text) {
  line_.clear();
  appendColoredLine(line_, code, text);
  // One write, so the line and its sequences reach the device together.
  colorOutput_->write(line_);
}

// The line feed comes before the reset: code 91 and "abc" give "\x1b[91mabc\n\x1b[0m". Text that
// already ends in a line feed gets no second one.
void ConsoleWriter::appendColoredLine(std::string& out, int code, std::string_view text) const {
  if (!state_.colorOff) {
    out.append("\x1b[");
    appendInt(out, code);
    out.push_back('m');
  }
  out.append(text);
  if (text.empty() || text.back() != '\n') out.push_back('\n');
  if (!state_.colorOff) out.append("\x1b[0m");
}

std::size_t ConsoleWriter::displayWidth(std::string_view text) const {
  return text::displayWidth(text, state_.eastAsianMode);
}
