// The platform layer on Windows. This is the only file of the program that
// includes <windows.h>; it calls the wide (W) functions only and converts
// between their UTF-16 and the program's UTF-8 at this boundary.
#include "platform/platform.h"
#include "platform/new_file.h"
#include "platform/cp932_system.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/command_line_quoting.h"
#include "base/decimal.h"
#include "text/utf16.h"

namespace platform {

namespace {

// char16_t and wchar_t are both UTF-16 units on Windows but distinct types;
// the copies keep clear of aliasing one as the other.
std::wstring toWide(std::string_view utf8) {
  const std::u16string units = text::toUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string fromWide(const wchar_t* units, std::size_t count) {
  return text::toUtf8(std::u16string(units, units + count));
}

std::string fromWide(const std::wstring& units) { return fromWide(units.data(), units.size()); }

// The system's description of an error code, without its closing line break.
std::string describeError(DWORD code) {
  wchar_t buffer[1024];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  std::wstring message(buffer, length);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) {
    std::string text = "システムエラー ";
    appendInt(text, code);
    return text;
  }
  return fromWide(message);
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

class ConsoleServicesImpl final : public ConsoleServices {
public:
  bool getConsoleMode(std::uint32_t& mode) override {
    DWORD m = 0;
    if (!GetConsoleMode(output(), &m)) return false;
    mode = m;
    return true;
  }
  void setConsoleMode(std::uint32_t mode) override { SetConsoleMode(output(), mode); }
  bool getTextAttributes(std::uint16_t& attributes) override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output(), &info)) return false;
    attributes = info.wAttributes;
    return true;
  }
  void setTextAttributes(std::uint16_t attributes) override {
    SetConsoleTextAttribute(output(), attributes);
  }
  unsigned getConsoleOutputCP() override { return GetConsoleOutputCP(); }
  std::optional<std::string> pipeName() override {
    const HANDLE handle = output();
    if (GetFileType(handle) != FILE_TYPE_PIPE) return std::nullopt;
    // FILE_NAME_INFO: a DWORD byte count, then the name's UTF-16 units.
    std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                      static_cast<DWORD>(buffer.size()))) {
      return std::nullopt;
    }
    DWORD bytes = 0;
    std::memcpy(&bytes, buffer.data() + offsetof(FILE_NAME_INFO, FileNameLength), sizeof bytes);
    const std::size_t offset = offsetof(FILE_NAME_INFO, FileName);
    std::wstring name(std::min<std::size_t>(bytes, buffer.size() - offset) / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), buffer.data() + offset, name.size() * sizeof(wchar_t));
    return fromWide(name);
  }

private:
  static HANDLE output() { return GetStdHandle(STD_OUTPUT_HANDLE); }
};

// Standard input: a console is read as UTF-8 whatever its input code page,
// a file or pipe byte for byte.
class StandardInput final : public InputStream {
public:
  explicit StandardInput(HANDLE handle) : handle_(handle), console_(isConsole(handle)) {}

  ReadResult read(char* buffer, std::size_t size) override {
    return console_ ? readConsole(buffer, size) : readBytes(buffer, size);
  }

private:
  ReadResult readConsole(char* buffer, std::size_t size) {
    ReadResult result;
    while (pending_.empty() && !ended_) {
      wchar_t units[4096];
      DWORD count = 0;
      if (!ReadConsoleW(handle_, units, static_cast<DWORD>(std::size(units)), &count, nullptr)) {
        result.error = describeError(GetLastError());
        return result;
      }
      if (count == 0) {
        ended_ = true;  // the read was cut short, as by Ctrl+C
        break;
      }
      std::u16string piece(units, units + count);
      // A typed Ctrl+Z arrives as U+001A followed by CR LF; at the start of a
      // line it ends the input.
      for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == 0x1A && atLineStart_) {
          piece.resize(i);
          ended_ = true;
          break;
        }
        atLineStart_ = piece[i] == u'\n';
      }
      converter_.convert(piece, pending_);
      if (ended_) converter_.finish(pending_);
    }
    if (pending_.empty()) {
      result.end = true;
      return result;
    }
    result.count = std::min(size, pending_.size() - taken_);
    std::memcpy(buffer, pending_.data() + taken_, result.count);
    taken_ += result.count;
    if (taken_ == pending_.size()) {
      pending_.clear();
      taken_ = 0;
    }
    return result;
  }

  ReadResult readBytes(char* buffer, std::size_t size) {
    ReadResult result;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, want, &got, nullptr)) {
      const DWORD code = GetLastError();
      // The writer closed its end of the pipe: that is the pipe's end of input.
      if (code == ERROR_BROKEN_PIPE) {
        result.end = true;
      } else {
        result.error = describeError(code);
      }
      return result;
    }
    result.count = got;
    result.end = got == 0;
    return result;
  }

  HANDLE handle_;
  bool console_;
  text::Utf16ToUtf8 converter_;
  std::string pending_;    // converted bytes not yet handed out
  std::size_t taken_ = 0;  // of pending_, already handed out
  bool atLineStart_ = true;
  bool ended_ = false;
};

