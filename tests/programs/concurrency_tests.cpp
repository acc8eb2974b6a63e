// Several tools at once, and a tool killed in the middle of its work: the
// session lock runs them one after the other, each on the rules as the one
// before left them (the tools of one program waiting together share a run),
// and whenever a tool ends, the program keeps a rule in each direction.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "tests/programs/kit_fixture.h"
#include "tests/support/test_names.h"

namespace zelvane::programs {
namespace {

using standin::Firewall;
using standin::LoggedCall;
using standin::Rule;
using standin::RulePtr;

constexpr char16_t kGame[] = u"C:\\Games\\game.exe";
constexpr std::size_t kLargeRuleSet = 20000;
// A walk of a few seconds, long enough for a second tool to start meanwhile.
constexpr std::size_t kLongRuleSet = 100000;
constexpr DWORD kRunTimeoutMs = 120000;

std::wstring Line(const wchar_t* program, const Text& path) {
  return QuotedProgram(KitFolder(), program) + L" \"" + std::wstring(path.begin(), path.end()) + L"\"";
}

Text ReadValue(const LoggedCall& call) {
  return call.result.rfind("BSTR:", 0) == 0 ? standin::UnescapeText(call.result.substr(5)) : Text();
}

// The seed: the program's old rules at both ends of a large rule set, so
// that a walk takes the inbound one first and the outbound one last.
struct Seeded {
  RulePtr oldIn = SeededRule(u"Old game", kGame, 1, 0);
  RulePtr oldOut = SeededRule(u"Old game", kGame, 2, 0);
  Firewall firewall;

