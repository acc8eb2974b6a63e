// A rule set shaped like the one a Windows 10 machine comes with, plus a few
// programs a user installed and answered the firewall's prompt for.
#include <span>
#include <string>

#include "tests/testbed/firewall/model.h"

namespace zelvane::standin {
namespace {

// IANA protocol numbers, as they stand in the IP header. They are 16 bits wide rather than 8
// because kAny below has to fit as well.
constexpr std::int16_t kIcmp4 = 1;
constexpr std::int16_t kIgmp = 2;
constexpr std::int16_t kTcp = 6;
constexpr std::int16_t kUdp = 17;
// Protocol 41 is IPv6 carried inside IPv4, as tunnels use it. It does not mean "IPv6 traffic" in
// general, so ICMPv6 has its own number below.
constexpr std::int16_t kIpv6 = 41;
constexpr std::int16_t kGre = 47;
constexpr std::int16_t kIcmp6 = 58;
// The header field is one byte, so real protocols end at 255. 256 lies just past them and is the
// value the Windows firewall uses for a rule that matches whatever the protocol is.
constexpr std::int16_t kAny = 256;

// The variable is left unexpanded, and nothing here resolves it. Many services share this host
// process, so in kLines a rule with this program also names its service, and it is the service
// that tells such rules apart.
constexpr char16_t kSvchost[] = u"%SystemRoot%\\system32\\svchost.exe";
// Not a path: Windows firewall rules use this bare word for traffic handled by the kernel, such as
// SMB or HTTP.sys listeners. It goes into applicationName like any other program.
constexpr char16_t kSystem[] = u"System";

// Which directions a line stands for: "{dir}" in its name becomes In or Out.
enum Directions { kIn = 1, kOut = 2, kBoth = 3 };
// One rule per profile set, all of the same name, as the platform ships them.
enum Spread { kAllProfiles, kDomainApart, kEachProfile, kDomainOnly, kPrivateOnly, kPublicOnly };

// One table row, which Windows10Rules multiplies out: the number of directions times the number of
// profile sets gives the rules it makes. A row with kBoth and kEachProfile gives 2 x 3 = 6, one
// with kIn and kAllProfiles gives 1. The fields are filled by position, so a new field must go at
// the end, with a default, or every row has to change.
struct Line {
  // More than a label. AddPlatformDetails looks for pieces of this text to find group, package,
  // ports, ICMP type and address limits, so rewording a name can silently drop or change those
  // properties.
  const char16_t* name;
  const char16_t* program;  // null: no program
  const char16_t* service;  // null: no service
  // One of the constants above. It also decides whether a port or an ICMP type found by name is
  // applied.
  std::int16_t protocol;
  // Bits, tested against kIn and kOut in turn. Where a row has kBoth but no "{dir}" in its name,
  // the inbound and outbound rules end up with the same name.
  Directions directions;
  // Turned into profile masks by ProfilesOf. It also takes part in whether a rule is switched on,
  // so changing it can do more than split or merge rules.
  Spread spread;
  // The state of the group, not yet of the rule. False switches off every rule of the row; true
  // can still leave some profile copies off, as Windows10Rules works out.
  bool enabled;
  // Reaches the inbound rule alone, even where the row is kBoth.
  bool edgeTraversal = false;
  // 1 allows and 0 blocks, as in the Windows firewall API. No row below gives a value, so all of
  // them allow; the blocking rules come from kPrompted.
  std::int32_t action = 1;
};

// Rows become rules in this order, so moving a row moves its rules in the finished set. A new row
// should be checked against the detail tables below, because a piece of its name may already match
// an entry meant for another group.
constexpr Line kLines[] = {
    // Core Networking: on everywhere.
    {u"Core Networking - Destination Unreachable (ICMPv6-In)", kSystem, nullptr, kIcmp6, kIn, kAllProfiles, true},
    {u"Core Networking - Destination Unreachable Fragmentation Needed (ICMPv4-In)", kSystem, nullptr, kIcmp4, kIn,
     kAllProfiles, true},
    {u"Core Networking - Dynamic Host Configuration Protocol (DHCP-{dir})", kSvchost, u"dhcp", kUdp, kBoth,
     kAllProfiles, true},
    {u"Core Networking - Dynamic Host Configuration Protocol for IPv6(DHCPV6-{dir})", kSvchost, u"dhcp", kUdp, kBoth,
     kAllProfiles, true},
    {u"Core Networking - DNS (UDP-Out)", kSvchost, u"dnscache", kUdp, kOut, kAllProfiles, true},
    {u"Core Networking - Group Policy (LSASS-Out)", u"%SystemRoot%\\system32\\lsass.exe", nullptr, kTcp, kOut,
     kDomainOnly, true},
    {u"Core Networking - Group Policy (NP-Out)", kSystem, nullptr, kTcp, kOut, kDomainOnly, true},
    {u"Core Networking - Group Policy (TCP-Out)", kSvchost, u"gpsvc", kTcp, kOut, kDomainOnly, true},
    {u"Core Networking - Internet Group Management Protocol (IGMP-{dir})", kSystem, nullptr, kIgmp, kBoth, kAllProfiles,
     true},
    {u"Core Networking - IPHTTPS (TCP-In)", kSystem, nullptr, kTcp, kIn, kAllProfiles, true},
    {u"Core Networking - IPHTTPS (TCP-Out)", kSvchost, u"iphlpsvc", kTcp, kOut, kAllProfiles, true},
    {u"Core Networking - IPv6 (IPv6-{dir})", kSystem, nullptr, kIpv6, kBoth, kAllProfiles, true},
    {u"Core Networking - Multicast Listener Done (ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth, kAllProfiles, true},
    {u"Core Networking - Multicast Listener Query (ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth, kAllProfiles, true},
    {u"Core Networking - Multicast Listener Report (ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth, kAllProfiles,
     true},
    {u"Core Networking - Multicast Listener Report v2 (ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth, kAllProfiles,
     true},
    {u"Core Networking - Neighbor Discovery Advertisement (ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth,
     kAllProfiles, true},
    {u"Core Networking - Neighbor Discovery Solicitation (ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth, kAllProfiles,
     true},
    {u"Core Networking - Packet Too Big (ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth, kAllProfiles, true},
    {u"Core Networking - Parameter Problem (ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth, kAllProfiles, true},
    {u"Core Networking - Router Advertisement (ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth, kAllProfiles, true},
    {u"Core Networking - Router Solicitation (ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth, kAllProfiles, true},
    {u"Core Networking - Time Exceeded (ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth, kAllProfiles, true},
    {u"Core Networking - Teredo (UDP-In)", kSvchost, u"iphlpsvc", kUdp, kIn, kAllProfiles, true, true},
    {u"Core Networking - Teredo (UDP-Out)", kSvchost, u"iphlpsvc", kUdp, kOut, kAllProfiles, true},
    {u"Core Networking Diagnostics - ICMP Echo Request (ICMPv4-{dir})", kSystem, nullptr, kIcmp4, kBoth, kDomainApart,
     false},
    {u"Core Networking Diagnostics - ICMP Echo Request (ICMPv6-{dir})", kSystem, nullptr, kIcmp6, kBoth, kDomainApart,
     false},

    // File and Printer Sharing, Network Discovery: off, in per-profile copies.
    {u"File and Printer Sharing (Echo Request - ICMPv4-{dir})", nullptr, nullptr, kIcmp4, kBoth, kDomainApart, false},
    {u"File and Printer Sharing (Echo Request - ICMPv6-{dir})", nullptr, nullptr, kIcmp6, kBoth, kDomainApart, false},
    {u"File and Printer Sharing (LLMNR-UDP-{dir})", kSvchost, u"dnscache", kUdp, kBoth, kAllProfiles, false},
    {u"File and Printer Sharing (NB-Datagram-{dir})", kSystem, nullptr, kUdp, kBoth, kDomainApart, false},
    {u"File and Printer Sharing (NB-Name-{dir})", kSystem, nullptr, kUdp, kBoth, kDomainApart, false},
    {u"File and Printer Sharing (NB-Session-{dir})", kSystem, nullptr, kTcp, kBoth, kDomainApart, false},
    {u"File and Printer Sharing (SMB-{dir})", kSystem, nullptr, kTcp, kBoth, kDomainApart, false},
    {u"File and Printer Sharing (Spooler Service - RPC)", u"%SystemRoot%\\system32\\spoolsv.exe", nullptr, kTcp, kIn,
     kDomainApart, false},
    {u"File and Printer Sharing (Spooler Service - RPC-EPMAP)", kSvchost, u"RPCSS", kTcp, kIn, kDomainApart, false},
    {u"File and Printer Sharing over SMBDirect (iWARP-In)", kSystem, nullptr, kTcp, kIn, kAllProfiles, false},
    {u"Network Discovery (LLMNR-UDP-{dir})", kSvchost, u"dnscache", kUdp, kBoth, kEachProfile, false},
    {u"Network Discovery (NB-Datagram-{dir})", kSystem, nullptr, kUdp, kBoth, kEachProfile, false},
    {u"Network Discovery (NB-Name-{dir})", kSystem, nullptr, kUdp, kBoth, kEachProfile, false},
    {u"Network Discovery (Pub-WSD-{dir})", kSvchost, u"fdrespub", kUdp, kBoth, kEachProfile, false},
    {u"Network Discovery (SSDP-{dir})", kSvchost, u"Ssdpsrv", kUdp, kBoth, kEachProfile, false},
    {u"Network Discovery (UPnP-In)", kSystem, nullptr, kTcp, kIn, kEachProfile, false},
    {u"Network Discovery (UPnPHost-Out)", kSvchost, u"upnphost", kTcp, kOut, kEachProfile, false},
    {u"Network Discovery (WSD Events-{dir})", kSystem, nullptr, kTcp, kBoth, kEachProfile, false},
    {u"Network Discovery (WSD EventsSecure-{dir})", kSystem, nullptr, kTcp, kBoth, kEachProfile, false},
    {u"Network Discovery (WSD-{dir})", kSvchost, u"fdPHost", kUdp, kBoth, kEachProfile, false},

    // Remote administration: off.
    {u"Remote Desktop - User Mode (TCP-In)", kSvchost, u"termservice", kTcp, kIn, kAllProfiles, false},
    {u"Remote Desktop - User Mode (UDP-In)", kSvchost, u"termservice", kUdp, kIn, kAllProfiles, false},
    {u"Remote Desktop - Shadow (TCP-In)", u"%SystemRoot%\\system32\\RdpSa.exe", nullptr, kTcp, kIn, kAllProfiles,
     false},
    {u"Remote Desktop - (TCP-WS-In)", kSystem, nullptr, kTcp, kIn, kAllProfiles, false},
    {u"Remote Desktop - (TCP-WSS-In)", kSystem, nullptr, kTcp, kIn, kAllProfiles, false},
    {u"Remote Assistance (DCOM-In)", kSvchost, u"RPCSS", kTcp, kIn, kDomainOnly, false},
    {u"Remote Assistance (PNRP-{dir})", kSvchost, u"PNRPSvc", kUdp, kBoth, kDomainApart, false},
    {u"Remote Assistance (RA Server TCP-In)", u"%SystemRoot%\\system32\\raserver.exe", nullptr, kTcp, kIn, kDomainOnly,
     false},
    {u"Remote Assistance (SSDP TCP-In)", kSystem, nullptr, kTcp, kIn, kDomainApart, false},
    {u"Remote Assistance (SSDP UDP-In)", kSvchost, u"Ssdpsrv", kUdp, kIn, kDomainApart, false},
    {u"Remote Assistance (TCP-{dir})", u"%SystemRoot%\\system32\\msra.exe", nullptr, kTcp, kBoth, kDomainApart, true,
     true},
    {u"Windows Management Instrumentation (ASync-In)", u"%systemroot%\\system32\\wbem\\unsecapp.exe", nullptr, kTcp,
     kIn, kDomainApart, false},
    {u"Windows Management Instrumentation (DCOM-In)", kSvchost, u"rpcss", kTcp, kIn, kDomainApart, false},
    {u"Windows Management Instrumentation (WMI-{dir})", kSvchost, u"winmgmt", kTcp, kBoth, kDomainApart, false},
    {u"Remote Event Log Management (RPC)", kSvchost, u"Eventlog", kTcp, kIn, kDomainApart, false},
    {u"Remote Event Log Management (RPC-EPMAP)", kSvchost, u"RPCSS", kTcp, kIn, kDomainApart, false},
    {u"Remote Event Log Management (NP-In)", kSystem, nullptr, kTcp, kIn, kDomainApart, false},
    {u"Remote Scheduled Tasks Management (RPC)", kSvchost, u"schedule", kTcp, kIn, kDomainApart, false},
    {u"Remote Scheduled Tasks Management (RPC-EPMAP)", kSvchost, u"RPCSS", kTcp, kIn, kDomainApart, false},
    {u"Remote Service Management (RPC)", u"%SystemRoot%\\system32\\services.exe", nullptr, kTcp, kIn, kDomainApart,
     false},
    {u"Remote Service Management (RPC-EPMAP)", kSvchost, u"RPCSS", kTcp, kIn, kDomainApart, false},
    {u"Remote Service Management (NP-In)", kSystem, nullptr, kTcp, kIn, kDomainApart, false},
    {u"Remote Volume Management - Virtual Disk Service (RPC)", u"%SystemRoot%\\system32\\vds.exe", nullptr, kTcp, kIn,
     kDomainApart, false},
    {u"Remote Volume Management - Virtual Disk Service Loader (RPC)", u"%SystemRoot%\\system32\\vdsldr.exe", nullptr,
     kTcp, kIn, kDomainApart, false},
    {u"Remote Volume Management (RPC-EPMAP)", kSvchost, u"RPCSS", kTcp, kIn, kDomainApart, false},
    {u"Windows Defender Firewall Remote Management (RPC)", kSvchost, u"policyagent", kTcp, kIn, kDomainApart, false},
    {u"Windows Defender Firewall Remote Management (RPC-EPMAP)", kSvchost, u"RPCSS", kTcp, kIn, kDomainApart, false},
    {u"Windows Remote Management (HTTP-In)", kSystem, nullptr, kTcp, kIn, kDomainApart, false},
    {u"Windows Remote Management - Compatibility Mode (HTTP-In)", kSystem, nullptr, kTcp, kIn, kDomainApart, false},
    {u"Distributed Transaction Coordinator (RPC)", u"%SystemRoot%\\system32\\msdtc.exe", nullptr, kTcp, kIn,
     kDomainApart, false},
    {u"Distributed Transaction Coordinator (RPC-EPMAP)", kSvchost, u"RPCSS", kTcp, kIn, kDomainApart, false},
    {u"Distributed Transaction Coordinator (TCP-{dir})", u"%SystemRoot%\\system32\\msdtc.exe", nullptr, kTcp, kBoth,
     kDomainApart, false},
    {u"iSCSI Service (TCP-{dir})", kSvchost, u"Msiscsi", kTcp, kBoth, kDomainApart, false},
    {u"Performance Logs and Alerts (TCP-In)", u"%systemroot%\\system32\\plasrv.exe", nullptr, kTcp, kIn, kDomainApart,
     false},
    {u"Performance Logs and Alerts (DCOM-In)", kSvchost, u"RPCSS", kTcp, kIn, kDomainApart, false},
    {u"Routing and Remote Access (GRE-{dir})", kSystem, nullptr, kGre, kBoth, kAllProfiles, false},
    {u"Routing and Remote Access (L2TP-{dir})", kSystem, nullptr, kUdp, kBoth, kAllProfiles, false},
    {u"Routing and Remote Access (PPTP-{dir})", kSystem, nullptr, kTcp, kBoth, kAllProfiles, false},
    {u"Secure Socket Tunneling Protocol (SSTP-In)", kSystem, nullptr, kTcp, kIn, kAllProfiles, false},
    {u"TPM Virtual Smart Card Management (DCOM-In)", kSvchost, u"RPCSS", kTcp, kIn, kDomainApart, false},
    {u"TPM Virtual Smart Card Management (TCP-{dir})", u"%SystemRoot%\\system32\\RmtTpmVscMgrSvr.exe", nullptr, kTcp,
     kBoth, kDomainApart, false},
    {u"Virtual Machine Monitoring (DCOM-In)", kSvchost, u"RPCSS", kTcp, kIn, kAllProfiles, false},
    {u"Virtual Machine Monitoring (Echo Request - ICMPv4-In)", nullptr, nullptr, kIcmp4, kIn, kAllProfiles, false},
    {u"Virtual Machine Monitoring (NB-Session-In)", kSystem, nullptr, kTcp, kIn, kAllProfiles, false},
    {u"Virtual Machine Monitoring (RPC)", kSvchost, u"Eventlog", kTcp, kIn, kAllProfiles, false},

    // Media, casting and devices: on for private networks.
    {u"Windows Media Player (UDP-{dir})", u"%ProgramFiles(x86)%\\Windows Media Player\\wmplayer.exe", nullptr, kUdp,
     kBoth, kAllProfiles, false},
    {u"Windows Media Player x64 (UDP-{dir})", u"%ProgramFiles%\\Windows Media Player\\wmplayer.exe", nullptr, kUdp,
     kBoth, kAllProfiles, false},
    {u"Windows Media Player Network Sharing Service (HTTP-Streaming-{dir})", kSystem, nullptr, kTcp, kBoth,
     kEachProfile, false},
    {u"Windows Media Player Network Sharing Service (qWave-TCP-{dir})", kSvchost, u"QWAVE", kTcp, kBoth, kDomainApart,
     false},
    {u"Windows Media Player Network Sharing Service (SSDP-In)", kSvchost, u"SSDPSRV", kUdp, kIn, kDomainApart, false},
    {u"Windows Media Player Network Sharing Service (Streaming-UDP-{dir})",
     u"%ProgramFiles%\\Windows Media Player\\wmpnetwk.exe", nullptr, kUdp, kBoth, kEachProfile, false},
    {u"Windows Media Player Network Sharing Service (TCP-{dir})", u"%ProgramFiles%\\Windows Media Player\\wmpnetwk.exe",
     nullptr, kTcp, kBoth, kDomainApart, false},
    {u"Windows Media Player Network Sharing Service (UPnP-In)", kSystem, nullptr, kTcp, kIn, kDomainApart, false},
    {u"Cast to Device functionality (qWave-TCP-{dir})", kSvchost, u"QWAVE", kTcp, kBoth, kDomainApart, true},
    {u"Cast to Device functionality (qWave-UDP-{dir})", kSvchost, u"QWAVE", kUdp, kBoth, kDomainApart, true},
    {u"Cast to Device SSDP Discovery (UDP-In)", kSvchost, u"SSDPSRV", kUdp, kIn, kPrivateOnly, true},
    {u"Cast to Device streaming server (HTTP-Streaming-In)", kSystem, nullptr, kTcp, kIn, kEachProfile, true},
    {u"Cast to Device streaming server (RTCP-Streaming-In)", u"%SystemRoot%\\system32\\mdeserver.exe", nullptr, kUdp,
     kIn, kEachProfile, true},
    {u"Cast to Device streaming server (RTSP-Streaming-In)", u"%SystemRoot%\\system32\\mdeserver.exe", nullptr, kTcp,
     kIn, kEachProfile, true},
    {u"Cast to Device UPnP Events (TCP-In)", kSystem, nullptr, kTcp, kIn, kPublicOnly, true},
    {u"Delivery Optimization (TCP-In)", kSvchost, u"DoSvc", kTcp, kIn, kAllProfiles, true, true},
    {u"Delivery Optimization (UDP-In)", kSvchost, u"DoSvc", kUdp, kIn, kAllProfiles, true, true},
    {u"mDNS (UDP-{dir})", kSvchost, u"dnscache", kUdp, kBoth, kEachProfile, true},
    {u"Wireless Display (TCP-In)", u"%systemroot%\\system32\\WUDFHost.exe", nullptr, kTcp, kIn, kAllProfiles, true},
    {u"Wireless Display (UDP-Out)", u"%systemroot%\\system32\\WUDFHost.exe", nullptr, kUdp, kOut, kAllProfiles, true},
    {u"Wireless Display Infrastructure Back Channel (TCP-In)", u"%SystemRoot%\\system32\\CastSrv.exe", nullptr, kTcp,
     kIn, kAllProfiles, true},
    {u"Wi-Fi Direct Network Discovery (In)", u"%SystemRoot%\\system32\\dashost.exe", nullptr, kAny, kIn, kPublicOnly,
     true},
    {u"Wi-Fi Direct Network Discovery (Out)", u"%SystemRoot%\\system32\\dashost.exe", nullptr, kAny, kOut, kPublicOnly,
     true},
    {u"Wi-Fi Direct Scan Service Use (In)", kSvchost, u"WlanSvc", kAny, kIn, kPublicOnly, true},
    {u"Wi-Fi Direct Scan Service Use (Out)", kSvchost, u"WlanSvc", kAny, kOut, kPublicOnly, true},
    {u"Wi-Fi Direct Spooler Use (In)", u"%SystemRoot%\\system32\\spoolsv.exe", nullptr, kAny, kIn, kPublicOnly, true},
    {u"Wi-Fi Direct Spooler Use (Out)", u"%SystemRoot%\\system32\\spoolsv.exe", nullptr, kAny, kOut, kPublicOnly, true},
    {u"AllJoyn Router (TCP-{dir})", kSvchost, u"AJRouter", kTcp, kBoth, kDomainApart, true},
    {u"AllJoyn Router (UDP-{dir})", kSvchost, u"AJRouter", kUdp, kBoth, kDomainApart, true},
    {u"DIAL protocol server (HTTP-In)", kSystem, nullptr, kTcp, kIn, kDomainApart, true},
    {u"Proximity sharing over TCP (TCP sharing-{dir})", u"%SystemRoot%\\system32\\proximityuxhost.exe", nullptr, kTcp,
     kBoth, kAllProfiles, true},
    {u"Connected User Experiences and Telemetry", kSvchost, u"DiagTrack", kTcp, kOut, kAllProfiles, true},
    {u"Windows Feature Experience Pack", nullptr, nullptr, kAny, kOut, kAllProfiles, true},
    {u"Email and accounts", u"%SystemRoot%\\system32\\WWAHost.exe", nullptr, kAny, kOut, kAllProfiles, true},
    {u"Work or school account", u"%SystemRoot%\\system32\\WWAHost.exe", nullptr, kAny, kOut, kAllProfiles, true},
    {u"Captive Portal Flow", nullptr, nullptr, kAny, kOut, kAllProfiles, true},
    {u"Windows Defender SmartScreen", u"%SystemRoot%\\system32\\smartscreen.exe", nullptr, kAny, kOut, kAllProfiles,
     true},
    {u"Microsoft Office Click-to-Run",
     u"%SystemDrive%\\Program Files\\Common Files\\microsoft shared\\ClickToRun\\OfficeClickToRun.exe", nullptr, kAny,
     kOut, kAllProfiles, true},
    {u"Microsoft Defender Antivirus Network Inspection Service",
     u"%SystemDrive%\\ProgramData\\Microsoft\\Windows Defender\\platform\\4.18.2111.5-0\\NisSrv.exe", nullptr, kTcp,
     kOut, kAllProfiles, true},
    {u"Microsoft Edge WebView2 Runtime",
     u"%SystemDrive%\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\msedgewebview2.exe", nullptr, kAny,
     kOut, kAllProfiles, true},
    {u"Microsoft Office Outlook", u"%ProgramFiles%\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE", nullptr, kTcp, kIn,
     kAllProfiles, true},
    {u"Microsoft Office Lync", u"%ProgramFiles%\\Microsoft Office\\root\\Office16\\lync.exe", nullptr, kTcp, kIn,
     kAllProfiles, true},

    // App packages: no program, often in and out under one name.
    {u"Microsoft Store", nullptr, nullptr, kAny, kBoth, kAllProfiles, true},
    {u"Xbox Game Bar", nullptr, nullptr, kAny, kBoth, kAllProfiles, true},
    {u"Your Phone", nullptr, nullptr, kAny, kBoth, kAllProfiles, true},
    {u"Cortana", nullptr, nullptr, kAny, kBoth, kAllProfiles, true},
    {u"Mail and Calendar", nullptr, nullptr, kAny, kBoth, kAllProfiles, true},
    {u"Feedback Hub", nullptr, nullptr, kAny, kBoth, kAllProfiles, true},
    {u"Skype", nullptr, nullptr, kAny, kBoth, kAllProfiles, true},
    {u"Microsoft Photos", nullptr, nullptr, kAny, kOut, kAllProfiles, true},
    {u"Microsoft People", nullptr, nullptr, kAny, kOut, kAllProfiles, true},
    {u"Windows Calculator", nullptr, nullptr, kAny, kOut, kAllProfiles, true},
    {u"Microsoft Solitaire Collection", nullptr, nullptr, kAny, kOut, kAllProfiles, true},
    {u"Microsoft Tips", nullptr, nullptr, kAny, kOut, kAllProfiles, true},
    {u"Windows Maps", nullptr, nullptr, kAny, kOut, kAllProfiles, true},
    {u"Movies & TV", nullptr, nullptr, kAny, kOut, kAllProfiles, true},
    {u"Windows Security", nullptr, nullptr, kAny, kOut, kAllProfiles, true},
    {u"Microsoft Edge (mDNS-In)", u"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe", nullptr, kUdp,
     kIn, kAllProfiles, true},
    {u"Google Chrome (mDNS-In)", u"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", nullptr, kUdp, kIn,
     kAllProfiles, true},
};

// Programs the user was asked about: allowed on private networks, blocked on
// public ones, for TCP and UDP, so four rules of one name.
struct Prompted {
  // Used for both the name and the description of the rules, without any "{dir}" replacement.
  const char16_t* name;
  // A full path on drive C, where the system rows above mostly start with an environment variable.
  // It must not be null: the loop over this table assigns it without a test.
  const char16_t* program;
};
// Ten entries, and so forty rules. They are added after those of kLines and never pass through
// AddPlatformDetails, so they get no group, ports or package even if a name happens to match an
// entry below.
constexpr Prompted kPrompted[] = {
    {u"Firefox (C:\\Program Files\\Mozilla Firefox)", u"C:\\Program Files\\Mozilla Firefox\\firefox.exe"},
    {u"Steam", u"C:\\program files (x86)\\steam\\steam.exe"},
    {u"steamwebhelper", u"C:\\program files (x86)\\steam\\bin\\cef\\cef.win7x64\\steamwebhelper.exe"},
    {u"Microsoft Teams", u"C:\\users\\zelvane\\appdata\\local\\microsoft\\teams\\current\\teams.exe"},
    {u"Node.js: Server-side JavaScript", u"C:\\program files\\nodejs\\node.exe"},
    {u"Python", u"C:\\users\\zelvane\\appdata\\local\\programs\\python\\python39\\python.exe"},
    {u"Java(TM) Platform SE binary", u"C:\\program files\\java\\jre1.8.0_311\\bin\\javaw.exe"},
    {u"Spotify Music", u"C:\\users\\zelvane\\appdata\\roaming\\spotify\\spotify.exe"},
    {u"Zoom Video Conference", u"C:\\users\\zelvane\\appdata\\roaming\\zoom\\bin\\zoom.exe"},
    {u"Visual Studio Code", u"C:\\users\\zelvane\\appdata\\local\\programs\\microsoft vs code\\code.exe"},
};

// What the platform's rules have beyond the kit's own properties, found by a
// piece of the line's name; the first match counts.
struct Detail {
  // Compared case-sensitively and anywhere in the name, not just at its start. It must not be
  // null, since it is turned into a string view for the search.
  const char16_t* part;
  // Must not be null either: DetailOf returns it as it is, and its callers read null as "no
  // match".
  const char16_t* value;
};

// Takes a span so that tables of different lengths share one search. The tables depend on the
// order of their entries: a longer piece has to stand before a shorter one it contains. "WSD
// EventsSecure" comes before "WSD Events", for instance; the other way round, the secure rules
// would get port 5357 instead of 5358.
const char16_t* DetailOf(std::span<const Detail> details, TextView name) {
  for (const Detail& detail : details) {
    // The pointer goes to a string literal, so it stays valid after the call without anyone owning
    // it.
    if (name.find(detail.part) != TextView::npos) return detail.value;
  }
  // No match is an ordinary result: the caller then leaves the rule's property as it was.
  return nullptr;
}

// Each group's resource string, as the rule's Grouping.
constexpr Detail kGroups[] = {
    {u"Core Networking Diagnostics", u"@FirewallAPI.dll,-27000"},
    {u"Core Networking", u"@FirewallAPI.dll,-25000"},
    {u"File and Printer Sharing over SMBDirect", u"@FirewallAPI.dll,-28602"},
    {u"File and Printer Sharing", u"@FirewallAPI.dll,-28502"},
    {u"Network Discovery", u"@FirewallAPI.dll,-32752"},
    {u"Remote Desktop", u"@FirewallAPI.dll,-28752"},
    {u"Remote Assistance", u"@FirewallAPI.dll,-33002"},
    {u"Windows Management Instrumentation", u"@FirewallAPI.dll,-34251"},
    {u"Remote Event Log Management", u"@FirewallAPI.dll,-29252"},
    {u"Remote Scheduled Tasks Management", u"@FirewallAPI.dll,-33252"},
    {u"Remote Service Management", u"@FirewallAPI.dll,-29502"},
    {u"Remote Volume Management", u"@FirewallAPI.dll,-34501"},
    {u"Windows Defender Firewall Remote Management", u"@FirewallAPI.dll,-30002"},
    {u"Windows Remote Management", u"@FirewallAPI.dll,-30267"},
    {u"Distributed Transaction Coordinator", u"@FirewallAPI.dll,-33502"},
    {u"iSCSI Service", u"@FirewallAPI.dll,-29002"},
    {u"Performance Logs and Alerts", u"@FirewallAPI.dll,-34752"},
    {u"Routing and Remote Access", u"@FirewallAPI.dll,-33752"},
    {u"Secure Socket Tunneling Protocol", u"@sstpsvc.dll,-35001"},
    {u"TPM Virtual Smart Card Management", u"@FirewallAPI.dll,-36751"},
    {u"Virtual Machine Monitoring", u"@FirewallAPI.dll,-35001"},
    {u"Windows Media Player Network Sharing Service", u"@FirewallAPI.dll,-31002"},
    {u"Windows Media Player", u"@FirewallAPI.dll,-31752"},
    {u"Cast to Device", u"@FirewallAPI.dll,-36001"},
    {u"Delivery Optimization", u"DeliveryOptimization"},
    {u"mDNS (UDP", u"@%SystemRoot%\\system32\\firewallapi.dll,-37302"},
    {u"Wireless Display", u"@wifidisplay.dll,-10200"},
    {u"Wi-Fi Direct Network Discovery", u"@wlansvc.dll,-37378"},
    {u"Wi-Fi Direct Scan Service Use", u"@wlansvc.dll,-36865"},
    {u"Wi-Fi Direct Spooler Use", u"@FirewallAPI.dll,-36851"},
    {u"AllJoyn Router", u"@FirewallAPI.dll,-37002"},
    {u"DIAL protocol server", u"@FirewallAPI.dll,-37101"},
    {u"Proximity sharing", u"@FirewallAPI.dll,-36251"},
    {u"Connected User Experiences and Telemetry", u"DiagTrack"},
};

// The port of a TCP or UDP rule: the local one inbound, the remote one outbound.
constexpr Detail kPorts[] = {
    {u"DNS (UDP-Out)", u"53"},
    {u"Group Policy (NP-Out)", u"445"},
    {u"IPHTTPS (TCP-In)", u"IPHTTPSIn"},
    {u"IPHTTPS (TCP-Out)", u"IPHTTPSOut"},
    {u"Teredo (UDP-In)", u"Teredo"},
    {u"LLMNR-UDP", u"5355"},
    {u"NB-Datagram", u"138"},
    {u"NB-Name", u"137"},
    {u"NB-Session", u"139"},
    {u"(SMB-", u"445"},
    {u"(NP-In)", u"445"},
    {u"RPC-EPMAP", u"RPC-EPMap"},
    {u"RPC)", u"RPC"},
    {u"SMBDirect (iWARP-In)", u"5445"},
    {u"Pub-WSD", u"3702"},
    {u"SSDP TCP-In", u"2869"},
    {u"SSDP", u"1900"},
    {u"UPnP", u"2869"},
    {u"WSD EventsSecure", u"5358"},
    {u"WSD Events", u"5357"},
    {u"(WSD-", u"3702"},
    {u"User Mode", u"3389"},
    {u"(TCP-WS-In)", u"3387"},
    {u"(TCP-WSS-In)", u"3392"},
    {u"PNRP", u"3540"},
    {u"Compatibility Mode (HTTP-In)", u"80"},
    {u"Windows Remote Management (HTTP-In)", u"5985"},
    {u"DIAL protocol server", u"10247"},
    {u"L2TP", u"1701"},
    {u"PPTP", u"1723"},
    {u"(SSTP-In)", u"443"},
    {u"mDNS", u"5353"},
    {u"Delivery Optimization", u"7680"},
    {u"HTTP-Streaming", u"10246"},
    {u"RTSP-Streaming", u"23554,23555,23556"},
    {u"Wireless Display (TCP-In)", u"7250"},
};

// ICMP rules: the type and code they let through.
constexpr Detail kIcmpTypes[] = {
    {u"Fragmentation Needed", u"3:4"},
    {u"Destination Unreachable", u"1:*"},
    {u"Multicast Listener Done", u"132:*"},
    {u"Multicast Listener Query", u"130:*"},
    {u"Multicast Listener Report v2", u"143:*"},
    {u"Multicast Listener Report", u"131:*"},
    {u"Neighbor Discovery Advertisement", u"136:*"},
    {u"Neighbor Discovery Solicitation", u"135:*"},
    {u"Packet Too Big", u"2:*"},
    {u"Parameter Problem", u"4:*"},
    {u"Router Advertisement", u"134:*"},
    {u"Router Solicitation", u"133:*"},
    {u"Time Exceeded", u"3:*"},
};

// App-container rules: the package they belong to, from which the platform
// makes the package's SID and the group's resource string.
constexpr Detail kPackages[] = {
    {u"Microsoft Store", u"Microsoft.WindowsStore_12107.1001.15.0_x64__8wekyb3d8bbwe"},
    {u"Xbox Game Bar", u"Microsoft.XboxGamingOverlay_5.721.10202.0_x64__8wekyb3d8bbwe"},
    {u"Your Phone", u"Microsoft.YourPhone_1.21102.136.0_x64__8wekyb3d8bbwe"},
    {u"Cortana", u"Microsoft.549981C3F5F10_3.2110.12001.0_x64__8wekyb3d8bbwe"},
    {u"Mail and Calendar", u"microsoft.windowscommunicationsapps_16005.14326.20544.0_x64__8wekyb3d8bbwe"},
    {u"Feedback Hub", u"Microsoft.WindowsFeedbackHub_1.2109.32622.0_x64__8wekyb3d8bbwe"},
    {u"Skype", u"Microsoft.SkypeApp_15.77.96.0_x86__kzf8qxf38zg5c"},
    {u"Microsoft Photos", u"Microsoft.Windows.Photos_2021.21090.10008.0_x64__8wekyb3d8bbwe"},
    {u"Microsoft People", u"Microsoft.People_10.2105.4.0_x64__8wekyb3d8bbwe"},
    {u"Windows Calculator", u"Microsoft.WindowsCalculator_10.2109.1.0_x64__8wekyb3d8bbwe"},
    {u"Microsoft Solitaire Collection", u"Microsoft.MicrosoftSolitaireCollection_4.11.10142.0_x64__8wekyb3d8bbwe"},
    {u"Microsoft Tips", u"Microsoft.Getstarted_10.2108.1.0_x64__8wekyb3d8bbwe"},
    {u"Windows Maps", u"Microsoft.WindowsMaps_10.2108.1.0_x64__8wekyb3d8bbwe"},
    {u"Movies & TV", u"Microsoft.ZuneVideo_10.21091.10071.0_x64__8wekyb3d8bbwe"},
    {u"Windows Security", u"Microsoft.Windows.SecHealthUI_10.0.19041.1165_neutral__cw5n1h2txyewy"},
    {u"Windows Feature Experience Pack", u"MicrosoftWindows.Client.CBS_120.2212.3920.0_x64__cw5n1h2txyewy"},
    {u"Captive Portal Flow", u"Microsoft.Windows.OOBENetworkCaptivePortal_10.0.19041.1023_neutral__cw5n1h2txyewy"},
    {u"Email and accounts", u"Microsoft.AccountsControl_10.0.19041.1023_neutral__cw5n1h2txyewy"},
    {u"Work or school account", u"Microsoft.AAD.BrokerPlugin_1000.19041.1023.0_neutral_neutral_cw5n1h2txyewy"},
};
// Apps the user installed from the store are owned by the user's account;
// those that come with the system by none.
constexpr char16_t kUserPublisher[] = u"8wekyb3d8bbwe";
// One package in kPackages ends in this publisher id instead of the one above, yet also counts as
// installed by the user. AddAppContainer therefore tests for both.
constexpr char16_t kSkypePublisher[] = u"kzf8qxf38zg5c";
// S-1-5-21- opens the SID of an ordinary account, and the last number is the account's own id
// within its machine or domain. All the user-owned packages share this one owner.
constexpr char16_t kUserSid[] = u"S-1-5-21-2702878673-795188819-444038987-1001";

// Inbound rules that leave edge traversal to the program (2) or ask the user (3).
constexpr struct {
  // Searched for in the row's name like the pieces of a Detail. It is a table of its own because
  // the value here is a number and not a string.
  const char16_t* part;
  // Handed unchanged to SetEdgeTraversalOptions.
  std::int32_t options;
} kEdgeTraversalDeferred[] = {
    {u"Remote Assistance (PNRP", 2}, {u"Xbox Game Bar", 2}, {u"Skype", 2}, {u"Your Phone", 3}};

// An app container's SID: S-1-15-2- and eight numbers the platform hashes
// from the package; here from the package's name, the same every time.
Text PackageSid(TextView package) {
  // The prefix already ends in a dash, which is why the loop puts none before its first number.
  Text sid = u"S-1-15-2-";
  // The whole package name is hashed, with version and architecture, so changing just the version
  // in kPackages gives the package a different SID.
  std::uint64_t hash = Fnv1a(package);
  // Seven numbers follow the prefix, with six dashes between them. They depend on nothing but the
  // package name, so two runs build the same SID and results can be compared.
  for (int i = 0; i < 7; ++i) {
    if (i > 0) sid += u'-';
    // The remainder is at most 4294967290, which fits the 32 bits a SID gives to each of its
    // parts. It also makes the cast to a signed 64-bit value harmless: the number can't come out
    // negative.
    sid += DecimalText(static_cast<std::int64_t>(hash % 4294967291ULL));
    // Moves the hash on so that the next number differs from this one. The product overflows 64
    // bits as a matter of course; for an unsigned type that wraps by definition. Changing the
    // multiplier or the added index changes every package SID in the set.
    hash = hash * 0x100000001B3ULL + static_cast<std::uint64_t>(i);
  }
  return sid;
}

// Fills in what marks a rule as belonging to an app package. It expects a full package name of the
// form name_version_architecture_resource_publisher, where the resource part may be empty, hence
// the double underscore in most entries.
void AddAppContainer(Rule& rule, TextView package) {
  rule.localAppPackageId = PackageSid(package);
  // Cuts at the first underscore: "Microsoft.WindowsCalculator_10.2109.1.0_x64__8wekyb3d8bbwe"
  // gives "Microsoft.WindowsCalculator". Without an underscore, find returns npos and substr keeps
  // the whole text.
  const Text name(package.substr(0, package.find(u'_')));
  rule.grouping = u"@{" + Text(package) + u"?ms-resource://" + name + u"/resources/DisplayName}";
  // The publisher id is the last part of a package name, so testing the end is enough. Packages
  // ending in cw5n1h2txyewy match neither id, and their localUserOwner is left untouched.
  if (package.ends_with(kUserPublisher) || package.ends_with(kSkypePublisher)) rule.localUserOwner = kUserSid;
}

// Gives "type:code" with * for any code, or null when the row is not ICMP or its name says nothing
// about a type.
const char16_t* IcmpTypeOf(const Line& line) {
  const TextView name = line.name;
  // The same words could stand in the name of a row with another protocol, so the protocol decides
  // first and the name after it.
  if (line.protocol != kIcmp4 && line.protocol != kIcmp6) return nullptr;
  // Echo Request can't be an entry in kIcmpTypes because its number depends on the protocol: type
  // 8 in ICMPv4 and 128 in ICMPv6. The other messages have one number per name. For them the
  // table's order matters: "Destination Unreachable Fragmentation Needed" must meet "Fragmentation
  // Needed" first and get 3:4, not 1:*.
  if (name.find(u"Echo Request") != TextView::npos) return line.protocol == kIcmp4 ? u"8:*" : u"128:*";
  return DetailOf(kIcmpTypes, name);
}

// Everything a rule of the line has beyond the kit's own properties.
void AddPlatformDetails(Rule& rule, const Line& line, int direction) {
  // The row's pattern, with "{dir}" still in it, and not the finished rule name. The port table
  // relies on this: "mDNS (UDP-{dir})" does not contain "DNS (UDP-Out)" and so goes on to 5353,
  // whereas the finished "mDNS (UDP-Out)" would match that first entry and get port 53.
  const TextView name = line.name;
  // Has to come before the package step, which writes the same property and is meant to win.
  if (const char16_t* group = DetailOf(kGroups, name)) rule.grouping = group;
  if (const char16_t* package = DetailOf(kPackages, name)) AddAppContainer(rule, package);
  // Ports exist for TCP and UDP but not for the other protocols in the table, so a port found by
  // name is ignored for those.
  const bool ported = line.protocol == kTcp || line.protocol == kUdp;
  // A row with both directions uses one port on opposite sides: for "Network Discovery
  // (SSDP-{dir})" the inbound rule gets local port 1900 and the outbound one remote port 1900.
  // Values such as "RPC", "RPC-EPMap" or "Teredo" are words the Windows firewall accepts in place
  // of a number.
  if (const char16_t* port = DetailOf(kPorts, name); port && ported) {
    (direction == kIn ? rule.localPorts : rule.remotePorts) = port;
  }
  // DHCP needs both ports fixed, which kPorts can't express. The machine is the client either way,
  // so the client port is local and the server port remote, whatever the direction. The opening
  // bracket is part of the search because both rows have it right before "DHCP".
  if (name.find(u"(DHCP") != TextView::npos) {
    // "(DHCPV6-" contains "(DHCP" too, so both rows arrive here and this tells them apart: 546 and
    // 547 for IPv6, 68 and 67 for IPv4.
    const bool v6 = name.find(u"DHCPV6") != TextView::npos;
    rule.localPorts = v6 ? u"546" : u"68";
    rule.remotePorts = v6 ? u"547" : u"67";
  }
  // Null here covers both a row that isn't ICMP and one with no known type; in either case the
  // property keeps its value.
  if (const char16_t* icmp = IcmpTypeOf(line)) rule.icmpTypesAndCodes = icmp;
  // Sharing and discovery answer only the local subnet outside a domain.
  const bool local = name.starts_with(u"File and Printer Sharing (") || name.starts_with(u"Network Discovery");
  // Reads rule.profiles, so the caller must have set it already. With kDomainApart the domain rule
  // stays unlimited and the private and public one is held to the subnet. A rule for all profiles
  // at once is not equal to the domain mask, so it is limited as well, in a domain too. The
  // bracket in "File and Printer Sharing (" keeps the SMBDirect rule out.
  if (local && rule.profiles != kProfileDomain) rule.remoteAddresses = u"LocalSubnet";
  // Covers Done, Query, Report and Report v2 with one piece of text, in both directions.
  if (name.find(u"Multicast Listener") != TextView::npos) rule.remoteAddresses = u"LocalSubnet6";
  // Routers send their advertisements from a link-local address, so an inbound one must come from
  // that range. The address limit is on the remote side, and for outbound advertisements the
  // remote is the receiver, so they are left alone.
  if (name.find(u"Router Advertisement") != TextView::npos && direction == kIn) rule.remoteAddresses = u"fe80::/64";
  if (name.starts_with(u"Wi-Fi Direct")) rule.interfaceTypes = u"Wireless";
  // The loop does not stop at a match. If a name ever matched two entries, both would be applied,
  // and the later one last.
  for (const auto& deferred : kEdgeTraversalDeferred) {
    // Rows with kBoth come through here twice, and only their inbound rule gets the option.
    if (direction == kIn && name.find(deferred.part) != TextView::npos) SetEdgeTraversalOptions(rule, deferred.options);
  }
}

// Gives one profile mask for each rule to be made, domain first. kDomainApart yields two masks,
// the second with the private and public bits joined, so that one rule covers both.
std::vector<std::int32_t> ProfilesOf(Spread spread) {
  switch (spread) {
    case kAllProfiles:
      return {kProfileAll};
    case kDomainApart:
      return {kProfileDomain, kProfilePrivate | kProfilePublic};
    case kEachProfile:
      return {kProfileDomain, kProfilePrivate, kProfilePublic};
    case kDomainOnly:
      return {kProfileDomain};
    case kPrivateOnly:
      return {kProfilePrivate};
    case kPublicOnly:
      return {kProfilePublic};
  }
  // Reached only with a value outside the enum. The empty list makes the caller's loop run zero
  // times, so such a row would add no rules. A new Spread value needs its own case above, or its
  // rows vanish this way.
  return {};
}

// Fills in the direction: "Core Networking - IPv6 (IPv6-{dir})" becomes "...(IPv6-In)" or
// "...(IPv6-Out)". A pattern without the mark comes back unchanged, as with rows that spell out
// their direction.
Text NameFor(const char16_t* pattern, int direction) {
  Text name = pattern;
  const std::size_t at = name.find(u"{dir}");
  // 5 is the length of "{dir}". One occurrence is replaced, so a pattern should hold the mark at
  // most once.
  if (at != Text::npos) name.replace(at, 5, direction == kIn ? u"In" : u"Out");
  return name;
}

}  // namespace

// Builds the whole set anew on each call, from the two tables and nothing else: first the rows of
// kLines, by direction and then by profile set, then the programs of kPrompted. Names are not
// unique in the result, since profile copies share one, so a rule can't be picked out by name
// alone.
Firewall Windows10Rules() {
  Firewall firewall;
  for (const Line& line : kLines) {
    // Inbound comes first, so a row's inbound rules stand together before its outbound ones. The
    // enumerators serve twice: as bits to test here, and as the stored direction further down,
    // where 1 and 2 are the Windows values for in and out. Renumbering them would break the second
    // use.
    for (const int direction : {kIn, kOut}) {
      if (!(line.directions & direction)) continue;
      // For a switched-on row with kEachProfile, such as mDNS, this makes three rules per
      // direction and only the private one is enabled. With kDomainApart the domain rule is off,
      // and the joined private and public rule is on because its mask holds the private bit. Rows
      // limited to a single profile keep the row's own state.
      for (const std::int32_t profiles : ProfilesOf(line.spread)) {
        // A new object for every combination, so that changing one profile copy later can't change
        // its siblings.
        auto rule = std::make_shared<Rule>();
        rule->name = NameFor(line.name, direction);
        // Uses the finished name and so must follow the line above: "Inbound rule for Core
        // Networking - IPv6 (IPv6-In)."
        rule->description = Text(direction == kIn ? u"Inbound" : u"Outbound") + u" rule for " + rule->name + u".";
        // The flag is set together with the name, so that a rule without a program can be told
        // from one whose program is merely an empty text. Rows with null leave both members as a
        // new Rule has them.
        if (line.program) {
          rule->applicationName = line.program;
          rule->applicationNameSet = true;
        }
        // Independent of the program: a row may have a program and no service, and the multicast
        // listener rows have neither.
        if (line.service) {
          rule->serviceName = line.service;
          rule->serviceNameSet = true;
        }
        rule->protocol = line.protocol;
        // A rule for the private profile is on where its group is on; the
        // others follow the group only when it is on everywhere.
        rule->enabled = line.enabled && (line.spread == kAllProfiles || (profiles & kProfilePrivate) != 0 ||
                                         line.spread == kPublicOnly || line.spread == kDomainOnly);
        // Must be set before AddPlatformDetails, which reads it to decide on the local subnet
        // limit.
        rule->profiles = profiles;
        rule->action = line.action;
        rule->direction = direction;
        // Edge traversal concerns unsolicited traffic coming in, so the outbound rule gets false
        // even where the row says true, as with "Remote Assistance (TCP-{dir})". Keep this call
        // ahead of AddPlatformDetails: for a few inbound rules that one calls
        // SetEdgeTraversalOptions, which should have the last word.
        SetEdgeTraversal(*rule, line.edgeTraversal && direction == kIn);
        // Comes last of the property steps, on top of the plain values set above.
        AddPlatformDetails(*rule, line, direction);
        // Gives up this function's hold on the rule, so everything has to be set by now.
        firewall.AddRule(std::move(rule));
      }
    }
  }
  for (const Prompted& prompted : kPrompted) {
    // There is no rule for the domain profile: these programs have neither permission nor block of
    // their own there.
    for (const std::int32_t profiles : {kProfilePrivate, kProfilePublic}) {
      // TCP and UDP need a rule each, because a rule holds one protocol and kAny would also let
      // the others through.
      for (const std::int16_t protocol : {kTcp, kUdp}) {
        auto rule = std::make_shared<Rule>();
        rule->name = prompted.name;
        // The description repeats the name here, unlike the "Inbound rule for ..." text of the
        // system rules.
        rule->description = prompted.name;
        rule->applicationName = prompted.program;
        rule->applicationNameSet = true;
        rule->protocol = protocol;
        // Both the allowing and the blocking rules are on; what sets them apart is the action
        // below.
        rule->enabled = true;
        rule->profiles = profiles;
        // 1 allows and 0 blocks. The public rule is thus an explicit block and not merely a
        // missing permission.
        rule->action = profiles == kProfilePrivate ? 1 : 0;
        // The same value as kIn: these four rules cover incoming traffic, and no outbound rule is
        // made for the programs.
        rule->direction = 1;
        firewall.AddRule(std::move(rule));
      }
    }
  }
  return firewall;
}

}  // namespace zelvane::standin
