// Roster files: reading one by its path, and writing the result beside it so
// that it appears whole or not at all, never over an existing file. The file
// tests run in a folder whose name holds spaces, Japanese and U+20BB7 𠮷, a
// character outside code page 932.
#include "roster/result_file.h"
#include "console/result_publish.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <random>
#include <string>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

TEST(ResultFile, PathBesideTheRoster) {
  const std::string_view windows = "\\/";
  const std::string_view posix = "/";
  const struct {
    const char* input;
    std::string_view separators;
    int n;
    const char* expected;
  } cases[] = {
      {"名簿.csv", posix, 1, "名簿_学年.csv"},
      {"名簿.csv", posix, 2, "名簿_学年 (2).csv"},
      {"dir/名簿.csv", posix, 13, "dir/名簿_学年 (13).csv"},
      {"/home/先生/名簿.txt", posix, 1, "/home/先生/名簿_学年.csv"},
      {"名簿", posix, 1, "名簿_学年.csv"},                      // no extension
      {"dir.v2/名簿", posix, 1, "dir.v2/名簿_学年.csv"},          // a dot in a folder only
      {"2024.4.1 名簿.csv", posix, 1, "2024.4.1 名簿_学年.csv"},  // the last dot only
      {".名簿", posix, 1, ".名簿_学年.csv"},                      // a leading dot is no extension
      {"dir\\名簿.csv", posix, 1, "dir\\名簿_学年.csv"},          // a backslash is part of a POSIX name
      {"C:\\Users\\先生\\名簿.CSV", windows, 1, "C:\\Users\\先生\\名簿_学年.csv"},
      {"C:\\Users/dir.x\\名簿", windows, 2, "C:\\Users/dir.x\\名簿_学年 (2).csv"},
      {"\\\\server\\share\\名簿.csv", windows, 1, "\\\\server\\share\\名簿_学年.csv"},
      {"C:名簿.csv", windows, 1, "C:名簿_学年.csv"},  // drive C's working folder
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resultPathFor(c.input, c.n, c.separators), c.expected) << c.input;
  }
}

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path pathOf(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

class RosterFolder : public ::testing::Test {
protected:
  void SetUp() override {
    // The test's name and a number of this run's own: the same suites run
    // at once over the portable scans, each in a folder of its own.
    const std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + " " +
                             std::to_string(std::random_device()());
    folder_ = fs::temp_directory_path() /
              fs::path(u8"permina 名簿 𠮷 " + std::u8string(name.begin(), name.end()));
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directory(folder_));
    roster_ = utf8(folder_ / u8"クラス 名簿.csv");
    write(roster_, "name,birth\n");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(pathOf(path), std::ios::binary);
    out << bytes;
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) found.insert(utf8(entry.path().filename()));
    return found;
  }
  std::string inFolder(const std::string& name) const { return utf8(folder_ / pathOf(name)); }

  fs::path folder_;
  std::string roster_;
};

std::string readAll(io::InputStream& input) {
  std::string all;
  char buffer[4];
  for (;;) {
    const io::ReadResult r = input.read(buffer, sizeof buffer);
    if (r.error || r.end) return all;
    all.append(buffer, r.count);
  }
}

TEST_F(RosterFolder, OpenAndRead) {
  Result<std::unique_ptr<io::InputStream>> input = platform::openInputFile(roster_);
  ASSERT_TRUE(input.ok()) << input.error().message();
  EXPECT_EQ(readAll(*input.value()), "name,birth\n");
}

TEST_F(RosterFolder, OpenFailuresSayWhy) {
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {inFolder("ない.csv"), "ファイルが見つかりません"},
      {inFolder("ない/名簿.csv"), "ファイルが見つかりません"},
      {utf8(folder_), "ファイルではなくフォルダーです"},
  };
  for (const auto& c : cases) {
    const Result<std::unique_ptr<io::InputStream>> input = platform::openInputFile(c.path);
    ASSERT_FALSE(input.ok()) << c.path;
    EXPECT_EQ(input.error().message(), c.message) << c.path;
  }
}

