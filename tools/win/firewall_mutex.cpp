#include "tools/win/firewall_mutex.h"

#include <windows.h>
#include <sddl.h>

#include <string>

#include "shared/win/message_pump.h"

namespace zelvane::tools::win {
namespace {

using zelvane::win::UniqueHlocal;
using zelvane::win::UniqueKernelHandle;

// The token's information of one class, in a buffer of the size it asks for.
std::string TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS type) {
  DWORD size = 0;
  GetTokenInformation(token, type, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !GetTokenInformation(token, type, buffer.data(), size, &size)) return {};
  return buffer;
}

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  const UniqueHlocal textOwner(reinterpret_cast<HLOCAL>(text));
  return text;
}

// The user's own SID and the logon session's SID, as SDDL text; empty where
// the token does not tell.
struct TokenSids {
  std::wstring user;
  std::wstring logon;
};

TokenSids ReadTokenSids() {
  TokenSids sids;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
  const UniqueKernelHandle owned(token);
  const std::string user = TokenInformation(token, TokenUser);
  if (!user.empty()) sids.user = SidText(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  const std::string groups = TokenInformation(token, TokenGroups);
  if (groups.empty()) return sids;
  const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
  for (DWORD i = 0; i < list->GroupCount; ++i) {
    if ((list->Groups[i].Attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID) {
      sids.logon = SidText(list->Groups[i].Sid);
      break;
    }
  }
  return sids;
}

// Waiting and releasing for the user, the administrators and the logon
// session: a limited and an elevated tool, and one elevated with another
// administrator's account, all wait on the same lock. The medium label lets
// a limited tool open it when an elevated one made it; XP knows no labels,
// so there the plain form serves.
UniqueKernelHandle CreateSharedMutex() {
  const TokenSids sids = ReadTokenSids();
  std::wstring access = L"(A;;0x1F0001;;;BA)";
  for (const std::wstring& sid : {sids.user, sids.logon}) {
    if (!sid.empty()) access += L"(A;;0x1F0001;;;" + sid + L")";
  }
  for (const wchar_t* label : {L"S:(ML;;NW;;;ME)", L""}) {
    const std::wstring sddl = L"D:" + access + label;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
      continue;
    }
    const UniqueHlocal descriptorOwner(reinterpret_cast<HLOCAL>(descriptor));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    UniqueKernelHandle mutex(CreateMutexW(&attributes, FALSE, kFirewallMutexName));
    if (mutex) return mutex;
    // Held by another kind of object, or by a mutex that refuses this
    // token: no other descriptor can change that.
    if (GetLastError() == ERROR_INVALID_HANDLE) return {};
    break;
  }
  // Made by another tool whose descriptor grants the wait and the release,
  // if not all access.
  return UniqueKernelHandle(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kFirewallMutexName));
}

}  // namespace

LockOutcome FirewallMutex::Acquire(const PumpMessagesFunction& pumpMessages, const std::function<bool()>& stopWaiting,
                                   std::uint32_t timeoutMilliseconds) {
  mutex_ = CreateSharedMutex();
  if (!mutex_) return LockOutcome::Unavailable;
  const DWORD result = zelvane::win::WaitPumpingMessages(mutex_.get(), timeoutMilliseconds, pumpMessages, stopWaiting);
  // A tool killed while holding it leaves it abandoned: it is ours now.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) return LockOutcome::Acquired;
  mutex_.reset();
  if (result == zelvane::win::kWaitStopped) return LockOutcome::Stopped;
  return result == WAIT_TIMEOUT ? LockOutcome::TimedOut : LockOutcome::Unavailable;
}

void FirewallMutex::Release() {
  if (mutex_) ReleaseMutex(mutex_.get());
  mutex_.reset();
}

}  // namespace zelvane::tools::win
