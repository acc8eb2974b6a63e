#include "shared/core/text.h"

namespace zelvane {

char16_t LowerUnit(char16_t unit) {
  if (unit >= u'A' && unit <= u'Z') return unit + 32;
  // Latin-1 capitals, except the multiplication sign.
  if (unit >= 0x00C0 && unit <= 0x00DE && unit != 0x00D7) return unit + 32;
  // Latin Extended-A pairs capital/small, with the odd runs that flip parity.
  if ((unit >= 0x0100 && unit <= 0x012F) || (unit >= 0x0132 && unit <= 0x0137) || (unit >= 0x014A && unit <= 0x0177)) {
    // Capitals are even here: 0x0100 becomes 0x0101, while 0x0101 is already small and stays.
    return (unit % 2 == 0) ? unit + 1 : unit;
  }
  if ((unit >= 0x0139 && unit <= 0x0148) || (unit >= 0x0179 && unit <= 0x017E)) {
    // Capitals are odd in these runs: 0x0139 becomes 0x013A.
    return (unit % 2 == 1) ? unit + 1 : unit;
  }
  // The small form of this capital lies back in Latin-1, so neither parity rule can reach it.
  if (unit == 0x0178) return 0x00FF;
  // Greek and Cyrillic basic capitals.
  if (unit >= 0x0391 && unit <= 0x03AB && unit != 0x03A2) return unit + 32;
  if (unit >= 0x0410 && unit <= 0x042F) return unit + 32;
  if (unit >= 0x0400 && unit <= 0x040F) return unit + 80;
  // Fullwidth Latin capitals.
  if (unit >= 0xFF21 && unit <= 0xFF3A) return unit + 32;
  return unit;
}

Text ToLower(TextView text) {
  Text lower(text);
  for (char16_t& unit : lower) unit = LowerUnit(unit);
  return lower;
}

bool EqualsIgnoringCase(TextView left, TextView right) {
  // Folding maps one unit to one unit, so texts of different length can never match.
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (LowerUnit(left[i]) != LowerUnit(right[i])) return false;
  }
  return true;
}

TextView TrimBlanks(TextView text) {
  const auto first = text.find_first_not_of(u' ');
  if (first == TextView::npos) return {};
  const auto last = text.find_last_not_of(u' ');
  return text.substr(first, last - first + 1);
}

namespace {

// From the end of the program name on.
TextView AfterProgramName(TextView commandLine) {
  size_t end = 0;
  if (!commandLine.empty() && commandLine[0] == u'"') {
    const auto closing = commandLine.find(u'"', 1);
    // An unclosed quote makes the whole line the program name and leaves no arguments.
    end = closing == TextView::npos ? commandLine.size() : closing + 1;
  } else {
    end = commandLine.find_first_of(u" \t");
    if (end == TextView::npos) end = commandLine.size();
  }
  return commandLine.substr(end);
}

}  // namespace

Text CommandTail(TextView commandLine) {
  Text tail = ArgumentsAsReceived(commandLine);
  // For a tail that is empty, `npos + 1` wraps to 0 and the erase does nothing.
  tail.erase(tail.find_last_not_of(u" \t") + 1);
  return tail;
}

Text ArgumentsAsReceived(TextView commandLine) {
  const TextView tail = AfterProgramName(commandLine);
  const auto first = tail.find_first_not_of(u" \t");
  return first == TextView::npos ? Text() : Text(tail.substr(first));
}

Text DecimalText(long long value) {
  const std::string digits = std::to_string(value);
  return Text(digits.begin(), digits.end());
}

Text CountedText(std::size_t count, TextView one, TextView many) {
  return DecimalText(static_cast<long long>(count)) + Text(count == 1 ? one : many);
}

Text HexText(std::uint32_t value) {
  Text digits(8, u'0');
  for (std::size_t at = digits.size(); at-- > 0; value >>= 4) digits[at] = u"0123456789ABCDEF"[value & 0xF];
  return digits;
}

bool IsHexDigit(char16_t unit) {
  return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F');
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(Text& out, char32_t cp) {
  if (cp >= 0x10000) {
    // The 20 bits left after the subtraction are split ten and ten over the high and low
    // surrogate.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

std::string ToUtf8(TextView text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; `++i` consumes the low unit,
      // so that the loop does not see it again as a lone one.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    AppendUtf8(out, cp);
  }
  return out;
}

Text FromUtf8(std::string_view text) {
  Text out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. E2 82 AC starts with 2, then grows to 0x82 and 0x20AC.
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    // The last byte of the sequence sits at `i + extra`; if the text ends before it, one
    // replacement character stands for the rest.
    if (extra > 0 && i + extra >= text.size()) {
      out += u'\xFFFD';
      break;
    }
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += extra + 1;
    AppendUtf16(out, cp);
  }
  return out;
}

}  // namespace zelvane
