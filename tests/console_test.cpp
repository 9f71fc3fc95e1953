/*
 * Checks how console output is set up and then written, with a FakeConsole in place of a real one.
 * prepareConsole turns the environment and the console's answers into a ConsoleState, and a
 * ConsoleWriter follows that state: colored lines go out with escape sequences, as plain text, or
 * as attribute changes between pieces of text. Output passes through a BufferedOutput, so the
 * tests close its scope or flush it before they look at what arrived.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"

namespace {

TEST(PrepareConsole, Decisions) {
  const struct {
    const char* what;
    // The braces hold NO_COLOR, TERM and the East Asian override, in that order. Unset and empty
    // are kept apart, though the rows expect the same result from both.
    ConsoleEnvironment env;
    bool isConsole;
    // The mode the console reports. 0x7 has the bit 0x4 for escape-sequence processing and 0x3
    // lacks it; the rows with 0x3 are those that expect the attribute writer.
    std::uint32_t mode;
    // A pipe's name matters only when there is no console: a pty name from msys or cygwin keeps
    // colors on, where another pipe or a file turns them off.
    std::optional<std::string> pipe;
    unsigned codePage;
    // Three separate answers. NO_COLOR=1 on a console without the bit expects both colorOff and
    // the attribute writer, and the East Asian override works even without a console.
    bool colorOff, attributeWriter, eastAsian;
  } cases[] = {
      {"console with VT", {}, true, 0x7, {}, 437, false, false, false},
      {"console without VT", {}, true, 0x3, {}, 437, false, true, false},
      {"file or ordinary pipe", {}, false, 0, {}, 0, true, false, false},
      {"ordinary named pipe", {}, false, 0, "\\some-pipe", 0, true, false, false},
      {"msys pty pipe", {}, false, 0, "\\msys-1888ae32e00d56aa-pty0-to-master", 0, false, false, false},
      {"NO_COLOR=0", {"0", {}, {}}, true, 0x7, {}, 437, true, false, false},
      {"NO_COLOR=1 without VT", {"1", {}, {}}, true, 0x3, {}, 437, true, true, false},
      {"NO_COLOR empty", {"", {}, {}}, true, 0x7, {}, 437, false, false, false},
      {"TERM=dumb", {{}, "dumb", {}}, true, 0x7, {}, 437, true, false, false},
      {"TERM=DUMB", {{}, "DUMB", {}}, true, 0x7, {}, 437, false, false, false},
      {"TERM=xterm-dumb", {{}, "xterm-dumb", {}}, true, 0x7, {}, 437, false, false, false},
      {"TERM=dumb on msys pipe", {{}, "dumb", {}}, false, 0, "\\cygwin-1-pty1-from-master", 0, true, false, false},
      {"cp 932", {}, true, 0x7, {}, 932, false, false, true},
      {"cp 936", {}, true, 0x7, {}, 936, false, false, true},
      {"cp 949", {}, true, 0x7, {}, 949, false, false, true},
      {"cp 950", {}, true, 0x7, {}, 950, false, false, true},
      {"cp 51932", {}, true, 0x7, {}, 51932, false, false, true},
      {"cp 65001", {}, true, 0x7, {}, 65001, false, false, false},
      {"cp 20932", {}, true, 0x7, {}, 20932, false, false, false},
      {"override 1 on cp 437", {{}, {}, "1"}, true, 0x7, {}, 437, false, false, true},
      {"override 1 without console", {{}, {}, "1"}, false, 0, {}, 0, true, false, true},
      {"override 0 on cp 932", {{}, {}, "0"}, true, 0x7, {}, 932, false, false, false},
      {"override true on cp 932", {{}, {}, "true"}, true, 0x7, {}, 932, false, false, false},
      {"override empty on cp 932", {{}, {}, ""}, true, 0x7, {}, 932, false, false, true},
  };
  for (const auto& c : cases) {
    // A new fake for each row, since modesSet collects the calls and exactly one is expected
    // below.
    FakeConsole console;
    console.isConsole = c.isConsole;
    console.mode = c.mode;
    console.pipe = c.pipe;
    console.codePage = c.codePage;
    // Differs from the default 0x0007, so a saved value of 0x1F can only have been read from the
    // console.
    console.attributes = 0x1F;
    const ConsoleState s = prepareConsole(c.env, console);
    EXPECT_EQ(s.colorOff, c.colorOff) << c.what;
    EXPECT_EQ(s.useAttributeWriter, c.attributeWriter) << c.what;
    EXPECT_EQ(s.eastAsianMode, c.eastAsian) << c.what;
    if (c.attributeWriter) {
      EXPECT_EQ(s.savedAttributes, 0x1F) << c.what;
    }
    // A console is switched to escape-sequence processing whatever the colors.
    if (c.isConsole) {
      // Guards the index on the next line. It ends the whole test when it fails, so later rows do
      // not run.
      ASSERT_EQ(console.modesSet.size(), 1u) << c.what;
      // The bits are added to the reported mode, not put in its place: 0x3 | 0x5 gives 0x7, and
      // 0x7 is set again unchanged.
      EXPECT_EQ(console.modesSet[0], c.mode | 0x5) << c.what;
    } else {
      EXPECT_TRUE(console.modesSet.empty()) << c.what;
    }
  }
}

TEST(PrepareConsole, UnreadableAttributesKeepDefault) {
  FakeConsole console;
  console.isConsole = true;
  console.mode = 0x3;
  console.attributesReadable = false;
  const ConsoleState s = prepareConsole({}, console);
  EXPECT_TRUE(s.useAttributeWriter);
  // When the attributes cannot be read, a reset falls back to 0x0007: the red, green and blue
  // foreground bits on a black background.
  EXPECT_EQ(s.savedAttributes, 0x0007);
}

// The name is judged by its parts between hyphens: prefix, id, pty number, direction, "master".
// The id may be anything but empty, the third part has to begin with "pty", and the direction is
// "to" or "from". Case counts, and a path before the prefix is allowed.
TEST(CygwinPtyPipeName, Table) {
  const struct {
    const char* name;
    bool want;
  } cases[] = {
      {"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\cygwin-e022582115c10879-pty3-from-master", true},
      {"\\Device\\NamedPipe\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\Device\\NamedPipe\\cygwin-x-pty12-from-master", true},
      {"\\msys-1888ae32e00d56aa-pty0-to-master-extra-parts", true},  // parts after the fifth ignored
      {"\\msys-1888ae32e00d56aa-pty0-to-mastery", false},
      {"\\msys--pty0-to-master", false},  // empty second part
      {"\\msys-1888-tty0-to-master", false},
      {"\\msys-1888-pty0-into-master", false},
      {"\\msys-1888-pty0-to-slave", false},
      {"\\msys-1888-pty0-to", false},  // only four parts
      {"msys-1888-pty0-to-master", false},  // no leading backslash
      {"\\MSYS-1888-pty0-to-master", false},
      {"\\msys2-1888-pty0-to-master", false},
      {"\\Device\\NamedPipe\\cygwin", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isCygwinPtyPipeName(c.name), c.want) << c.name;
}

struct Printed {
  StringOutput sink;
  FakeConsole console;
  std::string print(const ConsoleState& state, int code, std::string_view text) {
    {
      // The inner block ends the buffered output before sink.data is read, as text may wait in the
      // buffer until then. The writer is declared second because it uses the output and so has to
      // be destroyed first.
      BufferedOutput out(sink);
      ConsoleWriter writer(out, state, console);
      writer.printColoredLine(code, text);
    }
    return sink.data;
  }
};

TEST(PrintColoredLine, Bytes) {
  ConsoleState on;
  on.colorOff = false;
  // Left as constructed. Its rows expect plain text, so a new ConsoleState has to start with
  // colors off.
  ConsoleState off;
  const struct {
    const char* what;
    const ConsoleState& state;
    int code;
    std::string_view text;
    // The line feed comes before the reset sequence and is added only when the text does not end
    // in one.
    std::string want;
  } cases[] = {
      {"row, color on", on, 91, "【2年後】", "\x1b[91m【2年後】\n\x1b[0m"},
      {"row, color off", off, 91, "【2年後】", "【2年後】\n"},
      {"text ending in LF gets none", on, 96, "x\n", "\x1b[96mx\n\x1b[0m"},
      {"empty text, color on", on, 93, "", "\x1b[93m\n\x1b[0m"},
      {"empty text, color off", off, 93, "", "\n"},
      {"percent signs unchanged", on, 31, "100% %v %d", "\x1b[31m100% %v %d\n\x1b[0m"},
  };
  for (const auto& c : cases) {
    Printed p;
    EXPECT_EQ(p.print(c.state, c.code, c.text), c.want) << c.what;
  }
}

// The attribute writer over a recording console: text and attribute changes
// in the order the console sees them.
struct AttributeFixture {
  // One list for both the sink and the console, which is what puts text and attribute changes in a
  // common order. Both hold a pointer to this member, so a copied or moved fixture would still
  // record into the first one.
  std::vector<std::string> events;
  StringOutput sink;
  FakeConsole console;
  AttributeFixture(std::uint16_t start) {
    sink.events = &events;
    console.events = &events;
    console.attributes = start;
  }
};

TEST(AttributeWriter, ColorsKeepBackgroundAndResetToSaved) {
  const struct {
    // A color replaces the low four bits and keeps the background: 93 on 0x9F gives 0x9E. The old
    // brightness goes too, so 31 on 0x1F gives 0x14.
    int code;
    std::uint16_t start, want;
  } cases[] = {
      {31, 0x07, 0x04}, {91, 0x07, 0x0C}, {93, 0x07, 0x0E}, {96, 0x07, 0x0B},
      {31, 0x1F, 0x14}, {91, 0x1F, 0x1C}, {93, 0x9F, 0x9E}, {96, 0xF0, 0xFB},
  };
  for (const auto& c : cases) {
    AttributeFixture f(c.start);
    {
      BufferedOutput out(f.sink);
      ConsoleState state;
      state.colorOff = false;
      state.useAttributeWriter = true;
      state.savedAttributes = c.start;
      ConsoleWriter writer(out, state, f.console);
      // The plain lines around the colored one show that buffered text is written out before each
      // attribute change; otherwise it would appear in the wrong color.
      writer.printLine("before");
      writer.printColoredLine(c.code, "colored");
      writer.printLine("after");
    }
    char set[16], reset[16];
    std::snprintf(set, sizeof set, "attr %04x", c.want);
    std::snprintf(reset, sizeof reset, "attr %04x", c.start);
    // The reset returns to the attributes saved at the start, for example "attr 001f", and not to
    // a fixed default.
    const std::vector<std::string> want = {"text before\n", set, "text colored\n", reset, "text after\n"};
    EXPECT_EQ(f.events, want) << c.code << " from " << c.start;
  }
}

TEST(AttributeWriter, SequencesAreNeverShown) {
  const struct {
    const char* what;
    // Each string is one write. In the first row both sequences are cut in the middle, so a
    // half-read sequence has to be remembered between calls and across the flush.
    std::vector<std::string> writes;
    // Parameters take effect one by one: 31;0;96 gives 0004, then the reset 0007, then 000b.
    std::vector<std::string> want;
  } cases[] = {
      {"split across writes", {"a\x1b", "[9", "1mb", "\x1b[0", "m"}, {"text a", "attr 000c", "text b", "attr 0007"}},
      {"several parameters", {"\x1b[31;0;96mx"}, {"attr 0004", "attr 0007", "attr 000b", "text x"}},
      {"empty parameter is reset", {"\x1b[91m\x1b[m"}, {"attr 000c", "attr 0007"}},
      {"unknown SGR code ignored", {"\x1b[4mx"}, {"text x"}},
      {"huge parameter ignored", {"\x1b[99999999999999999999mx"}, {"text x"}},
      {"cursor movement consumed", {"a\x1b[2Jb\x1b[10;5Hc"}, {"text abc"}},
      {"private sequence consumed", {"\x1b[?25lx"}, {"text x"}},
      {"escape without bracket dropped", {"a\x1b" "b"}, {"text ab"}},
      {"double escape", {"\x1b\x1b[91mx"}, {"attr 000c", "text x"}},
      {"sequence broken by newline", {"\x1b[31\nx"}, {"text \nx"}},
  };
  for (const auto& c : cases) {
    AttributeFixture f(0x07);
    {
      BufferedOutput out(f.sink);
      attributeWriter w(out, f.console, 0x07);
      for (const std::string& s : c.writes) {
        w.write(s);
        out.flush();  // make each write's text visible as its own event
      }
    }
    EXPECT_EQ(f.events, c.want) << c.what;
  }
}

}  // namespace