TEST_F(RosterFolder, PublishedWholeBesideTheRoster) {
  Result<std::unique_ptr<platform::NewFile>> file = createBeside(roster_);
  ASSERT_TRUE(file.ok()) << file.error().message();
  ASSERT_FALSE(file.value()->write("a,b\r\n"));
  ASSERT_FALSE(file.value()->write(std::string(100'000, 'x')));
  // Nothing of the result under its name before it is published.
  EXPECT_EQ(names().count("クラス 名簿_学年.csv"), 0u);
  const Result<std::string> path = publishBeside(*file.value(), roster_);
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(path.value(), inFolder("クラス 名簿_学年.csv"));
  file.value().reset();
  EXPECT_EQ(contents(path.value()), "a,b\r\n" + std::string(100'000, 'x'));
  EXPECT_EQ(names(), (std::set<std::string>{"クラス 名簿.csv", "クラス 名簿_学年.csv"}));
}

// Existing results stay as they are; the next free name is taken.
TEST_F(RosterFolder, NeverOverwrites) {
  write(inFolder("クラス 名簿_学年.csv"), "first");
  write(inFolder("クラス 名簿_学年 (2).csv"), "second");
  for (const char* expected : {"クラス 名簿_学年 (3).csv", "クラス 名簿_学年 (4).csv"}) {
    Result<std::unique_ptr<platform::NewFile>> file = createBeside(roster_);
    ASSERT_TRUE(file.ok()) << file.error().message();
    ASSERT_FALSE(file.value()->write(expected));
    const Result<std::string> path = publishBeside(*file.value(), roster_);
    ASSERT_TRUE(path.ok()) << path.error().message();
    EXPECT_EQ(path.value(), inFolder(expected));
  }
  EXPECT_EQ(contents(inFolder("クラス 名簿_学年.csv")), "first");
  EXPECT_EQ(contents(inFolder("クラス 名簿_学年 (2).csv")), "second");
  EXPECT_EQ(contents(inFolder("クラス 名簿_学年 (4).csv")), "クラス 名簿_学年 (4).csv");
  EXPECT_EQ(names().size(), 5u);  // the roster and four results, no temporary file
}

// A run that fails halfway leaves nothing behind.
TEST_F(RosterFolder, UnpublishedFileIsRemoved) {
  {
    Result<std::unique_ptr<platform::NewFile>> file = createBeside(roster_);
    ASSERT_TRUE(file.ok()) << file.error().message();
    ASSERT_FALSE(file.value()->write("half"));
    EXPECT_EQ(names().size(), 2u);  // the roster and the temporary file
  }
  EXPECT_EQ(names(), std::set<std::string>{"クラス 名簿.csv"});
}

TEST_F(RosterFolder, RosterInTheWorkingFolder) {
  const fs::path saved = fs::current_path();
  fs::current_path(folder_);
  Result<std::unique_ptr<platform::NewFile>> file = createBeside("クラス 名簿.csv");
  Result<std::string> path = Error("not created");
  if (file.ok()) {
    EXPECT_FALSE(file.value()->write("x"));
    path = publishBeside(*file.value(), "クラス 名簿.csv");
  }
  fs::current_path(saved);
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(path.value(), "クラス 名簿_学年.csv");
  EXPECT_EQ(contents(inFolder("クラス 名簿_学年.csv")), "x");
}

TEST_F(RosterFolder, MissingFolderIsAnError) {
  const Result<std::unique_ptr<platform::NewFile>> file = createBeside(inFolder("ない/名簿.csv"));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(), "「" + inFolder("ない") + "」に結果のファイルを作れません: フォルダーが見つかりません");
}

#ifdef _WIN32
// Excel holds a workbook it has open for reading and writing, letting others
// read it only.
TEST_F(RosterFolder, OpenWhileExcelHoldsIt) {
  const std::wstring wide = pathOf(roster_).wstring();
  const HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Result<std::unique_ptr<io::InputStream>> input = platform::openInputFile(roster_);
  ASSERT_TRUE(input.ok()) << input.error().message();
  EXPECT_EQ(readAll(*input.value()), "name,birth\n");
  input.value().reset();
  CloseHandle(held);
}
#endif

}  // namespace