  explicit Seeded(std::size_t others) {
    firewall.AddRule(oldIn);
    for (const auto& rule : ManyOtherRules(others).rules) firewall.AddRule(rule);
    firewall.AddRule(oldOut);
  }
  std::vector<Rule> Others() const {
    std::vector<Rule> others = RuleValues(firewall.rules);
    others.erase(others.begin());
    others.pop_back();
    return others;
  }
};

class ConcurrencyTest : public KitTest {};

TEST_F(ConcurrencyTest, BlockStartedDuringAllowsWalkRunsAfterItAndHasTheLastWord) {
  const Seeded seeded(kLongRuleSet);
  Seed(seeded.firewall);
  const std::wstring allowLog = workFolder_ + L"\\allow.log";
  const std::wstring blockLog = workFolder_ + L"\\block.log";

  harness::ChildProcess allow = Start(Line(L"Allow.exe", kGame), {{L"ZELVANE_STANDIN_LOG", allowLog}});
  LogFollower allowCalls(allowLog);
  ASSERT_TRUE(allowCalls.WaitFor(IsWalkStep, kRunTimeoutMs)) << "Allow's walk never started";
  harness::ChildProcess block = Start(Line(L"Block.exe", kGame), {{L"ZELVANE_STANDIN_LOG", blockLog}});
  // Block's window is made just before its run starts; a moment later it
  // asks for the lock.
  ASSERT_TRUE(FindWindowOfClass(block.pid(), L"ZelvaneToolWindow", kRunTimeoutMs));
  Sleep(200);
  allowCalls.Read();
  ASSERT_FALSE(std::any_of(allowCalls.all().begin(), allowCalls.all().end(), IsWalkEnd))
      << "Allow's walk was over before Block was under way: the rule set is too small to show the order";

  // Block's first firewall call comes after Allow's last one, the second Add
  // of its pair. Block's log is read before Allow's, so whatever Block had
  // written by then, Allow had written what came before.
  LogFollower blockCalls(blockLog);
  const auto isAdd = [](const LoggedCall& call) { return call.kind == "call" && call.member == "Add"; };
  ASSERT_TRUE(harness::WaitUntil(
      [&] {
        blockCalls.Read();
        return !blockCalls.all().empty();
      },
      kRunTimeoutMs, 1))
      << "Block made no firewall call";
  allowCalls.Read();
  EXPECT_EQ(std::count_if(allowCalls.all().begin(), allowCalls.all().end(), isAdd), 2)
      << "Block began its firewall work while Allow was at call " << allowCalls.all().size();

  const auto allowBox = harness::WaitForMessageBox(allow.pid(), kRunTimeoutMs);
  ASSERT_TRUE(allowBox);
  EXPECT_EQ(allowBox->text, L"1 Allowed/Updated To Windows Firewall.");
  const auto blockBox = harness::WaitForMessageBox(block.pid(), kRunTimeoutMs);
  ASSERT_TRUE(blockBox);
  EXPECT_EQ(blockBox->text, L"1 Blocked/Updated To Windows Firewall.");
  EXPECT_TRUE(harness::PressOk(*allowBox));
  EXPECT_TRUE(harness::PressOk(*blockBox));
  EXPECT_EQ(allow.WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_EQ(block.WaitForExit(kExitTimeoutMs), 0u);

  // Block's walk met Allow's finished pair, under its rule name, and only that.
  blockCalls.Read();
  std::vector<Text> namesRead;
  for (const LoggedCall& call : blockCalls.all()) {
    if (call.className == "Rule" && call.kind == "get" && call.member == "Name") namesRead.push_back(ReadValue(call));
  }
  EXPECT_EQ(namesRead, (std::vector<Text>{u"game.exe", u"game.exe"}));

  std::vector<Rule> expected = seeded.Others();
  const auto pair = KitPair(u"game.exe", kGame, testing::kRuleBlock);
  expected.insert(expected.end(), pair.begin(), pair.end());
  EXPECT_TRUE(SameRules(RuleValues(State().rules), expected));
}

// Each report's count, by its program: the counts of the boxes that ended
// in " Allowed/..." and in " Blocked/...", and how many boxes each.
struct CountsByProgram {
  int allowed = 0, blocked = 0, allowBoxes = 0, blockBoxes = 0;
};
CountsByProgram CountReports(const ToolsEnded& ended) {
  CountsByProgram counts;
  for (const ToolsEnded::Shown& shown : ended.boxes) {
    const int count = ReportedCount(shown.box.text);
    const std::wstring number = std::to_wstring(count);
    if (shown.box.text == number + L" Allowed/Updated To Windows Firewall.") {
      counts.allowed += count;
      ++counts.allowBoxes;
    } else {
      EXPECT_EQ(shown.box.text, number + L" Blocked/Updated To Windows Firewall.");
      counts.blocked += count;
      ++counts.blockBoxes;
    }
  }
  return counts;
}

// Allows and Blocks started at once: the tools of each program that wait
// together share a run, and the runs go one after the other.
TEST_F(ConcurrencyTest, FifteenAllowsAndBlocksStartedAtOnceRunOneAfterTheOther) {
  constexpr int kTools = 15;
  Firewall seeded = standin::Windows10Rules();
  for (const auto& rule : ManyOtherRules(2000).rules) seeded.AddRule(rule);
  std::vector<Text> paths;
  for (int i = 0; i < kTools; ++i) {
    const Text number = AsText(std::to_wstring(100 + i));
    paths.push_back(u"C:\\Apps\\app" + number + u"\\app" + number + u".exe");
    seeded.AddRule(SeededRule(u"Old app", paths.back(), 1 + i % 2, 0));
  }
  Seed(seeded);

  std::vector<harness::ChildProcess> tools;
  for (int i = 0; i < kTools; ++i) tools.push_back(Start(Line(i % 2 ? L"Block.exe" : L"Allow.exe", paths[i])));
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools, IDOK, kRunTimeoutMs);
  const CountsByProgram counts = CountReports(ended);
  EXPECT_EQ(counts.allowed, 8);
  EXPECT_EQ(counts.blocked, 7);
  EXPECT_LE(counts.allowBoxes, 2);
  EXPECT_LE(counts.blockBoxes, 2);
  for (int i = 0; i < kTools; ++i) EXPECT_EQ(ended.exitCodes[i], 0u) << "tool " << i;

  // Each run stores its rules' action: an Allow's run and a Block's never
  // interleave, so the actions come in no more stretches than there were runs.
  std::vector<Text> actions;
  for (const LoggedCall& call : Calls()) {
    if (call.className != "Rule" || call.kind != "put" || call.member != "Action") continue;
    if (actions.empty() || actions.back() != call.argValue) actions.push_back(call.argValue);
  }
  EXPECT_GE(actions.size(), 2u);
  EXPECT_LE(actions.size(), ended.boxes.size()) << "the firewall work of two runs interleaved";

  const Firewall after = State();
  std::vector<Rule> others = RuleValues(after.rules);
  std::vector<Rule> expected = RuleValues(seeded.rules);
  for (int i = 0; i < kTools; ++i) {
    const Text name = paths[i].substr(paths[i].rfind(u'\\') + 1);
    EXPECT_EQ(RulesOf(after, paths[i]), KitPair(name, paths[i], i % 2 ? testing::kRuleBlock : testing::kRuleAllow))
        << ToUtf8(paths[i]);
    others = RulesNotOf(others, paths[i]);
    expected = RulesNotOf(expected, paths[i]);
  }
  EXPECT_TRUE(SameRules(others, expected)) << "another program's rule changed";
}

// Another object holds the lock's name: an event, or a mutex whose
// descriptor admits nobody (as one made under another account would refuse
// this one). Fifteen tools on one program then change nothing, and each
// says why.
TEST_F(ConcurrencyTest, FifteenToolsWithTheLocksNameTakenChangeNothingAndSaySo) {
  constexpr int kTools = 15;
  constexpr wchar_t kLockName[] = L"Local\\ZelvaneFirewallKitTools";
  Firewall seeded = standin::Windows10Rules();
  seeded.AddRule(SeededRule(u"Old game", kGame, 1, 0));
  Seed(seeded);
  for (const char* squatter : {"event", "mutex admitting nobody"}) {
    SCOPED_TRACE(squatter);
    win::UniqueKernelHandle squat;
    if (std::string(squatter) == "event") {
      squat.reset(CreateEventW(nullptr, TRUE, FALSE, kLockName));
    } else {
      PSECURITY_DESCRIPTOR descriptor = nullptr;
      ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, &descriptor, nullptr));
      const win::UniqueHlocal owner(reinterpret_cast<HLOCAL>(descriptor));
      SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
      squat.reset(CreateMutexW(&attributes, FALSE, kLockName));
    }
    ASSERT_TRUE(squat) << GetLastError();
    ASSERT_EQ(GetLastError(), 0u) << "the name was free before";

