#include "tests/windows/console_harness.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "text/utf16.h"

namespace harness {

namespace {

// A ceiling for a run that hangs, not a measure: on a machine busy with
// other builds a long write to the console took 28 s under Wine.
constexpr DWORD kTimeLimitMs = 120000;

std::string toUtf8(const std::wstring& wide) {
  return text::toUtf8(std::u16string(wide.begin(), wide.end()));
}

std::wstring toWide(const std::string& utf8) {
  const std::u16string units = text::toUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string describe(const char* what, DWORD code) {
  return std::string(what) + " failed, error " + std::to_string(code);
}

void applyEnvironment(const Environment& environment) {
  for (const wchar_t* name : {L"NO_COLOR", L"TERM", L"PERMINA_EAST_ASIAN"}) {
    SetEnvironmentVariableW(name, nullptr);
  }
  for (const auto& [name, value] : environment) {
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  }
}

// A job that kills whatever is left in it when it is closed.
class Job {
public:
  Job() : handle_(CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (handle_) SetInformationJobObject(handle_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  ~Job() {
    if (handle_) CloseHandle(handle_);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  bool assign(HANDLE process) { return handle_ && AssignProcessToJobObject(handle_, process); }
  void terminate() {
    if (handle_) TerminateJobObject(handle_, 1);
  }

  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (handle_) QueryInformationJobObject(handle_, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr);
    return info;
  }

private:
  HANDLE handle_;
};

// Starts the program suspended inside `job`, with the given standard handles.
bool start(const std::wstring& program, const std::wstring& commandLine, HANDLE in, HANDLE out, HANDLE err,
           Job& job, PROCESS_INFORMATION& process, Outcome& outcome, bool resume = true) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring line = commandLine;
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &process)) {
    outcome.startError = describe("CreateProcessW", GetLastError());
    return false;
  }
  if (!job.assign(process.hProcess)) {
    outcome.startError = describe("AssignProcessToJobObject", GetLastError());
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return false;
  }
  if (resume) {
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
  }
  outcome.started = true;
  return true;
}

// Waits until the program and everything it started have ended.
void waitForAll(const Job& job, const PROCESS_INFORMATION& process, DWORD startTick, Outcome& outcome) {
  const auto left = [&] {
    const DWORD spent = GetTickCount() - startTick;
    return spent < kTimeLimitMs ? kTimeLimitMs - spent : 0;
  };
  WaitForSingleObject(process.hProcess, left());
  outcome.leftRunning = job.accounting().ActiveProcesses;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &code);
  outcome.exitCode = code;
  while (job.accounting().ActiveProcesses > 0 && left() > 0) Sleep(10);
  outcome.finished = code != STILL_ACTIVE && job.accounting().ActiveProcesses == 0;
  outcome.processes = job.accounting().TotalProcesses;
}

INPUT_RECORD key(char16_t unit, bool down) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& k = record.Event.KeyEvent;
  k.bKeyDown = down;
  k.wRepeatCount = 1;
  k.uChar.UnicodeChar = static_cast<wchar_t>(unit);
  if (unit == u'\r') k.wVirtualKeyCode = VK_RETURN;
  if (unit == 0x1A) {  // Ctrl+Z
    k.wVirtualKeyCode = 'Z';
    k.dwControlKeyState = LEFT_CTRL_PRESSED;
  }
  return record;
}

HANDLE openInheritable(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

// Reads `handle` to its end.
std::string drain(HANDLE handle) {
  std::string data;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) data.append(buffer, got);
  return data;
}

BOOL WINAPI ignoreInterrupt(DWORD) { return TRUE; }

// Whether a row of the console's screen starts with `prefix`.
bool screenShows(HANDLE out, const std::string& prefix) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return false;
  const std::wstring wanted = toWide(prefix);
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    std::wstring chars(wanted.size(), L' ');
    DWORD count = 0;
    ReadConsoleOutputCharacterW(out, chars.data(), static_cast<DWORD>(chars.size()), COORD{0, y}, &count);
    if (count == wanted.size() && chars == wanted) return true;
  }
  return false;
}

}  // namespace

