// The tools' command-line source on raw command lines, split as Windows
// splits them, Explorer's unspaced form included.
#include <windows.h>
#include <gtest/gtest.h>

#include "shared/core/elevated_retry.h"
#include "shared/win/wide_text.h"
#include "tools/win/win32_command_line.h"

namespace zelvane::tools::win {
namespace {

TEST(Win32CommandLine, SplitsRawLinesByTheWideArgumentRules) {
  // The expected lists leave out the program name. Blanks after it add no argument, while a bare
  // pair of quotes adds an empty one. Two backslashes before a quote give one backslash and the
  // quote still opens a quoted part, so a\\"b c" becomes a\b c.
  const struct {
    const char16_t* line;
    std::vector<Text> arguments;
  } cases[] = {
      {u"\"C:\\Kit\\Allow.exe\"\"C:\\Games\\game.exe\"", {u"C:\\Games\\game.exe"}},
      {u"\"C:\\Kit\\Allow.exe\" \"C:\\Program Files\\a.exe\" b.com", {u"C:\\Program Files\\a.exe", u"b.com"}},
      {u"Allow.exe", {}},
      {u"Allow.exe   ", {}},
      {u"Allow.exe a\\\\\"b c\"", {u"a\\b c"}},
      {u"Allow.exe \"\"", {u""}},
      {u"Allow.exe \u00DCber.exe \u65E5.com", {u"\u00DCber.exe", u"\u65E5.com"}},
  };
  for (const auto& c : cases) {
    Win32CommandLine source(c.line);
    EXPECT_EQ(source.CommandLine(), Text(c.line));
    EXPECT_EQ(source.GetWideArguments(), c.arguments) << ToUtf8(c.line);
  }
}

// The tails a shared run is retried with give each argument back as it was.
TEST(Win32CommandLine, RetryTailsSplitIntoTheArgumentsTheyCarry) {
  // Texts that are awkward to quote: a backslash at the end would escape a closing quote, an empty
  // text vanishes without quotes, and a space or tab would split.
  const std::vector<Text> arguments = {
      u"C:\\Games\\my game.exe", u"C:\\dir\\", u"a\"b.exe", u"a\\\"b", u"", u"x\\\\y", u"\t tab.com",
      u"\u65E5 \"\\\\\""};
  for (const Text& tail : RetryTails(arguments, 32000)) {
    // A tail holds arguments only, so a program name goes in front for the split to drop.
    EXPECT_EQ(Win32CommandLine(u"\"C:\\Kit\\Block.exe\" " + tail).GetWideArguments(), arguments) << ToUtf8(tail);
  }
}

TEST(Win32CommandLine, ManyArgumentsAreAllKept) {
  Text line = u"Allow.exe";
  // The line grows to 9 + 2 * 9000 = 18009 characters.
  for (int i = 0; i < 9000; ++i) line += u" x";
  EXPECT_EQ(Win32CommandLine(line).GetWideArguments().size(), 9000u);
}

TEST(Win32CommandLine, WithoutALineItReadsTheProcesssOwn) {
  Win32CommandLine own;
  const wchar_t* line = GetCommandLineW();
  EXPECT_EQ(own.CommandLine(), zelvane::win::FromWide(line, lstrlenW(line)));
}

}  // namespace
}  // namespace zelvane::tools::win