    std::vector<harness::ChildProcess> tools;
    for (int i = 0; i < kTools; ++i) tools.push_back(Start(Line(i % 2 ? L"Block.exe" : L"Allow.exe", kGame)));
    for (int i = 0; i < kTools; ++i) {
      const auto box = harness::WaitForMessageBox(tools[i].pid(), kRunTimeoutMs);
      ASSERT_TRUE(box) << "tool " << i;
      EXPECT_EQ(box->text,
                (i % 2 ? L"0 Blocked/Updated To Windows Firewall." : L"0 Allowed/Updated To Windows Firewall.") +
                    std::wstring(L"\n\n") + kLockNotTakenHeading + L"\ngame.exe");
      EXPECT_EQ(box->iconKind, harness::kIconWarning);
      EXPECT_TRUE(harness::PressOk(*box));
      EXPECT_EQ(tools[i].WaitForExit(kExitTimeoutMs), 1u) << "tool " << i;
    }
    EXPECT_TRUE(Calls().empty()) << "no firewall call without the lock";
    EXPECT_TRUE(SameRules(RuleValues(State().rules), RuleValues(seeded.rules)));
  }
}

// The SDDL form of the token's user and of its logon session, as the lock's
// descriptor names them; empty where the token has none.
std::pair<std::wstring, std::wstring> UserAndLogonSids() {
  std::pair<std::wstring, std::wstring> sids;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
  const win::UniqueKernelHandle owned(token);
  const auto read = [token](TOKEN_INFORMATION_CLASS type) {
    DWORD size = 0;
    GetTokenInformation(token, type, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token, type, buffer.data(), size, &size)) buffer.clear();
    return buffer;
  };
  const auto text = [](PSID sid) {
    wchar_t* sddl = nullptr;
    if (!ConvertSidToStringSidW(sid, &sddl)) return std::wstring();
    const win::UniqueHlocal owner(reinterpret_cast<HLOCAL>(sddl));
    return std::wstring(sddl);
  };
  const std::string user = read(TokenUser);
  if (!user.empty()) sids.first = text(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  const std::string groups = read(TokenGroups);
  if (groups.empty()) return sids;
  const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
  for (DWORD i = 0; i < list->GroupCount; ++i) {
    if ((list->Groups[i].Attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID) sids.second = text(list->Groups[i].Sid);
  }
  return sids;
}

// While a tool works, its lock admits the user, the administrators and the
// logon session, each to wait and release, so that a limited tool, an
// elevated one and one elevated under another administrator's account all
// wait on the same lock.
TEST_F(ConcurrencyTest, TheLocksDescriptorAdmitsTheUserTheAdministratorsAndTheLogonSession) {
  Seed(ManyOtherRules(kLongRuleSet));
  harness::ChildProcess allow = Start(Line(L"Allow.exe", kGame));
  LogFollower calls(logPath_);
  ASSERT_TRUE(calls.WaitFor(IsWalkStep, kRunTimeoutMs)) << "Allow's walk never started";
  const win::UniqueKernelHandle lock(OpenMutexW(READ_CONTROL, FALSE, L"Local\\ZelvaneFirewallKitTools"));
  ASSERT_TRUE(lock) << GetLastError();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(lock.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  const win::UniqueHlocal descriptorOwner(descriptor);
  wchar_t* sddl = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, &sddl, nullptr));
  const win::UniqueHlocal sddlOwner(reinterpret_cast<HLOCAL>(sddl));
  const std::wstring text = harness::Lower(sddl);
  const auto [user, logon] = UserAndLogonSids();
  ASSERT_FALSE(user.empty());
  std::vector<std::wstring> trustees = {L"ba", harness::Lower(user)};
  if (!logon.empty()) trustees.push_back(harness::Lower(logon));
  for (const std::wstring& trustee : trustees) {
    EXPECT_NE(text.find(L"(a;;0x1f0001;;;" + trustee + L")"), std::wstring::npos)
        << harness::ToUtf8(trustee) << " in " << harness::ToUtf8(sddl);
  }
  // Wine gives back no label, so only the access list is checked whole.
  const std::wstring accessList = text.substr(0, text.find(L"s:"));
  EXPECT_EQ(std::count(accessList.begin(), accessList.end(), L'('), static_cast<long>(trustees.size()))
      << "no one else: " << harness::ToUtf8(sddl);

  const auto box = harness::WaitForMessageBox(allow.pid(), kRunTimeoutMs);
  ASSERT_TRUE(box);
  EXPECT_TRUE(harness::PressOk(*box));
  EXPECT_EQ(allow.WaitForExit(kExitTimeoutMs), 0u);
}

