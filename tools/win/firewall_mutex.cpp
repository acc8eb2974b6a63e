#include "tools/win/firewall_mutex.h"

#include <windows.h>
#include <sddl.h>

#include <string>

#include "shared/win/message_pump.h"

namespace zelvane::tools::win {
namespace {

using zelvane::win::UniqueHlocal;
using zelvane::win::UniqueKernelHandle;

// The user's own SID, as SDDL text.
std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const UniqueKernelHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  const UniqueHlocal textOwner(reinterpret_cast<HLOCAL>(text));
  return text;
}

}  // namespace

// For the user only; the medium label lets a limited tool open it when an
// elevated one made it. XP knows no labels, so there the plain form serves.
UniqueKernelHandle CreateWithSessionDescriptor(const wchar_t* rights,
                                               const std::function<HANDLE(SECURITY_ATTRIBUTES*)>& create) {
  const std::wstring user = CurrentUserSid();
  for (const wchar_t* label : {L"S:(ML;;NW;;;ME)", L""}) {
    if (user.empty()) break;
    const std::wstring sddl = L"D:(A;;" + std::wstring(rights) + L";;;" + user + L")" + label;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
      continue;
    }
    const UniqueHlocal descriptorOwner(reinterpret_cast<HLOCAL>(descriptor));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    UniqueKernelHandle object(create(&attributes));
    if (object) return object;
  }
  return UniqueKernelHandle(create(nullptr));
}

namespace {

// Waiting and releasing.
UniqueKernelHandle CreateSharedMutex() {
  UniqueKernelHandle mutex = CreateWithSessionDescriptor(
      L"0x1F0001", [](SECURITY_ATTRIBUTES* attributes) { return CreateMutexW(attributes, FALSE, kFirewallMutexName); });
  if (!mutex) mutex.reset(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kFirewallMutexName));
  return mutex;
}

}  // namespace

LockOutcome FirewallMutex::Acquire(const PumpMessagesFunction& pumpMessages, std::uint32_t timeoutMilliseconds) {
  mutex_ = CreateSharedMutex();
  if (!mutex_) {
    OutputDebugStringW(L"Zelvane: the tools' firewall lock could not be opened; going on without it.\n");
    return LockOutcome::Unavailable;
  }
  const DWORD result = zelvane::win::WaitPumpingMessages(mutex_.get(), timeoutMilliseconds, pumpMessages);
  // A tool killed while holding it leaves it abandoned: it is ours now.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) return LockOutcome::Acquired;
  mutex_.reset();
  return result == WAIT_TIMEOUT ? LockOutcome::TimedOut : LockOutcome::Unavailable;
}

void FirewallMutex::Release() {
  if (mutex_) ReleaseMutex(mutex_.get());
  mutex_.reset();
}

}  // namespace zelvane::tools::win
