// The installer's switch test on arbitrary text, alone and at start-up:
// only "/set", "\set", "/remove" and "\remove" in some letter case give a
// silent run; anything else shows the window and leaves the registry alone.
#include "installer/core/command_switch.h"
#include "installer/core/menu_installer.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fake_elevation.h"
#include "tests/support/fake_registry.h"
#include "tests/support/installer_fakes.h"

namespace zelvane::installer {
namespace {

struct CountingHost final : InstallerHost {
  int hides = 0, messages = 0, closes = 0;
  void PumpMessages() override {}
  void Hide() override { ++hides; }
  void ShowMessage(TextView, MessageIcon) override { ++messages; }
  bool AskYesNo(TextView, MessageIcon) override {
    ++messages;
    return true;
  }
  void Close() override { ++closes; }
};

struct ReportsSevenVersion final : VersionApi {
  std::int32_t CallGetVersionEx(std::uint32_t& major, std::uint32_t& minor) override {
    major = 6;
    minor = 1;
    return 1;
  }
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
  testing::FixedLocation location;
  ReportsSevenVersion version;
  testing::NoObjects objects;
  // Even for a limited administrator, whom a click could ask.
  zelvane::testing::FakeElevation elevation;
  elevation.token = TokenElevation::Limited;
  MenuInstaller installer(host, registry, location, version, objects, elevation, text);
  const bool windowStays = installer.Start();
  FUZZ_CHECK(windowStays == (mode == RunMode::Window));
  // A switch run never talks to the user: the command text is not empty.
  FUZZ_CHECK(host.messages == 0);
  if (mode == RunMode::Window) {
    FUZZ_CHECK(registry.calls.empty());
    FUZZ_CHECK(host.hides == 0 && host.closes == 0);
  } else {
    FUZZ_CHECK(host.hides == 1 && host.closes == 1);
    FUZZ_CHECK(!registry.calls.empty());
    const bool adds = registry.calls.front().kind != testing::RegistryCall::Kind::DeleteKey;
    FUZZ_CHECK(adds == (mode == RunMode::SilentAdd));
    FUZZ_CHECK(installer.ExitCode() == 0);
    FUZZ_CHECK(elevation.retries.empty());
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
