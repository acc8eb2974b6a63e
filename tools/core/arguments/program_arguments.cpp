#include "tools/core/arguments/program_arguments.h"

namespace zelvane::tools {

bool IsAccepted(TextView argument) {
  const Text ending = ToLower(argument.substr(argument.size() < 3 ? 0 : argument.size() - 3));
  for (const TextView suffix : kAcceptedSuffixes) {
    if (ending == suffix) return true;
  }
  return false;
}

Text DeriveRuleName(TextView argument) {
  const auto lastSeparator = argument.rfind(u'\\');
  const TextView lastPiece = lastSeparator == TextView::npos ? argument : argument.substr(lastSeparator + 1);
  return Text(TrimBlanks(lastPiece));
}

}  // namespace zelvane::tools
