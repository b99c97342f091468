#pragma once
// What a search finds: the server-type bits, the server-kind table, the records handed to
// the engine's store, the per-reply server description the wizard is told about, and the
// three info objects (server, video source, archive) that found records carry.
//
// Info objects are ordinary free-threaded COM objects with their own reference count. Each
// holds a reference to its owner (the search engine) for as long as it lives, so a client
// that keeps one after the engine's list was cleared still has a working object, and the
// engine cannot go before it.

#include <string>

#include "platform/base/guid.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/moniker.h"

namespace NSServerSearch {

// Server kinds (also the search mask: 63 = all six) and the kinds of their contents.
enum : DWORD {
    kTypeVideoCameraServer = 0x1,
    kTypeArchiveServer = 0x2,
    kTypeMultimediaServer = 0x4,
    kTypeRemoteControlServer = 0x8,
    kTypeDeviceServer = 0x10,
    kTypeMicrophoneServer = 0x20,
    kTypeAllServers = 0x3F,
    kTypeArchive = 0x100,
    kTypeArchiveRecord = 0x200,
    kTypeVideoUnit = 0x400,
    kTypeVideoSource = 0x800,
    kTypeRemoteControlUnit = 0x1000,
    kTypeController = 0x2000,
    kTypeChannel = 0x4000,
    kTypeMicrophoneUnit = 0x8000,
    kTypeAudioSource = 0x10000,
};

inline constexpr CLSID CLSID_VideoCameraServer = MakeGuid("{0B3EF77D-295D-11D8-823E-0008C7B3416D}");
inline constexpr CLSID CLSID_ArchiveServer = MakeGuid("{0B3EF755-295D-11D8-823E-0008C7B3416D}");
inline constexpr CLSID CLSID_MultimediaServer = MakeGuid("{0B3EF791-295D-11D8-823E-0008C7B3416D}");
inline constexpr CLSID CLSID_RemoteControlServer = MakeGuid("{A47061C2-69BA-4499-B12A-82297DC627AF}");
inline constexpr CLSID CLSID_DeviceServer = MakeGuid("{0B3EF741-295D-11D8-823E-0008C7B3416D}");
inline constexpr CLSID CLSID_MicrophoneServer = MakeGuid("{0B3EF723-295D-11D8-823E-0008C7B3416D}");

// One server found in a reply. The reader fills one per server and hands a copy with each
// event; every field belongs to that server alone.
struct SServerInfo {
    std::u16string version;
    std::u16string kindLabel;
    std::u16string summary;
    std::u16string computerName;
    std::u16string connectionBar;   // as the probe built it, without a proxy password
    std::u16string addressText;
    ComPtr<IMoniker> moniker;
    bool versionMatches = false;
};

// A record for the engine's store, keyed by its moniker.
struct SFoundObject {
    DWORD type = 0;
    ComPtr<IMoniker> moniker;
    ComPtr<IMoniker> parent;   // null for servers
    ComPtr<IUnknown> info;     // server, video-source or archive info; may be null
    std::u16string name;
    std::u16string xml;        // declaration and the element in compact form
};

struct IGenericServerInfo : IUnknown {
    STDMETHOD(GetVersion)(LPOLESTR* text) = 0;        // 3
    STDMETHOD(GetComputerName)(LPOLESTR* text) = 0;   // 4
    STDMETHOD(GetAddress)(LPOLESTR* text) = 0;        // 5
    STDMETHOD(GetClassId)(CLSID* clsid) = 0;          // 6
    STDMETHOD(GetKindLabel)(BSTR* label) = 0;         // 7
};
PTZ_DECLARE_IID(IGenericServerInfo, "{BCC1CEBB-B827-42CB-BDC6-D0824024759C}");

struct IVideoSourceInfo : IUnknown {
    STDMETHOD(GetSignal)(LONG* signal) = 0;   // 3
};
PTZ_DECLARE_IID(IVideoSourceInfo, "{BCA35948-969A-43D9-B59D-6BAB4027D165}");

struct IArchiveInfo : IUnknown {
    STDMETHOD(GetFirstNumber)(LONG* value) = 0;    // 3
    STDMETHOD(GetSecondNumber)(LONG* value) = 0;   // 4
};
PTZ_DECLARE_IID(IArchiveInfo, "{7489687A-3026-4EE3-8AC2-4C820D46E4F0}");

// Info objects; owner (may be null) is held for the object's life.
HRESULT CreateServerInfo(IUnknown* owner, const std::u16string& version, const CLSID& clsid, const SServerInfo& record,
                         IUnknown** info);
HRESULT CreateVideoSourceInfo(IUnknown* owner, bool signal, IUnknown** info);
HRESULT CreateArchiveInfo(IUnknown* owner, LONG secondNumber, IUnknown** info);

}   // namespace NSServerSearch