// Standard output or error: a console gets UTF-16 whatever its output code
// page, a file or pipe the bytes unchanged. One write is one call to the
// system, so that an escape sequence arrives whole.
class StandardOutput final : public OutputStream {
public:
  explicit StandardOutput(HANDLE handle) : handle_(handle), console_(isConsole(handle)) {}

  std::optional<std::string> write(std::string_view bytes) override {
    return console_ ? writeConsole(bytes) : writeBytes(bytes);
  }

private:
  std::optional<std::string> writeConsole(std::string_view bytes) {
    std::u16string units;
    converter_.convert(bytes, units);
    const std::wstring wide(units.begin(), units.end());
    const wchar_t* p = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      // Older consoles refuse a single write of 64 KiB or more; a longer text
      // is cut after a line feed where it can be, and never inside a pair.
      std::size_t chunk = std::min<std::size_t>(left, 16384);
      if (chunk < left) {
        const std::wstring_view piece(p, chunk);
        const std::size_t lineEnd = piece.rfind(L'\n');
        if (lineEnd != std::wstring_view::npos) {
          chunk = lineEnd + 1;
        } else if (p[chunk - 1] >= 0xD800 && p[chunk - 1] <= 0xDBFF) {
          --chunk;
        }
      }
      DWORD written = 0;
      if (!WriteConsoleW(handle_, p, static_cast<DWORD>(chunk), &written, nullptr)) {
        return describeError(GetLastError());
      }
      if (written == 0) return describeError(ERROR_WRITE_FAULT);  // would repeat forever
      p += written;
      left -= written;
    }
    return std::nullopt;
  }

  std::optional<std::string> writeBytes(std::string_view bytes) {
    while (!bytes.empty()) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), want, &written, nullptr)) return describeError(GetLastError());
      if (written == 0) return describeError(ERROR_WRITE_FAULT);
      bytes.remove_prefix(written);
    }
    return std::nullopt;
  }

  HANDLE handle_;
  bool console_;
  text::Utf8ToUtf16 converter_;
};

BOOL WINAPI ignoreInterrupt(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// What running the copy changes in this process, undone when the copy has
// ended or failed to start: the standard handles made inheritable, so that
// the copy gets them, and Ctrl+C and Ctrl+Break ignored. Those reach every
// process of the console: the copy decides what they do, and this process
// ends when the copy has ended. A handler routine, unlike
// SetConsoleCtrlHandler(nullptr, TRUE), is not inherited by the copy.
class CopyStartScope {
public:
  explicit CopyStartScope(const STARTUPINFOW& startup) {
    for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
      DWORD flags = 0;
      // Fails for the console pseudo-handles of Windows 7, which are inherited anyway.
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetHandleInformation(handle, &flags) &&
          SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        saved_[count_++] = {handle, flags & HANDLE_FLAG_INHERIT};
      }
    }
    interruptsIgnored_ = SetConsoleCtrlHandler(ignoreInterrupt, TRUE) != 0;
  }
  ~CopyStartScope() {
    if (interruptsIgnored_) SetConsoleCtrlHandler(ignoreInterrupt, FALSE);
    // Last first: a handle given twice (output and error on one console)
    // ends as it was before the first change.
    while (count_ > 0) {
      --count_;
      SetHandleInformation(saved_[count_].handle, HANDLE_FLAG_INHERIT, saved_[count_].inherit);
    }
  }
  CopyStartScope(const CopyStartScope&) = delete;
  CopyStartScope& operator=(const CopyStartScope&) = delete;

private:
  struct Saved {
    HANDLE handle;
    DWORD inherit;
  };
  Saved saved_[3]{};
  std::size_t count_ = 0;
  bool interruptsIgnored_ = false;
};