// Explorer starts one tool per click: six on one program at once, Allow and
// Block in turn, leave exactly one pair, of the run that came last to the
// firewall, and every report says the program was changed.
TEST_F(ConcurrencyTest, SixToolsStartedAtOnceOnOneProgramLeaveOnePair) {
  constexpr int kTools = 6;
  Firewall seeded = standin::Windows10Rules();
  seeded.AddRule(SeededRule(u"Old game", kGame, 1, 0));
  Seed(seeded);

  std::vector<harness::ChildProcess> tools;
  for (int i = 0; i < kTools; ++i) tools.push_back(Start(Line(i % 2 ? L"Block.exe" : L"Allow.exe", kGame)));
  // The tools of one program that share a run count each of its arguments.
  const ToolsEnded ended = AnswerEveryBoxUntilAllEnd(tools, IDOK, kRunTimeoutMs);
  const CountsByProgram counts = CountReports(ended);
  EXPECT_EQ(counts.allowed, 3);
  EXPECT_EQ(counts.blocked, 3);
  for (int i = 0; i < kTools; ++i) EXPECT_EQ(ended.exitCodes[i], 0u) << "tool " << i;

  // The last tool to name its pair is the one whose pair stays.
  std::int32_t lastAction = -1;
  for (const LoggedCall& call : Calls()) {
    if (call.className == "Rule" && call.kind == "put" && call.member == "Action") {
      lastAction = std::stoi(ToUtf8(call.argValue));
    }
  }
  ASSERT_NE(lastAction, -1);
  const Firewall after = State();
  EXPECT_EQ(RulesOf(after, kGame), KitPair(u"game.exe", kGame, lastAction)) << "more or less than one pair";
  EXPECT_TRUE(SameRules(RulesNotOf(RuleValues(after.rules), kGame), RulesNotOf(RuleValues(seeded.rules), kGame)))
      << "another program's rule changed";
}

// Where Allow is when it is killed: soon after the n-th call of a kind, as
// soon as this process reads it in the log, which is some calls later.
struct KillMoment {
  const char* label;
  const char* className;
  const char* member;
  const char16_t* argument;  // null: any
  std::size_t nth;
  bool logoff = false;  // the session ends (wineboot --end-session) instead of a kill
};

void PrintTo(const KillMoment& moment, std::ostream* out) { *out << moment.label; }

