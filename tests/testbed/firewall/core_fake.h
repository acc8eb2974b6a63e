// The stand-in firewall behind the core's automation interface, for native
// tests of the kit's firewall procedure: same members, value types, refusals
// and call log as the COM server.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared/core/automation.h"
#include "tests/testbed/firewall/model.h"
#include "tests/testbed/firewall/session.h"

namespace zelvane::standin {

class FakeFirewall {
 public:
  struct Options {
    std::filesystem::path statePath{};  // empty: the store lives in memory only
    std::string refusals{};             // E_ACCESSDENIED; see README.md
    bool absent = false;                // every Create/Bind fails: no firewall at all
    std::string invalid{};              // E_INVALIDARG for puts on objects not yet stored; same syntax
    bool callerMayChange = true;        // false: a caller whose token is not elevated
  };
  FakeFirewall();
  explicit FakeFirewall(Options options);
  // Like the last object of a process going: with a state file, the journal
  // is folded into it unless another FakeFirewall of that file is still there.
  ~FakeFirewall();

  // What the procedure under test creates its objects through.
  ObjectFactory& factory();
  // The store, to seed before and inspect after; rules handed out stay live.
  // With a state file, what is edited here is written out whole at the next change.
  Firewall& model();
  const std::vector<std::string>& log() const;
  std::vector<LoggedCall> calls() const;

 private:
  class Factory;
  std::shared_ptr<Session> session_;
  std::unique_ptr<Factory> factory_;
};

}  // namespace zelvane::standin