// A job object whose processes are ended when its last handle closes, which
// happens when this process ends however it ends: the console window closed,
// or the process ended from outside. Its handle is not inheritable, so the
// copy cannot keep the job, and so itself, alive.
class KillOnCloseJob {
public:
  KillOnCloseJob() : handle_(CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (handle_ != nullptr &&
        !SetInformationJobObject(handle_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(handle_);
      handle_ = nullptr;
    }
  }
  ~KillOnCloseJob() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  KillOnCloseJob(const KillOnCloseJob&) = delete;
  KillOnCloseJob& operator=(const KillOnCloseJob&) = delete;

  bool assign(HANDLE process) const {
    return handle_ != nullptr && AssignProcessToJobObject(handle_, process) != 0;
  }

private:
  HANDLE handle_;
};

class ProcessServicesImpl final : public ProcessServices {
public:
  Result<std::string> executablePath() override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD size = static_cast<DWORD>(path.size());
      const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
      if (length == 0) return Error(describeError(GetLastError()));
      if (length < size) {
        path.resize(length);
        return fromWide(path);
      }
      // Cut short: the path is longer than MAX_PATH (allowed with long-path support).
      if (size >= 0x10000) return Error(describeError(ERROR_INSUFFICIENT_BUFFER));
      path.resize(path.size() * 2);
    }
  }

  Result<int> runCopy(const std::string& path, std::string_view argument) override {
    const std::wstring application = toWide(path);
    std::wstring commandLine = toWide(buildCommandLine({path, std::string(argument)}));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const CopyStartScope scope(startup);
    const KillOnCloseJob job;
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job, so that not a single step of the copy
    // runs outside it.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
      return Error(describeError(GetLastError()));
    }
    // An enclosing job that allows no nested one leaves the copy outside:
    // it then merely outlives a killed waiter, as any child would.
    job.assign(process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    // The copy's status becomes this process's, so that %ERRORLEVEL%,
    // $LASTEXITCODE and $? see what the copy did.
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
  }
};

}  // namespace

void startProcess() {
  // The C runtime would turn "\n" into "\r\n" and stop reading at 0x1A on the
  // standard descriptors; whoever uses them gets the bytes as they are.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}

ConsoleServices& consoleServices() {
  static ConsoleServicesImpl services;
  return services;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 1; i < count; ++i) arguments.push_back(fromWide(wide[i], std::wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}

std::optional<std::string> getEnvironment(const char* name) {
  const std::wstring wideName = toWide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return fromWide(value);
    }
    value.resize(length);  // the size needed, terminating null included
  }
}

InputStream& standardInput() {
  static StandardInput stream(GetStdHandle(STD_INPUT_HANDLE));
  return stream;
}

OutputStream& standardOutput() {
  static StandardOutput stream(GetStdHandle(STD_OUTPUT_HANDLE));
  return stream;
}

OutputStream& standardError() {
  static StandardOutput stream(GetStdHandle(STD_ERROR_HANDLE));
  return stream;
}

bool pathExists(const std::string& path) {
  return !path.empty() && GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isRegularFile(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring wide = toWide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
    return false;
  }
  // Device names such as NUL and CON have file attributes too; the full
  // path of one is \\.\NAME. Only a disk file is a file. An open that fails
  // (a file held by another program) leaves the attributes to decide, and
  // the reading to report it.
  wchar_t full[16];  // enough for the name of a device
  const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
  if (length > 0 && length < std::size(full) && std::wstring_view(full, length).starts_with(L"\\\\.\\")) {
    return false;
  }
  const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return disk;
}

CivilDateTime localNow() {
  // Win32's local time, not the C runtime's: msvcrt misreads TZ values such as Asia/Tokyo.
  SYSTEMTIME now;
  GetLocalTime(&now);
  return CivilDateTime{CivilDate{now.wYear, now.wMonth, now.wDay}, now.wHour, now.wMinute, now.wSecond};
}

ProcessServices& processServices() {
  static ProcessServicesImpl services;
  return services;
}

// --- Files of the roster and their text ---

namespace {

// The reason of a failed open or create, as the user should read it.
std::string describeFileError(DWORD code, bool folder) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return describeFileProblem(FileProblem::notFound, folder);
    case ERROR_ACCESS_DENIED: return describeFileProblem(FileProblem::accessDenied, folder);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return describeFileProblem(FileProblem::inUse, folder);
    case ERROR_INVALID_NAME: return describeFileProblem(FileProblem::badName, folder);
    case ERROR_WRITE_PROTECT: return describeFileProblem(FileProblem::readOnly, folder);
    default: return describeError(code);
  }
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class FileInput final : public InputStream {
public:
  explicit FileInput(HANDLE handle) : handle_(handle) {}
  ~FileInput() override { CloseHandle(handle_); }
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;

  ReadResult read(char* buffer, std::size_t size) override {
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &got, nullptr)) {
      return {0, false, describeError(GetLastError())};
    }
    return {got, got == 0, std::nullopt};
  }

private:
  HANDLE handle_;
};

class WindowsNewFile final : public PublishedFile {
public:
  WindowsNewFile(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsNewFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!published()) DeleteFileW(path_.c_str());
  }
  WindowsNewFile(const WindowsNewFile&) = delete;
  WindowsNewFile& operator=(const WindowsNewFile&) = delete;

