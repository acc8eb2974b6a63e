/*
 * Checks the two halves of one access rule as plain text: ElevatedObjectSddl writes the security
 * descriptor for an object, and TrustedElevatedObject judges a descriptor read back. The tests
 * first pin the exact strings written, then feed those strings to the judge, then try descriptors
 * in other spellings and with other owners, grantees and labels. Everything is passed in as
 * strings, so no kernel object is created and the tests share no state.
 */
#include <gtest/gtest.h>

#include "tools/core/sharing/run_table_access.h"

namespace zelvane::tools {
namespace {

TEST(ElevatedObjectSddl, AdmitsOnlyAdministratorsAndSystemUnderTheHighLabel) {
  // The first flag adds the owner part O:BA, the second the S: part with the label; the mask goes
  // into both ACEs exactly as spelt.
  EXPECT_EQ(ElevatedObjectSddl(u"0x1F0001", true, true), u"O:BAD:(A;;0x1F0001;;;BA)(A;;0x1F0001;;;SY)S:(ML;;NW;;;HI)");
  EXPECT_EQ(ElevatedObjectSddl(u"0xF001F", true, false), u"O:BAD:(A;;0xF001F;;;BA)(A;;0xF001F;;;SY)");
  EXPECT_EQ(ElevatedObjectSddl(u"0x1F0003", false, true), u"D:(A;;0x1F0003;;;BA)(A;;0x1F0003;;;SY)S:(ML;;NW;;;HI)");
  EXPECT_EQ(ElevatedObjectSddl(u"0x1F0003", false, false), u"D:(A;;0x1F0003;;;BA)(A;;0x1F0003;;;SY)");
}

// What the tool made, read back, is trusted in every form it may be made in.
TEST(ElevatedObjectSddl, EveryFormItMakesIsTrustedWhenOwnedByTheAdministrators) {
  for (const bool label : {true, false}) {
    // Made without an owner, the text starts at D:, and a descriptor with no owner is refused; the
    // prefix stands for the owner that reading back would report.
    EXPECT_TRUE(TrustedElevatedObject(u"O:BA" + ElevatedObjectSddl(u"0x1f0001", false, label), u""));
    EXPECT_TRUE(TrustedElevatedObject(ElevatedObjectSddl(u"0x1f0001", true, label), u""));
  }
}

// The two SIDs differ only in their last number, 1000 against 1001, so a comparison that stopped
// at the shared part would take one user for the other.
constexpr char16_t kUser[] = u"S-1-5-21-1004336348-1177238915-682003330-1000";
constexpr char16_t kOtherUser[] = u"S-1-5-21-1004336348-1177238915-682003330-1001";

struct ReadBack {
  const char* why;
  Text sddl;
  bool trusted;
};

// As Windows renders descriptors: masks in lower-case hex, flags after D:,
// well-known SIDs as two letters, others in full.
TEST(TrustedElevatedObject, TrustsOnlyWhatNoLimitedProcessCouldHaveMade) {
  // Near pairs mark the limits: an ACE for WD passes when it denies and fails when it allows, an
  // empty DACL passes while a null one, which Windows treats as access for everyone, fails, and
  // label mask 0x1 passes where 0x2 fails.
  const ReadBack cases[] = {
      {"as made", u"O:BAD:(A;;0x1f0001;;;BA)(A;;0x1f0001;;;SY)S:(ML;;NW;;;HI)", true},
      {"as Wine reports it: no label", u"O:BAD:(A;;0x1f0001;;;BA)(A;;0x1f0001;;;SY)", true},
      {"protected, owned by the system", u"O:SYD:P(A;;0xf001f;;;SY)(A;;0xf001f;;;BA)", true},
      {"a group, inherited flags, a deny ACE, the system label",
       u"O:BAG:SYD:AI(A;;0x1f0003;;;BA)(D;;0x1f0003;;;WD)S:(ML;;NW;;;SI)", true},
      {"SIDs in full, the label's mask as a number", u"O:S-1-5-32-544D:(A;;GA;;;S-1-5-18)S:(ML;;0x1;;;HI)", true},
      {"an empty DACL lets no one in", u"O:BAD:", true},
      {"a SACL without a label", u"O:BAD:(A;;GA;;;BA)S:(AU;FA;GA;;;WD)", true},
      {"owned by the user", u"O:" + Text(kUser) + u"D:(A;;0x1f0001;;;BA)(A;;0x1f0001;;;SY)", false},
      {"owned by everyone", u"O:WDD:(A;;GA;;;BA)", false},
      {"the squatter's", u"O:WDD:(A;;GA;;;WD)", false},
      {"no owner", u"D:(A;;0x1f0001;;;BA)(A;;0x1f0001;;;SY)", false},
      {"everyone let in", u"O:BAD:(A;;0x1f0001;;;BA)(A;;0x1f0001;;;WD)", false},
      {"authenticated users let in", u"O:BAD:P(A;;0x100000;;;AU)(A;;0x1f0001;;;BA)", false},
      {"interactive users let in", u"O:BAD:(A;;0x1f0001;;;IU)", false},
      {"the user let in", u"O:BAD:(A;;0x1f0001;;;BA)(A;;0x1f0001;;;" + Text(kUser) + u")", false},
      {"everyone let in by an object ACE", u"O:BAD:(OA;;GA;;;WD)", false},
      {"a null DACL", u"O:BAD:NO_ACCESS_CONTROL", false},
      {"no DACL", u"O:BA", false},
      {"the low label", u"O:BAD:(A;;GA;;;BA)S:(ML;;NW;;;LW)", false},
      {"the medium label", u"O:BAD:(A;;GA;;;BA)S:(ML;;NW;;;ME)", false},
      {"the high label allowing writes up", u"O:BAD:(A;;GA;;;BA)S:(ML;;NR;;;HI)", false},
      {"the high label as a number allowing writes up", u"O:BAD:(A;;GA;;;BA)S:(ML;;0x2;;;HI)", false},
      {"unbalanced", u"O:BAD:(A;;GA;;;BA", false},
      {"an unknown part", u"O:BAX:(A;;GA;;;BA)", false},
      {"text before the owner", u"xO:BAD:(A;;GA;;;BA)", false},
      {"an ACE of too few fields", u"O:BAD:(A;;GA;BA)", false},
      {"empty", u"", false},
  };
  for (const ReadBack& readBack : cases) {
    // With an empty own user, only the administrators and the system are accepted as owners in
    // these rows.
    EXPECT_EQ(TrustedElevatedObject(readBack.sddl, u""), readBack.trusted) << readBack.why;
  }
}

// Before Vista an administrator's objects may be owned by their creator:
// there, and only there, the tool's own user is a trusted owner.
TEST(TrustedElevatedObject, TheOwnUserOwnsOnlyBeforeVista) {
  // The DACL is the accepted one, so the owner alone decides each result.
  const Text ownedByUser = u"O:" + Text(kUser) + u"D:(A;;0x1f0001;;;BA)(A;;0x1f0001;;;SY)";
  EXPECT_TRUE(TrustedElevatedObject(ownedByUser, kUser));
  EXPECT_FALSE(TrustedElevatedObject(ownedByUser, u""));
  EXPECT_FALSE(TrustedElevatedObject(ownedByUser, kOtherUser));
  // The own user is never a trusted grantee.
  EXPECT_FALSE(TrustedElevatedObject(u"O:BAD:(A;;GA;;;" + Text(kUser) + u")", kUser));
}

}  // namespace
}  // namespace zelvane::tools
