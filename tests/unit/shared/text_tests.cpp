/*
 * Checks the text helpers: splitting a command line behind the program name, lower casing and
 * caseless comparison, trimming, and UTF-8 conversion.
 */
#include <gtest/gtest.h>

#include "shared/core/text.h"

namespace zelvane {
namespace {

// The two expected values differ just where the command line ends in blanks after an argument.
struct TailCase {
  const char16_t* commandLine;
  const char16_t* tail;
  const char16_t* asReceived;  // the tail with its end kept
};

class CommandTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailTest, TakesTheTextAfterTheProgramName) {
  EXPECT_EQ(CommandTail(GetParam().commandLine), Text(GetParam().tail));
  EXPECT_EQ(ArgumentsAsReceived(GetParam().commandLine), Text(GetParam().asReceived));
}

// A quoted name ends at its closing quote, so an argument may follow without a blank, while an
// unterminated quote takes the whole line and leaves no tail. For a.exe, two blanks, /set /remove
// and one blank, both functions skip the leading two; CommandTail also drops the last one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTailTest,
    ::testing::Values(TailCase{u"\"C:\\Kit\\Allow.exe\"", u"", u""}, TailCase{u"\"C:\\Kit\\Allow.exe\"   ", u"", u""},
                      TailCase{u"\"C:\\Kit\\Allow.exe\"\"C:\\Games\\game.exe\"", u"\"C:\\Games\\game.exe\"",
                               u"\"C:\\Games\\game.exe\""},
                      TailCase{u"C:\\Kit\\Verbhook.exe /set", u"/set", u"/set"}, TailCase{u"Verbhook.exe", u"", u""},
                      TailCase{u"Verbhook.exe \t ", u"", u""},
                      TailCase{u"\"C:\\My Kit\\Verbhook.exe\" /SET", u"/SET", u"/SET"},
                      TailCase{u"\"unterminated name", u"", u""}, TailCase{u"", u"", u""},
                      TailCase{u"a.exe  /set /remove ", u"/set /remove", u"/set /remove "},
                      TailCase{u"a.exe \t\"x y.exe\"\t \"\" ", u"\"x y.exe\"\t \"\"", u"\"x y.exe\"\t \"\" "}));

TEST(TextTest, LowerCasingCoversTheCasesPathsUse) {
  EXPECT_EQ(ToLower(u"C:\\GAMES\\Game.EXE"), u"c:\\games\\game.exe");
  // U+0130 has to stay as it is, whereas U+0178 becomes U+00FF.
  EXPECT_EQ(ToLower(u"\u00C9T\u00C9 \u0130\u0178\u0416"), u"\u00E9t\u00E9 \u0130\u00FF\u0436");
  EXPECT_TRUE(EqualsIgnoringCase(u"\u00C4PFEL.exe", u"\u00E4pfel.EXE"));
  EXPECT_FALSE(EqualsIgnoringCase(u"game.exe", u"game.exe "));
  // Surrogates pass through untouched.
  EXPECT_EQ(ToLower(u"\xD800X"), u"\xD800x");
}

TEST(TextTest, TrimsBlanksButNotTabs) {
  EXPECT_EQ(TrimBlanks(u"  game.exe "), u"game.exe");
  EXPECT_EQ(TrimBlanks(u"\tgame.exe\t"), u"\tgame.exe\t");
  EXPECT_EQ(TrimBlanks(u"   "), u"");
}

TEST(TextTest, Utf8RoundTripOfWholeCharacters) {
  const Text sample = u"C:\\Spiele\\\u00FCber \u4E2D\U0001F600.exe";
  EXPECT_EQ(FromUtf8(ToUtf8(sample)), sample);
  // Half a surrogate pair has no UTF-8 form, so U+FFFD takes its place and such text does not
  // survive the round trip.
  EXPECT_EQ(ToUtf8(u"\xD800"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zelvane
