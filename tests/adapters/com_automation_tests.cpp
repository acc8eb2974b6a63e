// The COM object factory and the late-bound dispatch over real COM, against
// the stand-in firewall registered in the prefix: every value type the kit
// passes, results read back, the walk, and failures reported through EXCEPINFO.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shared/core/automation.h"
#include "shared/win/com_automation.h"
#include "shared/win/unique_handle.h"
#include "shared/win/wide_text.h"
#include "tests/testbed/firewall/model.h"

namespace zelvane::win {
namespace {

using standin::kInvalidArg;
using standin::kTypeMismatch;
using standin::kUnknownName;

constexpr HResult kInvalidClassString = static_cast<HResult>(0x800401F3);

std::wstring TempFile(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + L"zelvane-adapter-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

// The stand-in reads its configuration when its DLL loads, so it is set once,
// before the first object is made: a state file and a call log of this
// process's own, one refused member and one rejected value to reach the
// failure paths.
class StandinEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SetEnvironmentVariableW(L"ZELVANE_STANDIN_STATE", StatePath().c_str());
    SetEnvironmentVariableW(L"ZELVANE_STANDIN_LOG", LogPath().c_str());
    SetEnvironmentVariableW(L"ZELVANE_STANDIN_REFUSE", L"Rules.call.Remove");
    SetEnvironmentVariableW(L"ZELVANE_STANDIN_INVALID", L"Rule.put.Description");
  }
  void TearDown() override {
    DeleteFileW(StatePath().c_str());
    DeleteFileW(LogPath().c_str());
  }
  static const std::wstring& StatePath() {
    static const std::wstring path = TempFile(L"state.txt");
    return path;
  }
  static const std::wstring& LogPath() {
    static const std::wstring path = TempFile(L"log.txt");
    return path;
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StandinEnvironment);

class ComAutomation : public ::testing::Test {
 protected:
  DispatchPtr Create(TextView progId) {
    DispatchPtr object;
    EXPECT_EQ(ObjectMaker(factory_).Create(progId, object), kOk) << ToUtf8(progId);
    EXPECT_TRUE(object);
    return object;
  }
  // The last logged call of a class and member, as the stand-in saw it.
  standin::LoggedCall LastCall(const std::string& className, const std::string& member) {
    standin::LoggedCall found;
    for (const auto& call : standin::ReadLog(std::filesystem::path(StandinEnvironment::LogPath()))) {
      if (call.className == className && call.member == member) found = call;
    }
    return found;
  }

