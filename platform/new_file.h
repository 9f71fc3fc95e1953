// The logic of a new file published whole or not at all, once for every
// system: the first failed write is kept and fails the publication, the data
// reach the disk before the file has its name, and a name is never taken from
// an existing file. Each system supplies the calls below; the reasons of
// failed file operations are worded here, once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/platform.h"

namespace platform {

// What went wrong with a file or folder, as the system classifies it.
enum class FileProblem {
  notFound,
  accessDenied,
  inUse,
  badName,
  readOnly,
  isFolder,
  notDiskFile,  // a pipe or a device, which cannot be read by offsets
  shrunk,       // shorter than when it was opened, so the bytes asked for are gone
};

// The reason the user reads; `folder`: the folder of a new file, not a file.
std::string describeFileProblem(FileProblem problem, bool folder);

class PublishedFile : public NewFile {
public:
  [[nodiscard]] std::optional<std::string> write(std::string_view bytes) final;
  Publication publish(const std::string& path, std::string& error) final;

protected:
  // Writes some of `bytes` (never none): how many, or the system's reason.
  virtual Result<std::size_t> writeSome(std::string_view bytes) = 0;
  // Whether the file is still open for writing.
  virtual bool isOpen() const = 0;
  // The reason a write to a file no longer open fails.
  virtual std::string closedReason() const = 0;
  // Puts the data on the disk when `flush` (not after a failed write) and
  // closes the file, which stays under its temporary name: the reason of a
  // failure, or nullopt.
  [[nodiscard]] virtual std::optional<std::string> flushAndClose(bool flush) = 0;
  // Gives the closed file the name `path` unless a file has it: published,
  // nameTaken, or failed with `error`.
  virtual Publication rename(const std::string& path, std::string& error) = 0;

  bool published() const { return published_; }

private:
  bool published_ = false;
  std::optional<std::string> failure_;  // the first failed write
};

}  // namespace platform
