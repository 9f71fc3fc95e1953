/*
 * Words the reasons of file problems and drives the hooks each system supplies: write repeats
 * writeSome, publish runs flushAndClose and then rename. A failed write, flush or close is kept in
 * failure_, which later writes return unchanged.
 */
#include "platform/new_file.h"

namespace platform {

std::string describeFileProblem(FileProblem problem, bool folder) {
  switch (problem) {
    case FileProblem::notFound: return folder ? "フォルダーが見つかりません" : "ファイルが見つかりません";
    case FileProblem::accessDenied: return "アクセスが拒否されました";
    case FileProblem::inUse: return "ほかのプログラムがファイルを使用中です";
    case FileProblem::badName: return "ファイル名が正しくありません";
    case FileProblem::readOnly: return "読み取り専用の場所です";
    case FileProblem::isFolder: return "ファイルではなくフォルダーです";
    case FileProblem::notDiskFile: return "ファイルではなくパイプかデバイスです";
    case FileProblem::shrunk: return "読み取り中にファイルが短くなりました";
  }
  return {};
}

std::optional<std::string> PublishedFile::write(std::string_view bytes) {
  if (failure_) return failure_;
  if (!isOpen()) return failure_ = closedReason();
  while (!bytes.empty()) {
    // A partial write is normal: if 4 of 10 bytes go out, the loop offers the other 6.
    const Result<std::size_t> n = writeSome(bytes);
    if (!n) return failure_ = n.error().message();
    bytes.remove_prefix(n.value());
  }
  return std::nullopt;
}

Publication PublishedFile::publish(const std::string& path, std::string& error) {
  if (published_) {
    error = "ファイルはすでに保存されています";
    return Publication::failed;
  }
  // On the disk before it has its name, so that the name never shows a file
  // cut short by a crash of the system.
  if (isOpen()) {
    // Skipped on a second call after nameTaken, since the file is closed by then.
    std::optional<std::string> closed = flushAndClose(!failure_);
    if (!failure_ && closed) failure_ = std::move(closed);
  }
  if (failure_) {
    error = *failure_;
    return Publication::failed;
  }
  // A failure here is not kept in failure_, so another path can still be tried.
  const Publication done = rename(path, error);
  if (done == Publication::published) published_ = true;
  return done;
}

}  // namespace platform
