// A file read by offsets, as a workbook is read: slices anywhere in the file,
// across the 64 KiB boundaries a buffer might have, and the failures a user
// can meet. The files sit in a folder whose name holds Japanese and U+20BB7 𠮷,
// a character outside code page 932, so Windows must open them by UTF-16 name.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Bytes in which a slice read from the wrong offset shows: no short period,
// and none that divides 64 KiB.
std::string knownBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

class RandomAccessFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The test's name and a number of this run's own: the same suites run
    // at once over the portable scans, each in a folder of its own.
    const std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + " " +
                             std::to_string(std::random_device()());
    folder_ = fs::temp_directory_path() /
              fs::path(u8"permina 読み取り 𠮷 " + std::u8string(name.begin(), name.end()));
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directory(folder_));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Writes `bytes` to a file of the folder and returns its path as UTF-8.
  std::string write(const char8_t* name, const std::string& bytes) const {
    const fs::path path = folder_ / name;
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return utf8(path);
  }

  fs::path folder_;
};

TEST_F(RandomAccessFile, SlicesAtOffsets) {
  const std::string bytes = knownBytes(200'000);
  Result<std::unique_ptr<io::RandomAccessInput>> file = platform::openRandomAccessFile(write(u8"表.xlsx", bytes));
  ASSERT_TRUE(file.ok()) << file.error().message();
  io::RandomAccessInput& input = *file.value();
  EXPECT_EQ(input.size(), bytes.size());
  const struct {
    std::size_t offset;
    std::size_t count;
  } cases[] = {
      {0, 0},             // nothing
      {0, 22},            // the start
      {bytes.size() - 22, 22},  // the end, where a zip's directory record is
      {bytes.size() - 1, 1},    // the last byte
      {bytes.size(), 0},        // nothing, at the end
      {65'535, 2},              // across the first 64 KiB boundary
      {65'536, 65'536},         // exactly the second 64 KiB
      {1'000, 150'000},         // across two boundaries in one call
      {0, bytes.size()},        // the whole file
      {131'071, 1},
  };
  for (const auto& c : cases) {
    std::string got(c.count, '\x55');
    const std::optional<std::string> error = input.readAt(c.offset, got.data(), c.count);
    ASSERT_FALSE(error) << c.offset << "+" << c.count << ": " << *error;
    EXPECT_TRUE(got == bytes.substr(c.offset, c.count)) << c.offset << "+" << c.count;
  }
}

TEST_F(RandomAccessFile, EmptyFile) {
  Result<std::unique_ptr<io::RandomAccessInput>> file = platform::openRandomAccessFile(write(u8"空.xlsx", ""));
  ASSERT_TRUE(file.ok()) << file.error().message();
  EXPECT_EQ(file.value()->size(), 0u);
}

TEST_F(RandomAccessFile, OpenFailuresSayWhy) {
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {utf8(folder_ / u8"ない.xlsx"), "ファイルが見つかりません"},
      {utf8(folder_ / u8"ない" / u8"表.xlsx"), "ファイルが見つかりません"},
      {utf8(folder_), "ファイルではなくフォルダーです"},
#ifdef _WIN32
      {"NUL", "ファイルではなくパイプかデバイスです"},
#else
      {"/dev/null", "ファイルではなくパイプかデバイスです"},
#endif
  };
  for (const auto& c : cases) {
    const Result<std::unique_ptr<io::RandomAccessInput>> file = platform::openRandomAccessFile(c.path);
    ASSERT_FALSE(file.ok()) << c.path;
    EXPECT_EQ(file.error().message(), c.message) << c.path;
  }
}

#ifndef _WIN32
// A FIFO is refused at once: opening it must not wait for a writer.
TEST_F(RandomAccessFile, FifoIsRefusedWithoutWaiting) {
  const std::string path = utf8(folder_ / u8"管.xlsx");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const Result<std::unique_ptr<io::RandomAccessInput>> file = platform::openRandomAccessFile(path);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(), "ファイルではなくパイプかデバイスです");
}
#endif

// A file cut short while it is read (saved again by its editor): the bytes
// that are gone are an error, never whatever the buffer held.
TEST_F(RandomAccessFile, ShrunkWhileReadIsAnError) {
  const std::string bytes = knownBytes(100'000);
  const std::string path = write(u8"表.xlsx", bytes);
  Result<std::unique_ptr<io::RandomAccessInput>> file = platform::openRandomAccessFile(path);
  ASSERT_TRUE(file.ok()) << file.error().message();
  io::RandomAccessInput& input = *file.value();
  fs::resize_file(fs::path(folder_ / u8"表.xlsx"), 70'000);
  EXPECT_EQ(input.size(), bytes.size());  // taken when opened

  std::string got(100, '\0');
  ASSERT_FALSE(input.readAt(69'900, got.data(), got.size()));  // still there
  EXPECT_EQ(got, bytes.substr(69'900, 100));
  const struct {
    std::uint64_t offset;
    std::size_t count;
  } cut[] = {
      {69'950, 100},  // partly gone
      {80'000, 100},  // wholly gone
  };
  for (const auto& c : cut) {
    std::string buffer(c.count, '\0');
    const std::optional<std::string> error = input.readAt(c.offset, buffer.data(), c.count);
    ASSERT_TRUE(error) << c.offset;
    EXPECT_EQ(*error, "読み取り中にファイルが短くなりました") << c.offset;
  }
}

#ifdef _WIN32
// Excel holds a workbook it has open for writing and lets others read it; the
// file must open all the same.
TEST_F(RandomAccessFile, OpenWhileAnotherProgramWritesIt) {
  const std::string bytes = knownBytes(1'000);
  write(u8"開いている表.xlsx", bytes);
  const HANDLE writer = CreateFileW((folder_ / u8"開いている表.xlsx").wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  Result<std::unique_ptr<io::RandomAccessInput>> file =
      platform::openRandomAccessFile(utf8(folder_ / u8"開いている表.xlsx"));
  // The writer holds write access already: only an open that shares writing
  // gets in.
  ASSERT_TRUE(file.ok()) << file.error().message();
  std::string got(bytes.size(), '\0');
  EXPECT_FALSE(file.value()->readAt(0, got.data(), got.size()));
  EXPECT_EQ(got, bytes);
  file.value().reset();
  CloseHandle(writer);

  // A program that shares nothing keeps everyone out, and the user is told why.

  const HANDLE locker = CreateFileW((folder_ / u8"開いている表.xlsx").wstring().c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locker, INVALID_HANDLE_VALUE);
  const Result<std::unique_ptr<io::RandomAccessInput>> locked =
      platform::openRandomAccessFile(utf8(folder_ / u8"開いている表.xlsx"));
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().message(), "ほかのプログラムがファイルを使用中です");
  CloseHandle(locker);
}
#endif

}  // namespace
