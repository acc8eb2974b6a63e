// The menu layouts against the in-memory registry: the exact steps of both layouts and
// of the removal, and what each procedure reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "installer/core/menu_layouts.h"
#include "tests/support/fake_registry.h"

namespace zelvane::installer {
namespace {

using testing::CreateCall;
using testing::DeleteCall;
using testing::FakeRegistry;
using testing::RegistryCall;
using testing::SetCall;

// Compares the registry calls made by AddMenu and RemoveMenus with lists written out by hand. The
// Expected functions build those lists for a folder, and the tests run the real procedures on a
// FakeRegistry that records its calls and can be told to refuse some. Order matters in the
// comparison, so a changed step must be changed in the matching list too. The two file classes
// here share their entries; Directory is listed apart in each function because its titles, key
// names and commands differ. Later tests look at the keys left over and at what MenuChange reports
// after refusals.
constexpr TextView kClasses[] = {u"exefile", u"comfile"};

// Folders as ProgramFolder gives them: a plain folder, a drive root with its
// doubled "\", and names outside every ANSI code page.
const Text kFolders[] = {uR"(C:\Kit\)", uR"(C:\\)", u"D:\\Zelvane \u00DCbung \u65E5\u672C \u2713\\"};

// The closing quote of the program and the opening quote of the argument touch, with no blank
// between: "C:\Kit\Allow.exe""%1". The quotes keep folders and files with blanks in one piece.
Text Command(TextView folder, TextView tool) { return u"\"" + Text(folder) + Text(tool) + u"\"\"%1\""; }
// Folder entries pass /folder ahead of the path, so the tool can tell a folder from a program
// file: "C:\Kit\Allow.exe" /folder "%1". The text after the tool's name is 14 characters here
// against 5 in Command.
Text FolderCommand(TextView folder, TextView tool) { return u"\"" + Text(folder) + Text(tool) + u"\" /folder \"%1\""; }

std::vector<RegistryCall> ExpectedFlat(TextView folder) {
  const Text f(folder);
  std::vector<RegistryCall> calls;
  for (const TextView c : kClasses) {
    const Text k(c);
    calls.insert(
        calls.end(),
        {
            CreateCall(k + uR"(\Shell)"),
            SetCall(k + uR"(\Shell\Cmd1ZelvaneWindowsFirewall)", u"", u""),
            SetCall(k + uR"(\Shell\Cmd1ZelvaneWindowsFirewall)", u"MUIVerb", u"Zelvane - Allow In Windows Firewall"),
            SetCall(k + uR"(\Shell\Cmd1ZelvaneWindowsFirewall)", u"icon", f + u"Allow.exe,0"),
            SetCall(k + uR"(\Shell\Cmd1ZelvaneWindowsFirewall\command)", u"", Command(f, u"Allow.exe")),
            SetCall(k + uR"(\Shell\Cmd2ZelvaneWindowsFirewall)", u"", u""),
            SetCall(k + uR"(\Shell\Cmd2ZelvaneWindowsFirewall)", u"MUIVerb", u"Zelvane - Block In Windows Firewall"),
            SetCall(k + uR"(\Shell\Cmd2ZelvaneWindowsFirewall)", u"icon", f + u"Block.exe,0"),
            SetCall(k + uR"(\Shell\Cmd2ZelvaneWindowsFirewall\command)", u"", Command(f, u"Block.exe")),
            SetCall(k + uR"(\Shell\Cmd3ZelvaneWindowsFirewall)", u"", u""),
            SetCall(k + uR"(\Shell\Cmd3ZelvaneWindowsFirewall)", u"MUIVerb", u"Zelvane - Remove From Windows Firewall"),
            SetCall(k + uR"(\Shell\Cmd3ZelvaneWindowsFirewall)", u"icon", f + u"Remove.exe,0"),
            SetCall(k + uR"(\Shell\Cmd3ZelvaneWindowsFirewall\command)", u"", Command(f, u"Remove.exe")),
            SetCall(k + uR"(\Shell\Cmd4ZelvaneWindowsFirewall)", u"", u""),
            SetCall(k + uR"(\Shell\Cmd4ZelvaneWindowsFirewall)", u"MUIVerb", u"Zelvane - Show Windows Firewall Rules"),
            SetCall(k + uR"(\Shell\Cmd4ZelvaneWindowsFirewall)", u"icon", f + u"Rules.exe,0"),
            SetCall(k + uR"(\Shell\Cmd4ZelvaneWindowsFirewall\command)", u"", Command(f, u"Rules.exe")),
        });
  }
  const Text v = uR"(Directory\Shell\Cmd)";
  calls.insert(calls.end(),
               {
                   CreateCall(uR"(Directory\Shell)"),
                   SetCall(v + u"1ZelvaneWindowsFirewallFolder", u"", u""),
                   SetCall(v + u"1ZelvaneWindowsFirewallFolder", u"MUIVerb",
                           u"Zelvane - Allow This Folder's Programs In Windows Firewall"),
                   SetCall(v + u"1ZelvaneWindowsFirewallFolder", u"icon", f + u"Allow.exe,0"),
                   SetCall(v + uR"(1ZelvaneWindowsFirewallFolder\command)", u"", FolderCommand(f, u"Allow.exe")),
                   SetCall(v + u"2ZelvaneWindowsFirewallFolder", u"", u""),
                   SetCall(v + u"2ZelvaneWindowsFirewallFolder", u"MUIVerb",
                           u"Zelvane - Block This Folder's Programs In Windows Firewall"),
                   SetCall(v + u"2ZelvaneWindowsFirewallFolder", u"icon", f + u"Block.exe,0"),
                   SetCall(v + uR"(2ZelvaneWindowsFirewallFolder\command)", u"", FolderCommand(f, u"Block.exe")),
                   SetCall(v + u"3ZelvaneWindowsFirewallFolder", u"", u""),
                   SetCall(v + u"3ZelvaneWindowsFirewallFolder", u"MUIVerb",
                           u"Zelvane - Remove This Folder's Programs From Windows Firewall"),
                   SetCall(v + u"3ZelvaneWindowsFirewallFolder", u"icon", f + u"Remove.exe,0"),
                   SetCall(v + uR"(3ZelvaneWindowsFirewallFolder\command)", u"", FolderCommand(f, u"Remove.exe")),
               });
  return calls;
}

std::vector<RegistryCall> ExpectedCascading(TextView folder) {
  const Text f(folder);
  std::vector<RegistryCall> calls;
  for (const TextView c : kClasses) {
    const Text k = Text(c) + uR"(\Shell)";
    const Text v = k + uR"(\CmdZelvaneWindowsFirewall)";
    calls.insert(calls.end(), {
                                  CreateCall(k),
                                  SetCall(v, u"", u""),
                                  SetCall(v, u"MUIVerb", u"Zelvane - Windows Firewall"),
                                  SetCall(v, u"icon", f + u"logo.ico"),
                                  SetCall(v, u"subcommands", u""),
                                  SetCall(v + uR"(\Shell)", u"", u""),
                                  SetCall(v + uR"(\Shell\Cmd1)", u"", u""),
                                  SetCall(v + uR"(\Shell\Cmd1)", u"MUIVerb", u"Zelvane - Allow In Windows Firewall"),
                                  SetCall(v + uR"(\Shell\Cmd1)", u"icon", f + u"Allow.exe,0"),
                                  SetCall(v + uR"(\Shell\Cmd1\command)", u"", Command(f, u"Allow.exe")),
                                  SetCall(v + uR"(\Shell\Cmd2)", u"", u""),
                                  SetCall(v + uR"(\Shell\Cmd2)", u"MUIVerb", u"Zelvane - Block In Windows Firewall"),
                                  SetCall(v + uR"(\Shell\Cmd2)", u"icon", f + u"Block.exe,0"),
                                  SetCall(v + uR"(\Shell\Cmd2\command)", u"", Command(f, u"Block.exe")),
                                  SetCall(v + uR"(\Shell\Cmd3)", u"", u""),
                                  SetCall(v + uR"(\Shell\Cmd3)", u"MUIVerb", u"Zelvane - Remove From Windows Firewall"),
                                  SetCall(v + uR"(\Shell\Cmd3)", u"icon", f + u"Remove.exe,0"),
                                  SetCall(v + uR"(\Shell\Cmd3\command)", u"", Command(f, u"Remove.exe")),
                                  SetCall(v + uR"(\Shell\Cmd4)", u"", u""),
                                  SetCall(v + uR"(\Shell\Cmd4)", u"MUIVerb", u"Zelvane - Show Windows Firewall Rules"),
                                  SetCall(v + uR"(\Shell\Cmd4)", u"icon", f + u"Rules.exe,0"),
                                  SetCall(v + uR"(\Shell\Cmd4\command)", u"", Command(f, u"Rules.exe")),
                              });
  }
  const Text v = uR"(Directory\Shell\CmdZelvaneWindowsFirewallFolder)";
  calls.insert(
      calls.end(),
      {
          CreateCall(uR"(Directory\Shell)"),
          SetCall(v, u"", u""),
          SetCall(v, u"MUIVerb", u"Zelvane - Windows Firewall"),
          SetCall(v, u"icon", f + u"logo.ico"),
          SetCall(v, u"subcommands", u""),
          SetCall(v + uR"(\Shell)", u"", u""),
          SetCall(v + uR"(\Shell\Cmd1)", u"", u""),
          SetCall(v + uR"(\Shell\Cmd1)", u"MUIVerb", u"Zelvane - Allow This Folder's Programs In Windows Firewall"),
          SetCall(v + uR"(\Shell\Cmd1)", u"icon", f + u"Allow.exe,0"),
          SetCall(v + uR"(\Shell\Cmd1\command)", u"", FolderCommand(f, u"Allow.exe")),
          SetCall(v + uR"(\Shell\Cmd2)", u"", u""),
          SetCall(v + uR"(\Shell\Cmd2)", u"MUIVerb", u"Zelvane - Block This Folder's Programs In Windows Firewall"),
          SetCall(v + uR"(\Shell\Cmd2)", u"icon", f + u"Block.exe,0"),
          SetCall(v + uR"(\Shell\Cmd2\command)", u"", FolderCommand(f, u"Block.exe")),
          SetCall(v + uR"(\Shell\Cmd3)", u"", u""),
          SetCall(v + uR"(\Shell\Cmd3)", u"MUIVerb", u"Zelvane - Remove This Folder's Programs From Windows Firewall"),
          SetCall(v + uR"(\Shell\Cmd3)", u"icon", f + u"Remove.exe,0"),
          SetCall(v + uR"(\Shell\Cmd3\command)", u"", FolderCommand(f, u"Remove.exe")),
      });
  return calls;
}

std::vector<RegistryCall> ExpectedRemoval() {
  std::vector<RegistryCall> calls;
  for (const TextView c : kClasses) {
    const Text k = Text(c) + uR"(\Shell)";
    const Text v = k + uR"(\CmdZelvaneWindowsFirewall)";
    calls.insert(calls.end(), {
                                  DeleteCall(k + uR"(\Cmd1ZelvaneWindowsFirewall\command)"),
                                  DeleteCall(k + uR"(\Cmd1ZelvaneWindowsFirewall)"),
                                  DeleteCall(k + uR"(\Cmd2ZelvaneWindowsFirewall\command)"),
                                  DeleteCall(k + uR"(\Cmd2ZelvaneWindowsFirewall)"),
                                  DeleteCall(k + uR"(\Cmd3ZelvaneWindowsFirewall\command)"),
                                  DeleteCall(k + uR"(\Cmd3ZelvaneWindowsFirewall)"),
                                  DeleteCall(k + uR"(\Cmd4ZelvaneWindowsFirewall\command)"),
                                  DeleteCall(k + uR"(\Cmd4ZelvaneWindowsFirewall)"),
                                  DeleteCall(v + uR"(\Shell\Cmd1\command)"),
                                  DeleteCall(v + uR"(\Shell\Cmd2\command)"),
                                  DeleteCall(v + uR"(\Shell\Cmd3\command)"),
                                  DeleteCall(v + uR"(\Shell\Cmd4\command)"),
                                  DeleteCall(v + uR"(\Shell\Cmd1)"),
                                  DeleteCall(v + uR"(\Shell\Cmd2)"),
                                  DeleteCall(v + uR"(\Shell\Cmd3)"),
                                  DeleteCall(v + uR"(\Shell\Cmd4)"),
                                  DeleteCall(v + uR"(\Shell)"),
                                  DeleteCall(v),
                              });
  }
  const Text k = uR"(Directory\Shell)";
  const Text v = k + uR"(\CmdZelvaneWindowsFirewallFolder)";
  calls.insert(calls.end(), {
                                DeleteCall(k + uR"(\Cmd1ZelvaneWindowsFirewallFolder\command)"),
                                DeleteCall(k + uR"(\Cmd1ZelvaneWindowsFirewallFolder)"),
                                DeleteCall(k + uR"(\Cmd2ZelvaneWindowsFirewallFolder\command)"),
                                DeleteCall(k + uR"(\Cmd2ZelvaneWindowsFirewallFolder)"),
                                DeleteCall(k + uR"(\Cmd3ZelvaneWindowsFirewallFolder\command)"),
                                DeleteCall(k + uR"(\Cmd3ZelvaneWindowsFirewallFolder)"),
                                DeleteCall(v + uR"(\Shell\Cmd1\command)"),
                                DeleteCall(v + uR"(\Shell\Cmd2\command)"),
                                DeleteCall(v + uR"(\Shell\Cmd3\command)"),
                                DeleteCall(v + uR"(\Shell\Cmd1)"),
                                DeleteCall(v + uR"(\Shell\Cmd2)"),
                                DeleteCall(v + uR"(\Shell\Cmd3)"),
                                DeleteCall(v + uR"(\Shell)"),
                                DeleteCall(v),
                            });
  return calls;
}

// The calls of a layout without the folder class's.
template <std::vector<RegistryCall> (*kLayout)(TextView)>
std::vector<RegistryCall> FileClassesOnly(TextView folder) {
  std::vector<RegistryCall> calls = kLayout(folder);
  std::erase_if(calls, [](const RegistryCall& call) { return call.path.starts_with(u"Directory"); });
  return calls;
}

struct AddProcedure {
  const char* name;
  MenuChange (*add)(Registry&, TextView);
  std::vector<RegistryCall> (*expected)(TextView);
};
const AddProcedure kAddProcedures[] = {
    {"flat", [](Registry& r, TextView folder) { return AddMenu(r, MenuLayout::Flat, folder); }, ExpectedFlat},
    {"cascading", [](Registry& r, TextView folder) { return AddMenu(r, MenuLayout::Cascading, folder); },
     ExpectedCascading},
    {"flat without folder entries",
     [](Registry& r, TextView folder) { return AddMenu(r, MenuLayout::Flat, folder, FolderEntries::LeftOut); },
     FileClassesOnly<ExpectedFlat>},
    {"cascading without folder entries",
     [](Registry& r, TextView folder) { return AddMenu(r, MenuLayout::Cascading, folder, FolderEntries::LeftOut); },
     FileClassesOnly<ExpectedCascading>},
};

TEST(MenuLayouts, AddProceduresWriteEveryStepOfTheirLayoutInOrder) {
  for (const AddProcedure& procedure : kAddProcedures) {
    for (const Text& folder : kFolders) {
      SCOPED_TRACE(std::string(procedure.name) + " " + ToUtf8(folder));
      // A new registry for each pair of layout and folder: calls add up in the fake, and those of
      // an earlier round would spoil the comparison.
      FakeRegistry registry;
      EXPECT_TRUE(procedure.add(registry, folder).complete);
      // Compares the complete lists, so an extra, missing or swapped call fails as surely as a
      // wrong value.
      EXPECT_EQ(registry.calls, procedure.expected(folder));
    }
  }
}

// The folder check measures the values that are really written, the file
// classes' apart from the folder class's.
TEST(MenuLayouts, LongestCommandsAreTheLongestCommandValuesWrittenPerClass) {
  for (const AddProcedure& procedure : {kAddProcedures[0], kAddProcedures[1]}) {
    for (const Text& folder : kFolders) {
      SCOPED_TRACE(std::string(procedure.name) + " " + ToUtf8(folder));
      FakeRegistry registry;
      procedure.add(registry, folder);
      std::size_t longestFile = 0;
      std::size_t longestFolder = 0;
      for (const RegistryCall& call : registry.calls) {
        if (!call.path.ends_with(u"\\command")) continue;
        std::size_t& longest = call.path.starts_with(u"Directory") ? longestFolder : longestFile;
        longest = std::max(longest, call.data.size());
      }
      EXPECT_EQ(LongestFileCommand(folder), longestFile);
      EXPECT_EQ(LongestFolderCommand(folder), longestFolder);
      // Remove.exe's commands stay the longest: "Rules.exe" is one unit shorter.
      EXPECT_EQ(longestFile, Command(folder, u"Remove.exe").size());
      EXPECT_EQ(longestFolder, FolderCommand(folder, u"Remove.exe").size());
    }
  }
}

TEST(MenuLayouts, RemoveMenusDeletesBothLayoutsDeepestFirst) {
  FakeRegistry registry;
  // Stands for a verb that was there before the kit, with "open" as the class's default. The copy
  // taken below, before the menus are added, is what the registry must come back to.
  registry.MakeKey(uR"(exefile\Shell\open\command)")[u""] = uR"("%1" %*)";
  registry.keys[uR"(exefile\Shell)"][u""] = u"open";
  const auto before = registry.keys;
  AddMenu(registry, MenuLayout::Flat, kFolders[0]);
  AddMenu(registry, MenuLayout::Cascading, kFolders[0]);
  // Drops the calls of the two adds, so that the list compared below holds the removal alone.
  registry.calls.clear();

  EXPECT_TRUE(RemoveMenus(registry).complete);
  EXPECT_EQ(registry.calls, ExpectedRemoval());
  // Both layouts gone; the classes' own "\Shell" keys and verbs untouched.
  auto expected = before;
  // A bare [] is enough to add an empty key. These four were made by the adds and stay, because
  // the removal does not delete a class's \Shell key; the exefile ones are already in the copy.
  expected[uR"(comfile)"];
  expected[uR"(comfile\Shell)"];
  expected[uR"(Directory)"];
  expected[uR"(Directory\Shell)"];
  EXPECT_EQ(registry.keys, expected);
}

TEST(MenuLayouts, AddLeavesTheClassShellKeyAndTheOtherLayoutAlone) {
  FakeRegistry registry;
  registry.MakeKey(uR"(exefile\Shell\open\command)")[u""] = uR"("%1" %*)";
  registry.keys[uR"(exefile\Shell)"] = {{u"", u"open"}, {u"other", u"kept"}};
  AddMenu(registry, MenuLayout::Cascading, kFolders[0]);
  AddMenu(registry, MenuLayout::Flat, kFolders[0]);

  EXPECT_EQ(registry.keys[uR"(exefile\Shell)"], (FakeRegistry::Values{{u"", u"open"}, {u"other", u"kept"}}));
  EXPECT_TRUE(registry.keys.contains(uR"(exefile\Shell\open\command)"));
  EXPECT_TRUE(registry.keys.contains(uR"(exefile\Shell\CmdZelvaneWindowsFirewall\Shell\Cmd3\command)"));
  EXPECT_TRUE(registry.keys.contains(uR"(comfile\Shell\Cmd3ZelvaneWindowsFirewall\command)"));
  EXPECT_TRUE(registry.keys.contains(uR"(exefile\Shell\CmdZelvaneWindowsFirewall\Shell\Cmd4\command)"));
  EXPECT_TRUE(registry.keys.contains(uR"(comfile\Shell\Cmd4ZelvaneWindowsFirewall\command)"));
  EXPECT_TRUE(registry.keys.contains(uR"(Directory\Shell\CmdZelvaneWindowsFirewallFolder\Shell\Cmd3\command)"));
  EXPECT_TRUE(registry.keys.contains(uR"(Directory\Shell\Cmd3ZelvaneWindowsFirewallFolder\command)"));
}

// Refusing one call, early, in the middle or last: the procedure reports the
// failure and still makes every call of its list.
TEST(MenuLayouts, RefusedStepFailsTheProcedureButTheRestStillRuns) {
  struct Case {
    const char* name;
    // A plain function pointer again: the folders are at namespace scope, so the lambdas can use
    // them without capturing.
    MenuChange (*run)(Registry&);
    std::vector<RegistryCall> expected;
  };
  const Case cases[] = {
      {"AddFlatMenu", [](Registry& r) { return AddMenu(r, MenuLayout::Flat, kFolders[0]); }, ExpectedFlat(kFolders[0])},
      {"AddCascadingMenu", [](Registry& r) { return AddMenu(r, MenuLayout::Cascading, kFolders[0]); },
       ExpectedCascading(kFolders[0])},
      {"RemoveMenus", [](Registry& r) { return RemoveMenus(r); }, ExpectedRemoval()},
  };
  for (const Case& c : cases) {
    // Picks the first call, the fifth and the last; the last index is 38 for the flat list, 53 for
    // the cascading one and 41 for the removal. All three lists are longer than five, so the
    // indexes are valid and differ.
    for (const size_t refused : {size_t{0}, size_t{4}, c.expected.size() - 1}) {
      SCOPED_TRACE(std::string(c.name) + " refusing call " + std::to_string(refused));
      FakeRegistry registry;
      // Keeps its own copy of the call to refuse and compares whole calls. No call occurs twice in
      // a list, so exactly one step is refused in each round.
      registry.refuse = [target = c.expected[refused]](const RegistryCall& call) { return call == target; };
      const MenuChange change = c.run(registry);
      EXPECT_FALSE(change.complete);
      EXPECT_FALSE(change.accessDenied);
      // The fake records a refused call like any other, so the full list must appear here. A
      // procedure that gave up at the first refusal would leave a shorter one. The removal runs on
      // an empty registry, where the missing keys count as deleted and the refused call is the
      // sole failure.
      EXPECT_EQ(registry.calls, c.expected);
    }
  }
}

// A limited token meets ERROR_ACCESS_DENIED; the change says so, so that the
// installer can offer to try again as administrator.
TEST(MenuLayouts, AnAccessDeniedAmongTheStepsIsNoted) {
  FakeRegistry registry;
  // Denies one class and leaves the others alone, so that success on exefile and Directory must
  // not cover up the denial in between.
  registry.denyAccess = [](const RegistryCall& call) { return call.path.starts_with(u"comfile"); };
  const MenuChange added = AddMenu(registry, MenuLayout::Cascading, kFolders[0]);
  EXPECT_FALSE(added.complete);
  EXPECT_TRUE(added.accessDenied);
  // The last sub-entry of the class handled before the denied one is there: what was written
  // earlier is not rolled back.
  EXPECT_TRUE(registry.keys.contains(uR"(exefile\Shell\CmdZelvaneWindowsFirewall\Shell\Cmd3\command)"));

  // Swaps the kind of refusal for the same class. The removal fails again but must not report
  // denied access, as trying again with more rights would be offered for nothing.
  registry.denyAccess = [](const RegistryCall&) { return false; };
  registry.refuse = [](const RegistryCall& call) { return call.path.starts_with(u"comfile"); };
  const MenuChange otherwise = RemoveMenus(registry);
  EXPECT_FALSE(otherwise.complete);
  EXPECT_FALSE(otherwise.accessDenied);
}

TEST(MenuLayouts, AMissingKeyCountsAsDeletedAndAKeyWithSubkeysDeniesAccess) {
  MenuChange change;
  // Record returns whether the step counts as done and remembers a failure in the change. NotFound
  // is a success because the aim of a deletion is that the key is gone, which lets a removal be
  // repeated.
  EXPECT_TRUE(change.Record(DeleteOutcome::NotFound));
  EXPECT_TRUE(change.Record(DeleteOutcome::Deleted));
  EXPECT_TRUE(change.Record(WriteOutcome::Written));
  EXPECT_TRUE(change.complete);
  EXPECT_FALSE(change.accessDenied);
  EXPECT_FALSE(change.Record(DeleteOutcome::Refused));
  EXPECT_FALSE(change.complete);

  FakeRegistry registry;
  registry.MakeKey(uR"(exefile\Shell\X)");
  // The answer is the same as for missing rights, although rights are not the problem here. The
  // outcome of a single deletion is therefore not enough to decide on the offer, which is why
  // MenuChange has otherProgramsKeys beside accessDenied.
  EXPECT_EQ(registry.DeleteKey(uR"(exefile\Shell)"), DeleteOutcome::AccessDenied) << "as RegDeleteKey answers";
}

TEST(MenuLayouts, RemoveMenusWithNothingInstalledSucceeds) {
  FakeRegistry registry;
  EXPECT_TRUE(RemoveMenus(registry).complete);
  // All 42 deletions are tried even on an empty registry: the removal does not first look for what
  // is installed.
  EXPECT_EQ(registry.calls, ExpectedRemoval());
}

TEST(MenuLayouts, ForeignSubkeyKeepsItsKitKeysAndFailsTheRemoval) {
  FakeRegistry registry;
  AddMenu(registry, MenuLayout::Cascading, kFolders[0]);
  // Two depths are covered: a foreign key beside a sub-entry's command in one class, and one below
  // the command key itself in another, the deepest key the kit writes.
  registry.MakeKey(uR"(exefile\Shell\CmdZelvaneWindowsFirewall\Shell\Cmd2\Foreign)");
  registry.MakeKey(uR"(Directory\Shell\CmdZelvaneWindowsFirewallFolder\Shell\Cmd1\command\Foreign)");

  const MenuChange change = RemoveMenus(registry);
  EXPECT_FALSE(change.complete);
  EXPECT_TRUE(change.otherProgramsKeys);
  EXPECT_FALSE(change.accessDenied) << "the kit keys above it are kept by it, not refused";
  // A foreign key holds on to the chain of keys above it and to nothing else. Under exefile Cmd2
  // stays with the \Shell key and the verb over it, while Cmd1, Cmd3 and even Cmd2's own command
  // are gone. Under Directory the chain starts one level deeper, at Cmd1's command. comfile has no
  // foreign key and keeps just its \Shell key.
  EXPECT_EQ(registry.KeyNames(), (std::set<Text>{
                                     u"Directory",
                                     uR"(Directory\Shell)",
                                     uR"(Directory\Shell\CmdZelvaneWindowsFirewallFolder)",
                                     uR"(Directory\Shell\CmdZelvaneWindowsFirewallFolder\Shell)",
                                     uR"(Directory\Shell\CmdZelvaneWindowsFirewallFolder\Shell\Cmd1)",
                                     uR"(Directory\Shell\CmdZelvaneWindowsFirewallFolder\Shell\Cmd1\command)",
                                     uR"(Directory\Shell\CmdZelvaneWindowsFirewallFolder\Shell\Cmd1\command\Foreign)",
                                     u"comfile",
                                     uR"(comfile\Shell)",
                                     u"exefile",
                                     uR"(exefile\Shell)",
                                     uR"(exefile\Shell\CmdZelvaneWindowsFirewall)",
                                     uR"(exefile\Shell\CmdZelvaneWindowsFirewall\Shell)",
                                     uR"(exefile\Shell\CmdZelvaneWindowsFirewall\Shell\Cmd2)",
                                     uR"(exefile\Shell\CmdZelvaneWindowsFirewall\Shell\Cmd2\Foreign)",
                                 }));
}

}  // namespace
}  // namespace zelvane::installer
