// The stand-in's own class IDs, one per ProgID it takes over in a test prefix,
// and the platform's IDs that unregistering points the ProgIDs back to.
#pragma once

namespace zelvane::standin {

struct ComClass {
  const wchar_t* progId;
  const wchar_t* classId;
  const wchar_t* platformClassId;
};

inline constexpr ComClass kComClasses[] = {
    {L"HNetCfg.FwMgr", L"{96F292DA-B117-4AE6-8369-490511599582}", L"{304CE942-6E39-40D8-943A-B913C40C9CD4}"},
    {L"HNetCfg.FwAuthorizedApplication", L"{2879A47E-5B3B-4832-83D6-567A95E829FE}",
     L"{EC9846B3-2762-4A6B-A214-6ACB603462D2}"},
    {L"HNetCfg.FwPolicy2", L"{A654E5C0-F4E3-42E0-B561-6B61A47E6DF5}", L"{E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}"},
    {L"HNetCfg.FWRule", L"{A40063E3-9FB9-4218-96D3-30B6EB44AC83}", L"{2C5BC43E-3369-4C33-AB0C-BE9469677AF4}"},
};

}  // namespace zelvane::standin
