// Getting at the fake's objects from a test, failing the test when a step
// does not succeed.
#pragma once

#include <gtest/gtest.h>

#include "tests/testbed/firewall/core_fake.h"

namespace zelvane::standin {

inline DispatchPtr Create(FakeFirewall& firewall, const char16_t* progId) {
  DispatchPtr object;
  EXPECT_EQ(ObjectMaker(firewall.factory()).Create(progId, object), kOk) << ToUtf8(progId);
  return object;
}

inline DispatchPtr GetObject(const DispatchPtr& object, const char16_t* member) {
  Value value;
  EXPECT_EQ(object->Get(member, value), kOk) << ToUtf8(member);
  return AsObject(value);
}

inline DispatchPtr Rules(FakeFirewall& firewall) { return GetObject(Create(firewall, u"HNetCfg.FwPolicy2"), u"Rules"); }

}  // namespace zelvane::standin
