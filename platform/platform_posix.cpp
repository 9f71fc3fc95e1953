// POSIX implementation of the platform layer (Linux, macOS and other Unix
// systems). A terminal counts as a console that already processes escape
// sequences; there is no console code page.
#include "platform/platform.h"
#include "platform/new_file.h"
#include "platform/cp932_system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/stat.h>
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
    case ENOMEM: text = "メモリーが不足しています"; break;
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
  Result<int> runCopy(const std::string& path, std::string_view argument) override {
    std::string arg(argument);
    std::string arg0(path);
    char* const argv[] = {arg0.data(), arg.data(), nullptr};
    ::execv(path.c_str(), argv);
    return Error(describeErrno(errno));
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

bool isRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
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

// --- Files of the roster and their text ---

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));

// Opened once; glibc and macOS's libiconv both know Microsoft's table as "CP932".
iconv_t iconvCp932() {
  static const iconv_t converter = ::iconv_open("UTF-8", "CP932");
  return converter;
}

// The reason of a failed open or create, as the user should read it.
std::string describeFileErrno(int error, bool folder) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return describeFileProblem(FileProblem::notFound, folder);
    case EACCES:
    case EPERM: return describeFileProblem(FileProblem::accessDenied, folder);
    case EISDIR: return describeFileProblem(FileProblem::isFolder, folder);
    case EROFS: return describeFileProblem(FileProblem::readOnly, folder);
    default: return describeErrno(error);
  }
}

class FileInput final : public InputStream {
public:
  explicit FileInput(int fd) : fd_(fd) {}
  ~FileInput() override { ::close(fd_); }
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;

  ReadResult read(char* buffer, std::size_t size) override {
    while (true) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n > 0) return {static_cast<std::size_t>(n), false, std::nullopt};
      if (n == 0) return {0, true, std::nullopt};
      if (errno != EINTR) return {0, false, describeErrno(errno)};
    }
  }

private:
  int fd_;
};

class PosixNewFile final : public PublishedFile {
public:
  PosixNewFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixNewFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!published()) ::unlink(path_.c_str());
  }
  PosixNewFile(const PosixNewFile&) = delete;
  PosixNewFile& operator=(const PosixNewFile&) = delete;

private:
  Result<std::size_t> writeSome(std::string_view bytes) override {
    while (true) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) return static_cast<std::size_t>(n);
      if (n < 0 && errno == EINTR) continue;
      return Error(describeErrno(n < 0 ? errno : EIO));
    }
  }

  bool isOpen() const override { return fd_ >= 0; }
  std::string closedReason() const override { return describeErrno(EBADF); }

  std::optional<std::string> flushAndClose(bool flush) override {
    std::optional<std::string> failure;
    // EINVAL: a file system that cannot sync, where nothing more can be done.
    if (flush && ::fsync(fd_) != 0 && errno != EINVAL) failure = describeErrno(errno);
    if (::close(fd_) != 0 && errno != EINTR && !failure) failure = describeErrno(errno);
    fd_ = -1;
    return failure;
  }

  Publication rename(const std::string& path, std::string& error) override {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      return Publication::published;
    }
    if (errno == EEXIST) return Publication::nameTaken;
    // Other errors: a file system without the flag may still take a hard link.
#endif
    if (::link(path_.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) return Publication::nameTaken;
      error = describeFileErrno(errno, false);
      return Publication::failed;
    }
    ::unlink(path_.c_str());
    return Publication::published;
  }

  int fd_;
  std::string path_;  // the temporary name
};

}  // namespace

bool convertCp932BySystem(std::string_view bytes, std::string& out) {
  const iconv_t converter = iconvCp932();
  if (converter == kNoConverter) return false;
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);  // no state left by a failure
  const std::size_t start = out.size();
  // A character of code page 932 takes at most 3 bytes of UTF-8 per byte.
  out.resize(start + 3 * bytes.size());
  char* in = const_cast<char*>(bytes.data());  // iconv does not write through it
  std::size_t inLeft = bytes.size();
  char* to = out.data() + start;
  std::size_t toLeft = 3 * bytes.size();
  if (::iconv(converter, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) {
    out.resize(start);
    return false;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return true;
}

namespace {

// open(2) for reading, again when a signal interrupts it: the descriptor, or
// -1 with errno set.
int openForReading(const std::string& path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class FileAtOffsets final : public io::RandomAccessInput {
public:
  FileAtOffsets(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileAtOffsets() override { ::close(fd_); }
  FileAtOffsets(const FileAtOffsets&) = delete;
  FileAtOffsets& operator=(const FileAtOffsets&) = delete;

  std::uint64_t size() const override { return size_; }

  std::optional<std::string> readAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    while (count > 0) {
      if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return describeErrno(EOVERFLOW);
      // Some systems refuse a count above INT_MAX; a large read goes in parts.
      const std::size_t want = std::min<std::size_t>(count, std::size_t{1} << 30);
      const ssize_t n = ::pread(fd_, buffer, want, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return describeErrno(errno);
      }
      if (n == 0) return describeFileProblem(FileProblem::shrunk, false);
      buffer += n;
      offset += static_cast<std::uint64_t>(n);
      count -= static_cast<std::size_t>(n);
    }
    return std::nullopt;
  }

private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

Result<std::unique_ptr<io::RandomAccessInput>> openRandomAccessFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before it
  // can be refused; a regular file reads the same either way.
  const int fd = openForReading(path, O_NONBLOCK);
  if (fd < 0) return Error(describeFileErrno(errno, false));
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return Error(describeErrno(error));
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return Error(S_ISDIR(status.st_mode) ? describeFileErrno(EISDIR, false)
                                         : describeFileProblem(FileProblem::notDiskFile, false));
  }
  return std::unique_ptr<io::RandomAccessInput>(
      std::make_unique<FileAtOffsets>(fd, static_cast<std::uint64_t>(status.st_size)));
}

Result<std::unique_ptr<InputStream>> openInputFile(const std::string& path) {
  const int fd = openForReading(path, 0);
  if (fd < 0) return Error(describeFileErrno(errno, false));
  // A folder opens for reading; only its reads would fail.
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    return Error(describeFileErrno(EISDIR, false));
  }
  return std::unique_ptr<InputStream>(std::make_unique<FileInput>(fd));
}

Result<std::unique_ptr<NewFile>> createNewFile(const std::string& folderPrefix) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folderPrefix + ".permina-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter++) + ".tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::unique_ptr<NewFile>(std::make_unique<PosixNewFile>(fd, std::move(path)));
    if (errno != EEXIST && errno != EINTR) return Error(describeFileErrno(errno, true));
  }
  return Error(describeErrno(EEXIST));
}

bool isConsoleOwnedAlone() { return false; }

}  // namespace platform
