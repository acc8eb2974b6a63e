#include "tools/core/firewall/program_matcher.h"

#include <algorithm>

#include "tools/core/arguments/program_arguments.h"

namespace zelvane::tools {

ProgramMatcher::ProgramMatcher(const std::vector<ProgramArgument>& programs, PathFacts& paths) : paths_(paths) {
  for (std::size_t index = 0; index < programs.size(); ++index) {
    for (Text& key : ArgumentKeys(programs[index].path, paths_)) byKey_[std::move(key)].push_back(index);
    const TextView path = programs[index].path;
    const std::optional<Text> longForm = paths_.LongPathName(path);
    for (const TextView spelling : {path, longForm ? TextView(*longForm) : path}) {
      const std::optional<Text> name = PlainFileName(spelling);
      if (name) fileNames_.insert(*name);
      plainNamesOnly_ = plainNamesOnly_ && name;
    }
  }
}

// Most rules name other files: their last component alone says so,
// without the forms of the whole path. Expanding the variables and
// spelling out the 8.3 names change only what comes before a last
// component that has neither `%` nor `~`.
bool ProgramMatcher::NamesNoProgramsFile(const Text& application) const {
  if (!plainNamesOnly_) return false;
  const std::size_t separator = application.find_last_of(u"\\/");
  const std::size_t last = separator == Text::npos ? 0 : separator + 1;
  if (application.find_first_of(u"%~", last) != Text::npos) return false;
  const std::optional<Text> name = PlainFileName(application);
  return name && fileNames_.count(*name) == 0;
}

// By its path as it stands or in its canonical spelling, or, for a rule that
// serves no single service, with the machine-wide variables expanded as the
// firewall service expands them and its 8.3 names spelt out.
RuleNaming ProgramMatcher::Naming(const DispatchPtr& rule, const Text& application) {
  RuleNaming naming;
  if (NamesNoProgramsFile(application)) return naming;
  const StoredPathForms forms = FormsOfStoredPath(application, paths_);
  const auto collect = [this](const std::vector<Text>& keys, std::vector<std::size_t>& into,
                              const std::vector<std::size_t>& besides) {
    for (const Text& key : keys) {
      const auto found = byKey_.find(key);
      if (found == byKey_.end()) continue;
      for (const std::size_t index : found->second) {
        if (std::find(into.begin(), into.end(), index) == into.end() &&
            std::find(besides.begin(), besides.end(), index) == besides.end())
          into.push_back(index);
      }
    }
  };
  collect(forms.direct, naming.programs, {});
  std::vector<std::size_t> indirectly;
  collect(forms.indirect, indirectly, naming.programs);
  if (!indirectly.empty()) {
    Text serviceName;
    naming.serviceRead = ReadText(rule, u"ServiceName", serviceName);
    if (Succeeded(naming.serviceRead) && serviceName.empty()) {
      naming.programs.insert(naming.programs.end(), indirectly.begin(), indirectly.end());
    } else {
      naming.throughService = std::move(indirectly);
      std::sort(naming.throughService.begin(), naming.throughService.end());
    }
  }
  std::sort(naming.programs.begin(), naming.programs.end());
  return naming;
}

}  // namespace zelvane::tools