private:
  Result<std::size_t> writeSome(std::string_view bytes) override {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), want, &written, nullptr)) return Error(describeError(GetLastError()));
    if (written == 0) return Error(describeError(ERROR_WRITE_FAULT));
    return static_cast<std::size_t>(written);
  }

  bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  std::string closedReason() const override { return describeError(ERROR_INVALID_HANDLE); }

  // Closed before the rename, since a file open without FILE_SHARE_DELETE
  // cannot be renamed.
  std::optional<std::string> flushAndClose(bool flush) override {
    std::optional<std::string> failure;
    if (flush && !FlushFileBuffers(handle_)) failure = describeError(GetLastError());
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return failure;
  }

  Publication rename(const std::string& path, std::string& error) override {
    // Without MOVEFILE_REPLACE_EXISTING an existing file of that name stays.
    if (!MoveFileExW(path_.c_str(), toWide(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD code = GetLastError();
      if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Publication::nameTaken;
      error = describeFileError(code, false);
      return Publication::failed;
    }
    return Publication::published;
  }

  HANDLE handle_;
  std::wstring path_;  // the temporary name
};

}  // namespace

bool convertCp932BySystem(std::string_view bytes, std::string& out) {
  if (bytes.empty()) return true;
  if (bytes.size() > (1u << 30)) return false;
  const int size = static_cast<int>(bytes.size());
  // Every character of code page 932 is one UTF-16 unit, at most one per byte.
  std::wstring units(bytes.size(), L'\0');
  const int count = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), size, units.data(), size);
  if (count <= 0) return false;
  out += fromWide(units.data(), static_cast<std::size_t>(count));
  return true;
}

namespace {

// Opens an existing file for reading. Excel keeps a workbook it has open
// locked against writing, not reading; sharing everything lets us read it
// all the same. INVALID_HANDLE_VALUE with `error` set on failure.
HANDLE openForReading(const std::wstring& path, DWORD flags, std::string& error) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS and says "access denied".
    error = code == ERROR_ACCESS_DENIED && isFolder(path) ? describeFileProblem(FileProblem::isFolder, false)
                                                          : describeFileError(code, false);
  }
  return handle;
}

class FileAtOffsets final : public io::RandomAccessInput {
public:
  FileAtOffsets(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}
  ~FileAtOffsets() override { CloseHandle(handle_); }
  FileAtOffsets(const FileAtOffsets&) = delete;
  FileAtOffsets& operator=(const FileAtOffsets&) = delete;

  std::uint64_t size() const override { return size_; }

  std::optional<std::string> readAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    while (count > 0) {
      // On a handle opened for synchronous reads, the OVERLAPPED only says
      // where to read; the call still waits for the bytes.
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, std::size_t{1} << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, buffer, want, &got, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) return describeFileProblem(FileProblem::shrunk, false);
        return describeError(code);
      }
      if (got == 0) return describeFileProblem(FileProblem::shrunk, false);
      buffer += got;
      offset += got;
      count -= got;
    }
    return std::nullopt;
  }

private:
  HANDLE handle_;
  std::uint64_t size_;
};

}  // namespace

Result<std::unique_ptr<InputStream>> openInputFile(const std::string& path) {
  std::string error;
  const HANDLE handle = openForReading(toWide(path), FILE_FLAG_SEQUENTIAL_SCAN, error);
  if (handle == INVALID_HANDLE_VALUE) return Error(std::move(error));
  return std::unique_ptr<InputStream>(std::make_unique<FileInput>(handle));
}

Result<std::unique_ptr<io::RandomAccessInput>> openRandomAccessFile(const std::string& path) {
  std::string error;
  const HANDLE handle = openForReading(toWide(path), FILE_FLAG_RANDOM_ACCESS, error);
  if (handle == INVALID_HANDLE_VALUE) return Error(std::move(error));
  // A pipe or a device (a named pipe, NUL, CON) opens too, but has no offsets.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return Error(describeFileProblem(FileProblem::notDiskFile, false));
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    const DWORD code = GetLastError();
    CloseHandle(handle);
    return Error(describeError(code));
  }
  return std::unique_ptr<io::RandomAccessInput>(
      std::make_unique<FileAtOffsets>(handle, static_cast<std::uint64_t>(size.QuadPart)));
}

Result<std::unique_ptr<NewFile>> createNewFile(const std::string& folderPrefix) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring path = toWide(folderPrefix + "~permina-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(counter++) + ".tmp");
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return std::unique_ptr<NewFile>(std::make_unique<WindowsNewFile>(handle, std::move(path)));
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return Error(describeFileError(code, true));
  }
  return Error(describeError(ERROR_FILE_EXISTS));
}

bool isConsoleOwnedAlone() {
  // Two slots: only a count of 1 matters, and a larger count is still returned.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace platform
