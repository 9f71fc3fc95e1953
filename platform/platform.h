// The few operating-system services the program needs, each reporting one
// fact or doing one thing. Implemented once for Windows (platform_windows.cpp)
// and once for POSIX systems (platform_posix.cpp); tests use fakes of the
// interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

#include "calendar/civil_date.h"
#include "base/byte_stream.h"
#include "base/error.h"
#include "base/random_access.h"
#include "text/cp932.h"

namespace platform {

// The byte streams of the core, which the system's files and standard streams implement.
using io::InputStream;
using io::OutputStream;
using io::ReadResult;

// The process-wide settings that everything after depends on; main calls it
// before anything else. On POSIX systems a write to a pipe whose reader has
// gone then fails instead of ending the process (SIGPIPE is ignored); on
// Windows the C runtime's standard descriptors pass bytes unchanged (binary
// mode: no "\n" to "\r\n", no end of input at 0x1A).
void startProcess();

// Console modes and text attribute bits, as the Windows console API defines
// them; a POSIX terminal reports the mode of a console that processes escape
// sequences.
inline constexpr std::uint32_t kEnableProcessedOutput = 0x0001;
inline constexpr std::uint32_t kEnableVirtualTerminalProcessing = 0x0004;
inline constexpr std::uint16_t kForegroundBlue = 0x0001;
inline constexpr std::uint16_t kForegroundGreen = 0x0002;
inline constexpr std::uint16_t kForegroundRed = 0x0004;
inline constexpr std::uint16_t kForegroundIntensity = 0x0008;
inline constexpr std::uint16_t kBackgroundMask = 0x00F0;

// Console facts and settings of the process's standard output.
class ConsoleServices {
public:
  virtual ~ConsoleServices() = default;

  // GetConsoleMode: false when standard output is no console.
  virtual bool getConsoleMode(std::uint32_t& mode) = 0;
  // SetConsoleMode; the result is not looked at.
  virtual void setConsoleMode(std::uint32_t mode) = 0;
  // wAttributes of GetConsoleScreenBufferInfo: false on failure.
  virtual bool getTextAttributes(std::uint16_t& attributes) = 0;
  // SetConsoleTextAttribute; the result is not looked at.
  virtual void setTextAttributes(std::uint16_t attributes) = 0;
  // GetConsoleOutputCP: 0 when the process has no console.
  virtual unsigned getConsoleOutputCP() = 0;
  // The name of standard output when GetFileType says it is a pipe, from
  // GetFileInformationByHandleEx(FileNameInfo), as UTF-8; nullopt when it is
  // no pipe or either call fails.
  virtual std::optional<std::string> pipeName() = 0;
};

// The services of the real standard output.
ConsoleServices& consoleServices();

// The command-line arguments after the program name, as UTF-8. Windows reads
// them from GetCommandLineW: the narrow argv there passes through the ANSI code
// page, whose best-fit mapping can turn look-alikes such as U+FF0D into "-".
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The value of an environment variable, nullopt when unset.
std::optional<std::string> getEnvironment(const char* name);

// The process's standard streams. On Windows a console handle is read with
// ReadConsoleW and written with WriteConsoleW, converting between UTF-16 and
// UTF-8 (a typed Ctrl+Z at the start of a line is the end of input); a file
// or pipe passes bytes unchanged in binary mode.
InputStream& standardInput();
OutputStream& standardOutput();
OutputStream& standardError();
// Writes `text` to standard error. A failure there is not reported: it is the
// last place a failure could be told, and the status already says it.
inline void tellStandardError(std::string_view text) { (void)standardError().write(text); }

// Whether `path` (UTF-8) names an existing regular file, following symbolic
// links; false for a directory, a device or anything that cannot be looked at.
bool isRegularFile(const std::string& path);

// Whether `path` (UTF-8) names anything at all: a file, a folder, a device.
// Tells "not there" from "there but not a file" for what the user is told.
bool pathExists(const std::string& path);

// The local wall-clock time, read from the system now.
CivilDateTime localNow();

// The process services for the relaunch.
class ProcessServices {
public:
  virtual ~ProcessServices() = default;
  // The absolute path of the running executable, or the platform's error.
  virtual Result<std::string> executablePath() = 0;
  // Runs the program at `path` (no PATH search) with the argument list
  // {path, argument}, the standard streams, environment and working directory
  // of this process, and returns when it has ended: a shell waits for the
  // process it started and no other, so this one must last as long as the
  // copy. On POSIX the running image is replaced and this returns only on
  // failure. Returns the copy's exit status once it has ended, or the
  // platform's description of a failed start.
  virtual Result<int> runCopy(const std::string& path, std::string_view argument) = 0;
};

ProcessServices& processServices();

// --- Files of the roster and their text ---

// The characters that separate the folders of a path.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// Opens the file at `path` (UTF-8) for reading, sharing it with programs that
// hold it open, as Excel does. The error is the reason alone, in Japanese
// (not found, access denied, a folder, ...); the caller names the file.
Result<std::unique_ptr<InputStream>> openInputFile(const std::string& path);

// Opens the file at `path` (UTF-8) to be read by offsets, as a workbook is,
// shared like openInputFile. Its size is taken once, here; a read past the
// end of a file that has since shrunk fails rather than return fewer bytes.
// A folder, a pipe or a device is refused. Errors as openInputFile's.
Result<std::unique_ptr<io::RandomAccessInput>> openRandomAccessFile(const std::string& path);

// What became of a publication.
enum class Publication { published, nameTaken, failed };

// A new file, written under a temporary name and given its final name only
// when complete, so that it appears whole or not at all. Destroyed before it
// is published, it is removed.
class NewFile : public OutputStream {
public:
  // Gives the file the name `path`, in the folder it was created in, when no
  // file of that name exists; an existing file is never replaced. nameTaken
  // leaves the file unpublished for another name. A write that failed before
  // makes this fail. `error` holds the reason of a failure.
  virtual Publication publish(const std::string& path, std::string& error) = 0;
};

// Creates a new file in the folder `folderPrefix`: a path to which a file
// name is appended as it is ("dir/", "C:\dir\", "C:" or "" for the working
// folder). The error is the reason alone.
Result<std::unique_ptr<NewFile>> createNewFile(const std::string& folderPrefix);

// The system's converter of code page 932 (MultiByteToWideChar on Windows,
// iconv elsewhere), for the roster's decoder.
const Cp932Converter& cp932Converter();

// Whether the console was opened for this process alone, as for a file
// dropped on the program in Explorer: then its window closes the moment the
// process ends. Always false on POSIX systems.
bool isConsoleOwnedAlone();

}  // namespace platform
