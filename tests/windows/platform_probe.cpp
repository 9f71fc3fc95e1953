// Drives the Windows platform layer from a real process, so that tests can
// give it real consoles and pipes:
//
//   platform_probe args ARG...   each argument after "args" on a line of its own
//   platform_probe split         UTF-8 cut inside characters across writes, then a line feed
//   platform_probe read          everything read from standard input, as hex, then "end"
//   platform_probe long          300 numbered lines of 100 "x" in a single write
//   platform_probe console       the console preparation's decisions and the mode it left
//   platform_probe alone         whether the console is this process's alone, "alone=0" or "alone=1"
//   platform_probe interrupt     after a copy that failed to start, "ready", then whether a
//                                Ctrl+C reaches this process's own handler
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/platform.h"

namespace {

void writeArguments(const std::vector<std::string>& arguments) {
  std::string out;
  for (std::size_t i = 1; i < arguments.size(); ++i) out += arguments[i] + "\n";
  platform::standardOutput().write(out);
}

void writeSplit() {
  // 令 (E4 BB A4) cut after each byte, U+1F338 (F0 9F 8C B8) after its first,
  // then an ill-formed byte and "|" to show where it ends.
  for (const std::string_view piece : {"\xE4", "\xBB", "\xA4", "\xF0", "\x9F\x8C\xB8", "\xFF|", "\n"}) {
    platform::standardOutput().write(piece);
  }
}

void writeLong() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " " + std::string(100, 'x') + "\n";
  platform::standardOutput().write(text);
}

void writeConsoleState() {
  prepareConsole();
  const ConsoleState& state = consoleState();
  std::uint32_t mode = 0;
  const bool console = platform::consoleServices().getConsoleMode(mode);
  char line[128];
  std::snprintf(line, sizeof line, "colorOff=%d attributeWriter=%d saved=%04x eastAsian=%d mode=%s\n",
                state.colorOff, state.useAttributeWriter, static_cast<unsigned>(state.savedAttributes),
                state.eastAsianMode, console ? (mode & 5) == 5 ? "vt" : "plain" : "none");
  platform::standardOutput().write(line);
}

void writeInput() {
  std::string all;
  char buffer[7];  // small, so that converted text is handed out in pieces
  std::string error;
  for (;;) {
    const io::ReadResult r = platform::standardInput().read(buffer, sizeof buffer);
    if (r.error) {
      error = *r.error;
      break;
    }
    if (r.end) break;
    all.append(buffer, r.count);
  }
  std::string line = "bytes:";
  for (const char c : all) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(c));
    line += hex;
  }
  line += error.empty() ? "\nend\n" : "\nerror: " + error + "\n";
  platform::standardOutput().write(line);
}

std::atomic<bool> interrupted{false};

BOOL WINAPI recordInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  interrupted = true;
  return TRUE;
}

void writeInterrupt() {
  SetConsoleCtrlHandler(recordInterrupt, TRUE);
  // The copy's start fails, but the launcher's settings were made around it.
  const Result<int> status = platform::processServices().runCopy("Z:\\no\\such\\directory\\permina.exe", "--run");
  platform::standardOutput().write(status ? "started\n" : "ready\n");
  for (int i = 0; i < 100 && !interrupted; ++i) Sleep(50);
  platform::standardOutput().write(interrupted ? "interrupt seen\n" : "interrupt not seen\n");
}

}  // namespace

int main(int argc, char** argv) {
  platform::startProcess();
  const std::vector<std::string> arguments = platform::commandLineArguments(argc, argv);
  const std::string mode = arguments.empty() ? "" : arguments[0];
  if (mode == "args") writeArguments(arguments);
  if (mode == "split") writeSplit();
  if (mode == "read") writeInput();
  if (mode == "long") writeLong();
  if (mode == "console") writeConsoleState();
  if (mode == "alone") platform::standardOutput().write(platform::isConsoleOwnedAlone() ? "alone=1\n" : "alone=0\n");
  if (mode == "interrupt") writeInterrupt();
  return 0;
}