  ComApartment apartment_;
  ComObjectFactory factory_;
};

TEST_F(ComAutomation, PutsPassEachValueTypeAsItsVariantType) {
  const DispatchPtr rule = Create(u"HNetCfg.FWRule");
  ASSERT_TRUE(rule);
  const struct {
    const char16_t* member;
    Value value;
    std::string type;
    std::string text;
  } cases[] = {
      {u"Name", Text(u"Adapter \u00DCber"), "BSTR",
       "Adapter \xC3\x9C"
       "ber"},
      {u"Protocol", std::int16_t{6}, "I2", "6"},
      {u"Profiles", std::int32_t{0x7FFFFFFF}, "I4", "2147483647"},
      {u"Enabled", true, "BOOL", "-1"},
      {u"EdgeTraversal", false, "BOOL", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rule->Put(c.member, c.value), kOk) << ToUtf8(c.member);
    const standin::LoggedCall call = LastCall("Rule", ToUtf8(c.member));
    EXPECT_EQ(call.kind, "put");
    EXPECT_EQ(call.argType, c.type) << ToUtf8(c.member);
    EXPECT_EQ(ToUtf8(call.argValue), c.text) << ToUtf8(c.member);
  }
}

TEST_F(ComAutomation, GetsReturnTheCoreTypes) {
  const DispatchPtr rule = Create(u"HNetCfg.FWRule");
  ASSERT_TRUE(rule);
  ASSERT_EQ(rule->Put(u"Name", Text(u"typed")), kOk);
  Value value;
  ASSERT_EQ(rule->Get(u"Name", value), kOk);
  EXPECT_EQ(std::get<Text>(value), u"typed");
  ASSERT_EQ(rule->Get(u"Profiles", value), kOk);
  EXPECT_EQ(std::get<std::int32_t>(value), 0x7FFFFFFF);
  ASSERT_EQ(rule->Get(u"Enabled", value), kOk);
  EXPECT_EQ(std::get<bool>(value), false);
  // Never written: a null BSTR, which the kit takes as the empty text.
  ASSERT_EQ(rule->Get(u"ApplicationName", value), kOk);
  Text application = u"unchanged";
  EXPECT_TRUE(AsText(value, application));
  EXPECT_EQ(application, u"");
}

TEST_F(ComAutomation, ObjectsTravelBothWaysAndCollectionsWalk) {
  const DispatchPtr policy = Create(u"HNetCfg.FwPolicy2");
  ASSERT_TRUE(policy);
  Value rulesValue;
  ASSERT_EQ(policy->Get(u"Rules", rulesValue), kOk);
  const DispatchPtr rules = AsObject(rulesValue);
  ASSERT_TRUE(rules);

  const DispatchPtr rule = Create(u"HNetCfg.FWRule");
  ASSERT_EQ(rule->Put(u"Name", Text(u"walked")), kOk);
  Value ignored;
  ASSERT_EQ(rules->Call(u"Add", {rule}, ignored), kOk);
  EXPECT_EQ(LastCall("Rules", "Add").argType, "DISPATCH");

  std::unique_ptr<Enumerator> walk;
  ASSERT_EQ(rules->Enumerate(walk), kOk);
  ASSERT_TRUE(walk);
  int seen = 0;
  bool found = false;
  Value item;
  for (HResult next = walk->Next(item); next == kOk; next = walk->Next(item)) {
    ++seen;
    Value name;
    const DispatchPtr walkedRule = AsObject(item);
    ASSERT_TRUE(walkedRule);
    ASSERT_EQ(walkedRule->Get(u"Name", name), kOk);
    if (std::get<Text>(name) == u"walked") found = true;
  }
  EXPECT_GE(seen, 1);
  EXPECT_TRUE(found);
  EXPECT_EQ(walk->Next(item), kFalse) << "a finished walk stays finished";

  EXPECT_EQ(rules->Call(u"Remove", {Text(u"walked")}, ignored), kAccessDenied) << "refused, through EXCEPINFO";
  EXPECT_EQ(LastCall("Rules", "Remove").argType, "BSTR");
}

TEST_F(ComAutomation, AnOmittedArgumentPassesAsParamNotFound) {
  const DispatchPtr policy = Create(u"HNetCfg.FwPolicy2");
  Value rulesValue;
  ASSERT_EQ(policy->Get(u"Rules", rulesValue), kOk);
  Value ignored;
  AsObject(rulesValue)->Call(u"Item", {Omitted{}}, ignored);
  const standin::LoggedCall call = LastCall("Rules", "Item");
  EXPECT_EQ(call.argType, "ERROR");
  EXPECT_EQ(ToUtf8(call.argValue), "0x80020004");
}

TEST_F(ComAutomation, FailuresComeBackAsTheObjectsOwnCodes) {
  const DispatchPtr rule = Create(u"HNetCfg.FWRule");
  ASSERT_TRUE(rule);
  // Reported through EXCEPINFO: the rejected value and the conversion failure keep their codes.
  EXPECT_EQ(rule->Put(u"Description", Text(u"rejected")), kInvalidArg);
  EXPECT_EQ(rule->Put(u"Name", rule), kTypeMismatch);
  // Refused by GetIDsOfNames, before any call.
  Value value;
  EXPECT_EQ(rule->Get(u"NoSuchMember", value), kUnknownName);

  DispatchPtr none;
  EXPECT_EQ(ObjectMaker(factory_).Create(u"Zelvane.NoSuchProgId", none), kInvalidClassString);
  EXPECT_FALSE(none);
  EXPECT_FALSE(Succeeded(factory_.Bind(u"zelvane-no-such-moniker:here", none)));
  EXPECT_FALSE(none);
}

// A run's many rules come from the class's factory, each a new object of
// its own; a class that is not registered gives no factory.
TEST_F(ComAutomation, AClassFactoryMakesEachObjectAnewAndAnUnknownClassGivesNone) {
  ClassId ruleClass;
  ASSERT_EQ(factory_.FindClass(u"HNetCfg.FWRule", ruleClass), kOk);
  std::unique_ptr<ClassFactory> rules;
  ASSERT_EQ(factory_.GetClassFactory(ruleClass, rules), kOk);
  ASSERT_TRUE(rules);
  DispatchPtr first, second;
  ASSERT_EQ(rules->CreateObject(first), kOk);
  ASSERT_EQ(rules->CreateObject(second), kOk);
  ASSERT_EQ(first->Put(u"Name", Text(u"first")), kOk);
  ASSERT_EQ(second->Put(u"Name", Text(u"second")), kOk);
  Value name;
  ASSERT_EQ(first->Get(u"Name", name), kOk);
  EXPECT_EQ(name, Value(Text(u"first")));
  EXPECT_EQ(LastCall("-", "HNetCfg.FWRule").kind, "create");

  ClassId unknown{u"Zelvane.Unregistered", {0x5a, 0x65, 0x6c, 0x76}};
  std::unique_ptr<ClassFactory> none;
  EXPECT_EQ(factory_.GetClassFactory(unknown, none), kClassNotRegistered);
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace zelvane::win
