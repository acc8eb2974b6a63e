#include "tools/core/firewall_action.h"

#include "tools/core/firewall_call.h"

namespace zelvane::tools {

bool FirewallCall::Check(HResult result) {
  if (!Succeeded(result)) allSucceeded_ = false;
  return Succeeded(result);
}

DispatchPtr FirewallCall::ReadObject(const DispatchPtr& object, TextView member) {
  if (!object) return nullptr;
  Value value;
  if (!Succeeded(object->Get(member, value))) return nullptr;
  return AsObject(value);
}

DispatchPtr FirewallCall::CreateRequired(TextView progId) {
  DispatchPtr object;
  if (!Check(context.objects.Create(progId, object)) || !object) allSucceeded_ = false;
  return object;
}

bool FirewallCall::WriteProperties(const DispatchPtr& object, const std::vector<Property>& values,
                                   TextView programMember) {
  bool programWritten = false;
  for (const auto& [member, value] : values) {
    const bool written = object && Check(object->Put(member, value));
    if (written && TextView(member) == programMember) programWritten = true;
  }
  if (!object) allSucceeded_ = false;
  return programWritten;
}

bool FirewallCall::CallWith(const DispatchPtr& object, TextView member, Value argument, HResult accepted) {
  if (!object) {
    allSucceeded_ = false;
    return false;
  }
  Value ignored;
  const HResult result = object->Call(member, {std::move(argument)}, ignored);
  if (result == accepted) return true;
  return Check(result);
}

bool ApplyFirewallAction(const FirewallContext& context, const Text& ruleName, const Text& programPath) {
  FirewallCall call(context, ruleName, programPath);
  context.objects.Create(kFwMgr, call.held.manager);
  if (call.held.manager) {
    call.held.profile = call.ReadObject(call.ReadObject(call.held.manager, u"LocalPolicy"), u"CurrentProfile");
  }
  call.LetWindowBreathe();
  if (context.OsMajorVersion < 6) {
    ApplyToAuthorizedApplications(call);
  } else {
    ApplyToRuleSet(call);
  }
  return call.AllSucceeded();
}

}  // namespace zelvane::tools
