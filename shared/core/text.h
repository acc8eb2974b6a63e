// UTF-16 text as the kit uses it on every platform: one char16_t per UTF-16 unit,
// so "the last three characters" means the last three units, as on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvane {

using Text = std::u16string;
using TextView = std::u16string_view;

// The one lower-case mapping of the kit. Both sides of every case-insensitive
// comparison go through it, so its exact reach only has to be consistent.
char16_t LowerUnit(char16_t unit);
Text ToLower(TextView text);

bool EqualsIgnoringCase(TextView left, TextView right);

// Blanks (U+0020) only; tabs and other white space stay.
TextView TrimBlanks(TextView text);

// The text that follows the program name of a raw command line, without the
// blanks and tabs around it. The program name ends at the closing quote when
// it starts with one, otherwise at the first blank or tab.
Text CommandTail(TextView commandLine);
// The same text with nothing taken from its end: what a program started again
// with the same command line finds after its own name.
Text ArgumentsAsReceived(TextView commandLine);

// Decimal, no sign, no leading zeros.
Text DecimalText(long long value);
// The count in decimal followed by what it counts, `one` for 1 and `many`
// otherwise: "1 program", "3 programs".
Text CountedText(std::size_t count, TextView one, TextView many);
// Eight upper-case hexadecimal digits, as result codes are written.
Text HexText(std::uint32_t value);
// 0-9, a-f or A-F.
bool IsHexDigit(char16_t unit);

// Lossy conversions for logs and consoles only; the kit never round-trips them.
std::string ToUtf8(TextView text);
void AppendUtf8(std::string& out, char32_t codePoint);
void AppendUtf16(Text& out, char32_t codePoint);
Text FromUtf8(std::string_view text);

}  // namespace zelvane