int ConsoleScreen::findRow(const std::string& prefix) const {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::uint16_t> ConsoleScreen::textAttributes(int row, std::size_t cellCount) const {
  std::set<std::uint16_t> seen;
  if (row < 0 || static_cast<std::size_t>(row) >= cells.size()) return {};
  const auto& line = cells[static_cast<std::size_t>(row)];
  for (std::size_t i = 0; i < cellCount && i < line.size(); ++i) seen.insert(line[i]);
  return std::vector<std::uint16_t>(seen.begin(), seen.end());
}

std::string ConsoleScreen::text() const {
  std::string all;
  for (const std::string& row : rows) all += row + "\n";
  return all;
}

// The rows of the screen down to the cursor, and the state at the end.
void readScreen(HANDLE out, ConsoleScreen& screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  screen.endAttributes = info.wAttributes;
  screen.outputCodePage = GetConsoleOutputCP();
  const SHORT width = info.dwSize.X;
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    std::wstring chars(static_cast<std::size_t>(width), L' ');
    std::vector<WORD> attributes(static_cast<std::size_t>(width), 0);
    DWORD count = 0;
    ReadConsoleOutputCharacterW(out, chars.data(), static_cast<DWORD>(width), COORD{0, y}, &count);
    chars.resize(count);
    ReadConsoleOutputAttribute(out, attributes.data(), static_cast<DWORD>(width), COORD{0, y}, &count);
    chars.erase(chars.find_last_not_of(L' ') + 1);
    screen.rows.push_back(toUtf8(chars));
    screen.cells.emplace_back(attributes.begin(), attributes.begin() + count);
  }
}

