#include "tools/core/firewall_action.h"

#include "tools/core/firewall_call.h"

namespace zelvane::tools {

DispatchPtr ReadObject(const DispatchPtr& object, TextView member, HResult* result) {
  if (!object) return nullptr;
  Value value;
  const HResult read = object->Get(member, value);
  if (result) *result = read;
  if (!Succeeded(read)) return nullptr;
  DispatchPtr found = AsObject(value);
  if (!found && result) *result = kFail;
  return found;
}

HResult ReadText(const DispatchPtr& object, TextView member, Text& text) {
  if (!object) return kFail;
  Value value;
  const HResult read = object->Get(member, value);
  if (!Succeeded(read)) return read;
  return AsText(value, text) ? kOk : kFail;
}

HResult WriteProperties(const DispatchPtr& object, const std::vector<Property>& values) {
  if (!object) return kFail;
  for (const auto& [member, value] : values) {
    const HResult written = object->Put(member, value);
    if (!Succeeded(written)) return written;
  }
  return kOk;
}

HResult CallWith(const DispatchPtr& object, TextView member, Value argument) {
  if (!object) return kFail;
  Value ignored;
  return object->Call(member, {std::move(argument)}, ignored);
}

std::vector<ArgumentOutcome> ApplyFirewallAction(const FirewallContext& context,
                                                 const std::vector<ProgramArgument>& arguments) {
  if (arguments.empty()) return {};
  // The legacy manager and its profile, whatever the generation.
  DispatchPtr manager;
  HResult result = context.objects.Create(kFwMgr, manager);
  DispatchPtr profile;
  if (Succeeded(result) && manager)
    profile = ReadObject(ReadObject(manager, u"LocalPolicy", &result), u"CurrentProfile", &result);
  if (Succeeded(result) && !profile) result = kFail;
  context.breather.Now();
  if (context.OsMajorVersion < 6) return ApplyToAuthorizedApplications(context, profile, result, arguments);
  return ApplyToRuleSet(context, arguments);
}

}  // namespace zelvane::tools
