// POSIX implementation of the platform layer (Linux, macOS and other Unix
// systems). A terminal counts as a console that already processes escape
// sequences; there is no console code page.
#include "app/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include <poll.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "base/decimal.h"

namespace platform {

namespace {

// Japanese descriptions of the failures a user can meet here.
std::string describeErrno(int error) {
  std::string text;
  switch (error) {
    case EIO: text = "入出力エラーが発生しました"; break;
    case EISDIR: text = "ディレクトリは読み取れません"; break;
    case EBADF: text = "ファイル記述子が無効です"; break;
    case ENOENT: text = "ファイルが見つかりません"; break;
    case EACCES: text = "アクセスが拒否されました"; break;
    case ENOEXEC: text = "実行形式が不正です"; break;
    case ENOMEM: text = "メモリが不足しています"; break;
    case E2BIG: text = "引数が長すぎます"; break;
    case ENAMETOOLONG: text = "パスが長すぎます"; break;
    case ETXTBSY: text = "実行ファイルが使用中です"; break;
    case ENOSPC: text = "ディスクの空き容量が足りません"; break;
    case EPIPE: text = "出力先のパイプが閉じられました"; break;
    case EFBIG: text = "ファイルが大きすぎます"; break;
    default: text = "システムエラーが発生しました"; break;
  }
  text.append(" (errno ");
  appendInt(text, error);
  text.append(")");
  return text;
}

// Waits until `fd` is ready when it was opened non-blocking by someone else.
void waitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

class ConsoleServicesImpl final : public ConsoleServices {
public:
  bool getConsoleMode(std::uint32_t& mode) override {
    if (::isatty(STDOUT_FILENO) == 0) return false;
    mode = kEnableProcessedOutput | kEnableVirtualTerminalProcessing;
    return true;
  }
  void setConsoleMode(std::uint32_t) override {}
  bool getTextAttributes(std::uint16_t&) override { return false; }
  void setTextAttributes(std::uint16_t) override {}
  unsigned getConsoleOutputCP() override { return 0; }
  std::optional<std::string> pipeName() override { return std::nullopt; }
};

class StandardInput final : public InputStream {
public:
  explicit StandardInput(int fd) : fd_(fd) {}
  ReadResult read(char* buffer, std::size_t size) override {
    while (true) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n > 0) return {static_cast<std::size_t>(n), false, std::nullopt};
      if (n == 0) return {0, true, std::nullopt};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitFor(fd_, POLLIN);
        continue;
      }
      return {0, false, describeErrno(errno)};
    }
  }

private:
  int fd_;
};

class StandardOutput final : public OutputStream {
public:
  explicit StandardOutput(int fd) : fd_(fd) {}
  std::optional<std::string> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        waitFor(fd_, POLLOUT);
        continue;
      }
      // A closed or broken stream, a full disk: the rest is dropped. A write
      // of 0 bytes would repeat forever.
      return describeErrno(n < 0 ? errno : EIO);
    }
    return std::nullopt;
  }

private:
  int fd_;
};

class ProcessServicesImpl final : public ProcessServices {
public:
  Result<std::string> executablePath() override {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) return Error("実行ファイルのパスを取得できません");
    path.resize(std::char_traits<char>::length(path.c_str()));
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
    return path;
#else
    std::string path(256, '\0');
    while (true) {
      const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
      if (n < 0) return Error("実行ファイルのパスを取得できません: " + describeErrno(errno));
      if (static_cast<std::size_t>(n) < path.size()) {
        path.resize(static_cast<std::size_t>(n));
        return path;
      }
      path.resize(path.size() * 2);
    }
#endif
  }

  // Replacing the image keeps the terminal, the streams and the exit status:
  // a child left behind by an exiting parent would be stopped by the job
  // control of an interactive shell when it reads the terminal.
  std::optional<std::string> runCopy(const std::string& path, std::string_view argument) override {
    std::string arg(argument);
    std::string arg0(path);
    char* const argv[] = {arg0.data(), arg.data(), nullptr};
    ::execv(path.c_str(), argv);
    return describeErrno(errno);
  }
};

}  // namespace

void startProcess() {
  // Writing to a pipe whose reader has gone must fail the write, not end the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
}

ConsoleServices& consoleServices() {
  static ConsoleServicesImpl console;
  return console;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::optional<std::string> getEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

InputStream& standardInput() {
  static StandardInput in(STDIN_FILENO);
  return in;
}

OutputStream& standardOutput() {
  static StandardOutput out(STDOUT_FILENO);
  return out;
}

OutputStream& standardError() {
  static StandardOutput err(STDERR_FILENO);
  return err;
}

CivilDateTime localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return {{static_cast<std::int64_t>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday},
          local.tm_hour,
          local.tm_min,
          local.tm_sec};
}

ProcessServices& processServices() {
  static ProcessServicesImpl process;
  return process;
}

}  // namespace platform
