// Which of a run's programs a rule of the advanced rule set names: the one
// matching of the tools that change rules and of the view that shows them.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shared/core/automation.h"
#include "tools/core/firewall/firewall_action.h"

namespace zelvane::tools {

// What a rule's stored program path says of the programs, by their index.
struct RuleNaming {
  // The programs whose file it names, in argument order.
  std::vector<std::size_t> programs;
  // The programs it names only through the machine-wide variables or an 8.3
  // name, when it serves a service (or its service could not be read,
  // which `serviceRead` then says): the tools leave these rules alone.
  std::vector<std::size_t> throughService;
  HResult serviceRead = kOk;
};

class ProgramMatcher {
 public:
  // `programs` and `paths` must outlive the matcher.
  ProgramMatcher(const std::vector<ProgramArgument>& programs, PathFacts& paths);

  // The rule's stored path is `application`; its ServiceName is read only
  // when the path names a program indirectly.
  RuleNaming Naming(const DispatchPtr& rule, const Text& application);

 private:
  bool NamesNoProgramsFile(const Text& application) const;

  PathFacts& paths_;
  std::unordered_map<Text, std::vector<std::size_t>> byKey_;
  // The plain file names of the programs and their long forms; usable only
  // when every one of them has one.
  std::unordered_set<Text> fileNames_;
  bool plainNamesOnly_ = true;
};

}  // namespace zelvane::tools