class KilledTool : public KitTest, public ::testing::WithParamInterface<KillMoment> {};

TEST_P(KilledTool, KeepsARuleInEachDirectionAndTheNextRunFinishesTheJob) {
  const KillMoment& moment = GetParam();
  const Seeded seeded(kLargeRuleSet);
  Seed(seeded.firewall);
  harness::ChildProcess allow = Start(Line(L"Allow.exe", kGame));
  LogFollower calls(logPath_);
  std::size_t seen = 0;
  ASSERT_TRUE(calls.WaitFor(
      [&](const LoggedCall& call) {
        const bool matches = call.className == moment.className && call.member == moment.member &&
                             (!moment.argument || call.argValue == moment.argument);
        return matches && ++seen == moment.nth;
      },
      kRunTimeoutMs))
      << "Allow never got there";
  ASSERT_TRUE(allow.Running()) << "Allow was done before it could be killed";
  if (moment.logoff) {
    harness::ChildProcess logoff = harness::ChildProcess::Start(L"wineboot.exe --end-session");
    EXPECT_TRUE(logoff.WaitForExit(kRunTimeoutMs));
    EXPECT_TRUE(allow.WaitForExit(kRunTimeoutMs)) << "Allow outlived the end of the session";
  } else {
    allow.Kill();
  }
  ASSERT_FALSE(allow.Running());
  calls.Read();

  const Firewall after = State();
  const std::vector<Rule> game = RulesOf(after, kGame);
  const auto kit = KitPair(u"game.exe", kGame, testing::kRuleAllow);
  for (const int direction : {1, 2}) {
    EXPECT_TRUE(std::any_of(game.begin(), game.end(), [&](const Rule& r) { return r.direction == direction; }))
        << "no rule left in direction " << direction << " after " << calls.all().size() << " calls";
  }
  for (const Rule& rule : game) {
    Rule asKit = rule;
    if (asKit.name.rfind(u"game.exe {", 0) == 0) asKit.name = u"game.exe";
    // An old rule is renamed just before it is removed: killed between the
    // two, it stays under its name with a {...} suffix.
    Rule asSeeded = rule;
    const auto suffix = asSeeded.name.find(u" {");
    if (suffix != Text::npos) asSeeded.name.resize(suffix);
    const bool old = asSeeded == *seeded.oldIn || asSeeded == *seeded.oldOut;
    EXPECT_TRUE(old || asKit == kit[0] || asKit == kit[1]) << "a half-made rule: " << ::testing::PrintToString(rule);
  }
  EXPECT_TRUE(SameRules(RulesNotOf(RuleValues(after.rules), kGame), seeded.Others()))
      << "another program's rule changed";

  // The next run takes the lock the killed one left, and ends with the pair.
  const ProgramRun next =
      RunWithReport(Line(L"Allow.exe", kGame), {{L"ZELVANE_STANDIN_LOG", workFolder_ + L"\\next.log"}});
  ASSERT_TRUE(next.box);
  EXPECT_EQ(next.box->text, L"1 Allowed/Updated To Windows Firewall.");
  EXPECT_EQ(next.exitCode, 0u);
  const Firewall finished = State();
  EXPECT_EQ(RulesOf(finished, kGame), kit);
  EXPECT_TRUE(SameRules(RulesNotOf(RuleValues(finished.rules), kGame), seeded.Others()));
}

INSTANTIATE_TEST_SUITE_P(
    AtEachStep, KilledTool,
    ::testing::Values(KillMoment{"new pair being added", "Rules", "Add", nullptr, 1},
                      KillMoment{"old inbound rule being removed", "Rules", "Remove", nullptr, 1},
                      KillMoment{"a third into the walk", "Enum", "Next", nullptr, kLargeRuleSet / 3},
                      KillMoment{"two thirds into the walk", "Enum", "Next", nullptr, kLargeRuleSet * 2 / 3},
                      KillMoment{"old outbound rule being removed", "Rules", "Remove", nullptr, 2},
                      KillMoment{"new pair being named", "Rule", "Name", u"game.exe", 1},
                      KillMoment{"logged off during the walk", "Enum", "Next", nullptr, kLargeRuleSet / 2, true}),
    [](const ::testing::TestParamInfo<KillMoment>& info) { return testing::AsTestName(info.param.label); });

}  // namespace
}  // namespace zelvane::programs
