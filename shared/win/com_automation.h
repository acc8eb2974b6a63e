// The core's late-bound automation over real COM: CLSIDFromProgID,
// CoCreateInstance and CoGetClassObject, the moniker binding, IDispatch by member name and
// IEnumVARIANT from _NewEnum. The caller owns the single-threaded apartment.
#pragma once

#include "shared/core/automation.h"

namespace zelvane::win {

class ComObjectFactory final : public ObjectFactory {
 public:
  HResult FindClass(TextView progId, ClassId& found) override;
  HResult CreateObject(const ClassId& type, DispatchPtr& object) override;
  HResult GetClassFactory(const ClassId& type, std::unique_ptr<ClassFactory>& factory) override;
  HResult Bind(TextView moniker, DispatchPtr& object) override;
};

}  // namespace zelvane::win