ConsoleScreen runInConsole(const std::wstring& program, const std::wstring& commandLine,
                           const ConsoleOptions& options) {
  ConsoleScreen screen;
  // A process can hold one console only, and Wine gives every process one.
  FreeConsole();
  if (!AllocConsole()) {
    screen.startError = describe("AllocConsole", GetLastError());
    return screen;
  }
  const HANDLE in = openInheritable(L"CONIN$");
  const HANDLE out = openInheritable(L"CONOUT$");
  // Room for a whole dialogue without scrolling or wrapping.
  SetConsoleScreenBufferSize(out, COORD{200, 600});
  if (options.codePage != 0) {
    SetConsoleOutputCP(options.codePage);
    SetConsoleCP(options.codePage);
  }
  if (options.attributes) SetConsoleTextAttribute(out, *options.attributes);
  if (options.virtualTerminal) {
    DWORD mode = 0;
    GetConsoleMode(out, &mode);
    SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  screen.startAttributes = info.wAttributes;

  // Typed ahead: the program reads the keys when it asks for a line.
  std::vector<INPUT_RECORD> keys;
  for (const char16_t unit : options.typed) {
    keys.push_back(key(unit, true));
    keys.push_back(key(unit, false));
  }
  DWORD written = 0;
  if (!keys.empty()) WriteConsoleInputW(in, keys.data(), static_cast<DWORD>(keys.size()), &written);

  applyEnvironment(options.environment);
  Job job;
  PROCESS_INFORMATION process{};
  const DWORD startTick = GetTickCount();
  if (start(program, commandLine, in, out, out, job, process, screen)) {
    if (!options.interruptAfter.empty()) {
      while (!screenShows(out, options.interruptAfter) && GetTickCount() - startTick < kTimeLimitMs) Sleep(10);
      // A handler routine, not the ignore flag, which processes started
      // later would inherit.
      SetConsoleCtrlHandler(ignoreInterrupt, TRUE);
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    }
    waitForAll(job, process, startTick, screen);
    // The relaunched copy is attached to this console too.
    DWORD ids[16];
    while (GetConsoleProcessList(ids, 16) > 1 && GetTickCount() - startTick < kTimeLimitMs) Sleep(10);
    CloseHandle(process.hProcess);
  }

  readScreen(out, screen);
  CloseHandle(in);
  CloseHandle(out);
  FreeConsole();
  SetConsoleCtrlHandler(ignoreInterrupt, FALSE);
  return screen;
}

AloneScreen runAloneInConsole(const std::wstring& program, const std::wstring& commandLine,
                              const std::wstring& written) {
  AloneScreen screen;
  FreeConsole();
  if (!AllocConsole()) {
    screen.startError = describe("AllocConsole", GetLastError());
    return screen;
  }
  HANDLE in = openInheritable(L"CONIN$");
  HANDLE out = openInheritable(L"CONOUT$");
  SetConsoleScreenBufferSize(out, COORD{200, 600});
  applyEnvironment({});
  Job job;
  PROCESS_INFORMATION process{};
  const DWORD startTick = GetTickCount();
  const bool started = start(program, commandLine, in, out, out, job, process, screen, false);
  CloseHandle(in);
  CloseHandle(out);
  // The program alone on its console from its first step, as after a drop.
  FreeConsole();
  if (!started) {
    AllocConsole();
    return screen;
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  while (GetFileAttributesW(written.c_str()) == INVALID_FILE_ATTRIBUTES &&
         WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT && GetTickCount() - startTick < kTimeLimitMs) {
  }
  // Time to say what it wrote and to start waiting, before the harness
  // attaches: the program waits for Enter only on a console of its own, so
  // no attaching earlier. 1 s was enough on an idle machine; 3 s spans a
  // busy one.
  Sleep(3000);
  DWORD code = 0;
  screen.waited = GetExitCodeProcess(process.hProcess, &code) && code == STILL_ACTIVE;
  if (AttachConsole(process.dwProcessId)) {
    in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
    out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    readScreen(out, screen);
    const INPUT_RECORD enter[] = {key(u'\r', true), key(u'\r', false)};
    DWORD typed = 0;
    WriteConsoleInputW(in, enter, 2, &typed);
    CloseHandle(in);
    CloseHandle(out);
  }
  waitForAll(job, process, startTick, screen);
  CloseHandle(process.hProcess);
  FreeConsole();
  AllocConsole();
  return screen;
}

PipeResult runWithPipes(const std::wstring& program, const std::wstring& commandLine, const PipeOptions& options) {
  PipeResult result;
  // Without a console to inherit, Wine would start a console host for the
  // program, which the job would count; fails harmlessly when there is one.
  AllocConsole();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr,
         errWrite = nullptr;
  CreatePipe(&inRead, &inWrite, &inherit, 0);
  CreatePipe(&errRead, &errWrite, &inherit, 0);
  if (options.outputPipeName.empty()) {
    CreatePipe(&outRead, &outWrite, &inherit, 0);
  } else {
    outRead = CreateNamedPipeW(options.outputPipeName.c_str(), PIPE_ACCESS_INBOUND,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
    outWrite = CreateFileW(options.outputPipeName.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  }
  // Only the child's ends are inherited.
  for (const HANDLE own : {inWrite, outRead, errRead}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);

  applyEnvironment(options.environment);
  Job job;
  PROCESS_INFORMATION process{};
  const DWORD startTick = GetTickCount();
  const bool started = start(program, commandLine, inRead, outWrite, errWrite, job, process, result);
  // Closed here, the pipes end when the last of the program's processes ends.
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  std::thread feeder([&] {
    DWORD written = 0;
    if (started && !options.input.empty()) {
      WriteFile(inWrite, options.input.data(), static_cast<DWORD>(options.input.size()), &written, nullptr);
    }
    CloseHandle(inWrite);
  });
  std::thread errors([&] { result.err = drain(errRead); });
  // A program that hangs is ended, which ends the pipes too.
  const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread watchdog([&] {
    if (WaitForSingleObject(done, kTimeLimitMs) == WAIT_TIMEOUT) job.terminate();
  });
  result.out = drain(outRead);
  SetEvent(done);
  watchdog.join();
  CloseHandle(done);
  feeder.join();
  errors.join();
  if (started) {
    waitForAll(job, process, startTick, result);
    CloseHandle(process.hProcess);
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

PipeResult runAndTerminate(const std::wstring& program, const std::wstring& commandLine, const std::string& shown) {
  PipeResult result;
  AllocConsole();  // as in runWithPipes
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  CreatePipe(&inRead, &inWrite, &inherit, 0);
  CreatePipe(&outRead, &outWrite, &inherit, 0);
  for (const HANDLE own : {inWrite, outRead}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);

  applyEnvironment({});
  Job job;
  PROCESS_INFORMATION process{};
  const DWORD startTick = GetTickCount();
  const bool started = start(program, commandLine, inRead, outWrite, outWrite, job, process, result);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  std::mutex lock;
  std::string out;
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      const std::lock_guard<std::mutex> guard(lock);
      out.append(buffer, got);
    }
  });
  const auto outputShows = [&] {
    const std::lock_guard<std::mutex> guard(lock);
    return out.find(shown) != std::string::npos;
  };
  if (started) {
    while (!outputShows() && GetTickCount() - startTick < kTimeLimitMs) Sleep(10);
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, kTimeLimitMs);
    const DWORD endTick = GetTickCount();
    while (job.accounting().ActiveProcesses > 0 && GetTickCount() - endTick < 5000) Sleep(10);
    result.finished = job.accounting().ActiveProcesses == 0;
    result.processes = job.accounting().TotalProcesses;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = code;
    CloseHandle(process.hProcess);
  }
  // Whatever is left sees the end of its input, and the job ends it anyway.
  CloseHandle(inWrite);
  job.terminate();
  reader.join();
  CloseHandle(outRead);
  result.out = out;
  return result;
}

std::wstring hostPath(const std::string& path) {
  // Wine shows the host's root directory as drive Z:.
  return toWide(!path.empty() && path[0] == '/' ? "Z:" + path : path);
}

std::wstring perminaPath() { return hostPath(PERMINA_EXE); }
std::wstring probePath() { return hostPath(PLATFORM_PROBE_EXE); }

}  // namespace harness
