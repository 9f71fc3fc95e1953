#include "platform/streams.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace {

struct ReadAll {
  std::vector<std::string> lines;
  std::optional<std::string> failure;
};

ReadAll readAll(StringInput& in) {
  ReadAll r;
  LineReader reader(in, nullptr);
  while (auto line = reader.next()) r.lines.emplace_back(*line);
  EXPECT_FALSE(reader.next()) << "no line after the end";
  r.failure = reader.failure();
  return r;
}

TEST(LineReader, Lines) {
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> want;
  } cases[] = {
      {"empty input", "", {}},
      {"one line", "a\n", {"a"}},
      {"last line without LF", "a\nb", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"only one CR dropped", "a\r\r\n", {"a\r"}},
      {"lone CR inside", "a\rb\n", {"a\rb"}},
      {"CR at end of input", "a\r", {"a"}},
      {"empty lines", "\n\n", {"", ""}},
      {"NUL bytes", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"Ctrl-Z is data", "\x1a\n", {"\x1a"}},
      // The UTF-8 signature of Notepad and Excel files.
      {"signature skipped", "\xef\xbb\xbf" "2020.5.15\r\nq\r\n", {"2020.5.15", "q"}},
      {"signature alone", "\xef\xbb\xbf", {}},
      {"signature then empty line", "\xef\xbb\xbf\n", {""}},
      {"only at the very start", "a\n\xef\xbb\xbf" "b\n", {"a", "\xef\xbb\xbf" "b"}},
      {"one signature only", "\xef\xbb\xbf\xef\xbb\xbf\n", {"\xef\xbb\xbf"}},
      {"a cut signature is text", "\xef\xbb\n", {"\xef\xbb"}},
      {"a cut signature at the end", "\xef\xbb", {"\xef\xbb"}},
      {"signature after a space", " \xef\xbb\xbf\n", {" \xef\xbb\xbf"}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      StringInput in(c.input, chunk);
      const ReadAll r = readAll(in);
      EXPECT_EQ(r.lines, c.want) << c.what << " chunk " << chunk;
      EXPECT_FALSE(r.failure) << c.what;
    }
  }
}

TEST(LineReader, LineLengthLimit) {
  const std::size_t max = LineReader::kBufferSize - 1;  // bytes before the LF
  const struct {
    const char* what;
    std::string input;
    std::size_t wantLines;
    bool wantFailure;
  } cases[] = {
      {"65,535 bytes and LF", std::string(max, 'x') + "\nq\n", 2, false},
      {"65,534 bytes, CR and LF", std::string(max - 1, 'x') + "\r\n", 1, false},
      {"65,535 bytes at end without LF", std::string(max, 'x'), 1, false},
      {"65,536 bytes and LF", std::string(max + 1, 'x') + "\nq\n", 0, true},
      {"65,535 bytes, CR and LF", std::string(max, 'x') + "\r\n", 0, true},
      {"65,536 bytes at end without LF", std::string(max + 1, 'x'), 0, true},
      {"a short line, then a long one", "a\n" + std::string(max + 1, 'x') + "\n", 1, true},
  };
  for (const auto& c : cases) {
    StringInput in(c.input, 4096);
    const ReadAll r = readAll(in);
    EXPECT_EQ(r.lines.size(), c.wantLines) << c.what;
    EXPECT_EQ(r.failure.has_value(), c.wantFailure) << c.what;
  }
}

TEST(LineReader, StopsReadingAfterTooLongLine) {
  StringInput in(std::string(1 << 20, 'x'), 4096);
  LineReader reader(in, nullptr);
  EXPECT_FALSE(reader.next());
  EXPECT_FALSE(reader.next());
  EXPECT_LE(in.pos, LineReader::kBufferSize) << "reading stops at the limit";
  ASSERT_TRUE(reader.failure());
  EXPECT_EQ(*reader.failure(), kLineTooLongMessage);
}

TEST(LineReader, ReadFailureEndsReading) {
  StringInput in("a\nb", 1);
  in.error = "入出力エラーが発生しました";
  LineReader reader(in, nullptr);
  EXPECT_EQ(reader.next(), std::optional<std::string_view>("a"));
  EXPECT_FALSE(reader.next()) << "a partial line before a failure is not delivered";
  EXPECT_EQ(reader.failure(), std::optional<std::string>("入出力エラーが発生しました"));
  const int reads = in.reads;
  EXPECT_FALSE(reader.next());
  EXPECT_EQ(in.reads, reads);
}

