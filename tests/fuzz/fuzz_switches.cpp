// The installer's switch test on arbitrary text, alone and in the load event:
// only "/set", "\set", "/remove" and "\remove" in some letter case give a
// silent run; anything else shows the window and leaves the registry alone.
#include "core/mod_main.h"
#include "fake_registry.h"
#include "fuzz_check.h"

namespace zelvane::installer {
namespace {

struct CountingHost final : InstallerHost {
  int hides = 0, messages = 0, unloads = 0;
  void ProcessMessages() override {}
  void Hide() override { ++hides; }
  void ShowMessage(TextView, MessageIcon) override { ++messages; }
  void Unload() override { ++unloads; }
};

struct FixedLocation final : ProgramLocation {
  Text ModulePath() override { return u"C:\\Kit\\Verbhook.exe"; }
};

struct ReportsSevenVersion final : VersionApi {
  std::int32_t CallGetVersionEx(std::uint32_t& major, std::uint32_t& minor) override {
    major = 6;
    minor = 1;
    return 1;
  }
};

struct NoObjects final : ObjectFactory {
  HResult Create(TextView, DispatchPtr&) override { return kClassNotRegistered; }
  HResult Bind(TextView, DispatchPtr&) override { return kClassNotRegistered; }
};

// Letter case folded by ASCII alone: no other capital lowers onto these letters.
RunMode Reference(TextView text) {
  Text folded(text);
  for (char16_t& unit : folded) {
    if (unit >= u'A' && unit <= u'Z') unit += 32;
  }
  if (folded == u"/set" || folded == u"\\set") return RunMode::SilentAdd;
  if (folded == u"/remove" || folded == u"\\remove") return RunMode::SilentRemove;
  return RunMode::Window;
}

void Check(const Text& text) {
  const RunMode mode = ParseSwitch(text);
  FUZZ_CHECK(mode == Reference(text));

  CountingHost host;
  testing::FakeRegistry registry;
  FixedLocation location;
  ReportsSevenVersion version;
  NoObjects objects;
  ModMain installer(host, registry, location, text);
  const bool windowStays = installer.Load(version, objects);
  FUZZ_CHECK(windowStays == (mode == RunMode::Window));
  // A switch run never talks to the user: the command text is not empty.
  FUZZ_CHECK(host.messages == 0);
  if (mode == RunMode::Window) {
    FUZZ_CHECK(registry.calls.empty());
    FUZZ_CHECK(host.hides == 0 && host.unloads == 0);
  } else {
    FUZZ_CHECK(host.hides == 1 && host.unloads == 1);
    FUZZ_CHECK(!registry.calls.empty());
    const bool adds = registry.calls.front().kind != testing::RegistryCall::Kind::DeleteKey;
    FUZZ_CHECK(adds == (mode == RunMode::SilentAdd));
    FUZZ_CHECK(installer.ExitCode() == 0);
  }
}

}  // namespace
}  // namespace zelvane::installer

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvane;
  // Raw UTF-16 units, and the bytes as units so that the switches are easy to reach.
  installer::Check(fuzz::UnitsOf(data, size));
  if (size <= 64) installer::Check(Text(data, data + size));
  return 0;
}
