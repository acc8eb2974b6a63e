#include "tools/win/session_descriptor.h"

#include <sddl.h>

#include <string>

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

}  // namespace

std::wstring ProcessUserSid() { return ReadTokenSids().user; }

// For the user, the administrators and the logon session: a limited and an
// elevated tool, and one elevated with another administrator's account, all
// reach the same object. The medium label lets a limited tool open it when an
// elevated one made it; XP knows no labels, so there the plain form serves.
UniqueKernelHandle CreateWithSessionDescriptor(const wchar_t* rights,
                                               const std::function<HANDLE(SECURITY_ATTRIBUTES*)>& create,
                                               DWORD* error) {
  const TokenSids sids = ReadTokenSids();
  const std::wstring grant = L"(A;;" + std::wstring(rights) + L";;;";
  std::wstring access = grant + L"BA)";
  for (const std::wstring& sid : {sids.user, sids.logon}) {
    if (!sid.empty()) access += grant + sid + L")";
  }
  DWORD failure = ERROR_INVALID_SECURITY_DESCR;
  for (const wchar_t* label : {L"S:(ML;;NW;;;ME)", L""}) {
    const std::wstring sddl = L"D:" + access + label;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
      continue;
    }
    const UniqueHlocal descriptorOwner(reinterpret_cast<HLOCAL>(descriptor));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    UniqueKernelHandle object(create(&attributes));
    if (object) return object;
    failure = GetLastError();
    // Held by another kind of object, or by one that refuses this token: no
    // other descriptor can change that.
    break;
  }
  if (error) *error = failure;
  return {};
}

}  // namespace zelvane::tools::win