TEST(LineReader, FlushesBeforeEveryWait) {
  StringInput in("a\nb\n", 2);
  int flushes = 0;
  LineReader reader(in, [&] { ++flushes; });
  while (reader.next()) {
  }
  EXPECT_EQ(flushes, in.reads);
}

// A call of up to 64 KiB is never split.
TEST(BufferedOutput, OneCallIsNeverSplit) {
  StringOutput sink;
  std::vector<std::string> events;
  sink.events = &events;
  {
    BufferedOutput out(sink);
    const std::string big(40 * 1024, 'x');
    out.write(big);
    out.write("\x1b[91m" + big + "\n\x1b[0m");
  }
  // The first call is written out before the second would take the buffer
  // past 64 KiB; the second reaches the sink whole, at the end.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].size(), 5 + 40 * 1024);          // "text " + the first call
  EXPECT_EQ(events[1].size(), 5 + 5 + 40 * 1024 + 1 + 4);  // "text " + the second
}

// A call longer than 64 KiB goes out in order in writes of at most 64 KiB,
// after what was buffered before it.
TEST(BufferedOutput, LongCallInWritesThatFitAPipe) {
  StringOutput sink;
  std::string big;
  for (std::size_t i = 0; i < 520138; ++i) big.push_back(static_cast<char>('a' + i % 26));
  {
    BufferedOutput out(sink);
    out.write("before\n");
    out.write(big);
    out.write("after\n");
  }
  EXPECT_EQ(sink.data, "before\n" + big + "after\n");
  EXPECT_LE(sink.largestWrite, 64u * 1024);
}

// Reports written one after another reach the sink in order, in writes of
// at most 64 KiB, the capacity of a Linux pipe, and each nearly that full.
TEST(BufferedOutput, WritesFitAPipe) {
  StringOutput sink;
  std::vector<std::string> events;
  sink.events = &events;
  std::string want;
  {
    BufferedOutput out(sink);
    for (int i = 0; i < 1000; ++i) {
      const std::string report(900 + i % 7, static_cast<char>('a' + i % 26));
      out.write(report);
      want += report;
    }
  }
  EXPECT_EQ(sink.data, want);
  ASSERT_GT(events.size(), 1u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::size_t size = events[i].size() - 5;  // less "text "
    EXPECT_LE(size, 64u * 1024) << "write " << i;
    if (i + 1 < events.size()) {
      EXPECT_GT(size, 64u * 1024 - 1000) << "write " << i;
    }
  }
}

// Bytes put together in the buffer reach the sink in the very writes that
// write() would make of them, across the 64 KiB mark, with calls longer than
// the buffer among them and after a failure.
TEST(BufferedOutput, WriteBuiltAsWrite) {
  // 65 × 1000 + 537 bytes: one more than the buffer holds.
  std::vector<std::string> pieces(65, std::string(1000, '-'));
  pieces.emplace_back(537, '+');
  for (int i = 0; i < 400; ++i) pieces.emplace_back(700 + i * 37 % 900, static_cast<char>('a' + i % 26));
  pieces.insert(pieces.begin() + 100, std::string(70'000, 'x'));
  pieces.insert(pieces.begin() + 101, std::string(65'536, 'y'));
  pieces.insert(pieces.begin() + 200, std::string(140'000, 'z'));
  for (const std::size_t failAt : {std::size_t{0}, std::size_t{200'000}}) {
    std::vector<std::string> wrote;
    std::vector<std::string> built;
    int calls[2] = {};
    for (const bool inPlace : {false, true}) {
      StringOutput sink;
      std::vector<std::string>& events = inPlace ? built : wrote;
      sink.events = &events;
      if (failAt > 0) sink.failAfter = failAt;
      BufferedOutput out(sink);
      for (const std::string& piece : pieces) {
        if (inPlace) {
          out.writeBuilt([&](std::string& buffer) { buffer.append(piece); });
        } else {
          out.write(piece);
        }
      }
      out.flush();
      EXPECT_EQ(out.failure().has_value(), failAt > 0);
      calls[inPlace] = sink.calls;
    }
    EXPECT_EQ(built, wrote) << "failing after byte " << failAt;
    EXPECT_EQ(calls[1], calls[0]) << "failing after byte " << failAt;
  }
}

}  // namespace
