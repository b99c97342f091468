/*
 * Puts a dispatch object in front of the client's callbacks, runs the link's byte messages against
 * it and looks after its registry entries. RunAutomationRequest decodes a request, calls Invoke,
 * which reaches one of four methods through the dispatch map, and encodes the outcome as the
 * reply. Both message formats rest on PutInt32 and GetInt32, so the encoding and decoding sides
 * must change together. Registering, unregistering and the start-up check all work from the one
 * list that AutomationRegistrationEntries builds.
 */
#include "client/app/automation.h"

#include <algorithm>
#include <cstring>

#include "platform/base/guid.h"
#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/dispimpl.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"

namespace {

// The dispatch marshaller's class: interfaces described only by their type library.
constexpr CLSID kDispatchProxyStub = MakeGuid("{00020420-0000-0000-C000-000000000046}");

// Keeps its own copy of the callbacks; whatever they capture must live as long as the object does.
// The methods hold no logic beyond converting arguments and results.
class CTolvaneCliDlgAutoProxy : public ComObjectRoot, public DispatchImpl<CTolvaneCliDlgAutoProxy, ITolvaneCli> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()

    explicit CTolvaneCliDlgAutoProxy(SAutomationTargets targets) : m_targets(std::move(targets)) {}

    // IDispatch is answered through ITolvaneCli, which derives from it.
    BEGIN_COM_MAP(CTolvaneCliDlgAutoProxy)
        COM_INTERFACE_ENTRY(ITolvaneCli)
        COM_INTERFACE_ENTRY2(IDispatch, ITolvaneCli)
    END_COM_MAP()

    BEGIN_DISP_MAP(CTolvaneCliDlgAutoProxy, ITolvaneCli, u"ITolvaneCli", false)
        DISP_METHOD(u"RunProg", kIdRunProg, RunProg, kDispBool, kDispBstr)
        DISP_METHOD(u"StopProg", kIdStopProg, StopProg, kDispVoid)
        DISP_METHOD(u"Exit", kIdExit, Exit, kDispVoid)
        DISP_METHOD(u"Select", kIdSelect, Select, kDispBool, kDispBstr)
    END_DISP_MAP()

    HRESULT FinalConstruct()
    {
        // Hands out a plain pointer without a reference, so the window does not keep the object
        // alive and FinalRelease has to clear it. It becomes void* from the class pointer and must
        // not be cast to an interface pointer.
        if (m_targets.bindWindow)
            m_targets.bindWindow(this);
        return S_OK;
    }
    // The order matters: a window that is still bound hides instead of closing, so the binding
    // goes first and the close request follows.
    void FinalRelease()
    {
        if (m_targets.bindWindow)
            m_targets.bindWindow(nullptr);
        if (m_exit && m_targets.closeAfterExit)
            m_targets.closeAfterExit();
    }

    // A program that is not found is no error: the call succeeds and found is VARIANT_FALSE. Only
    // a missing result pointer fails.
    STDMETHODIMP RunProg(BSTR name, VARIANT_BOOL* found) override
    {
        if (!found)
            return E_POINTER;
        // An empty callback cuts the expression short and counts as not found.
        const bool ran = m_targets.runProgram && m_targets.runProgram(Utf16ToUtf8(BstrView(name)));
        *found = ran ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP StopProg() override
    {
        if (m_targets.stopProgram)
            m_targets.stopProgram();
        return S_OK;
    }
    STDMETHODIMP Exit() override
    {
        // Only marks the object. The client closes in FinalRelease, after the last reference goes,
        // so the reply to this call can still be sent.
        m_exit = true;
        return S_OK;
    }
    // Same contract as RunProg: S_OK either way, with the answer in found.
    STDMETHODIMP Select(BSTR label, VARIANT_BOOL* found) override
    {
        if (!found)
            return E_POINTER;
        const bool selected = m_targets.selectDevice && m_targets.selectDevice(Utf16ToUtf8(BstrView(label)));
        *found = selected ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    SAutomationTargets m_targets;
    bool m_exit = false;
};

// Appends four bytes, low byte first: 3 becomes 03 00 00 00.
void PutInt32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads exactly four bytes; callers check the length first. Each byte is widened before the shift,
// since a byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t GetInt32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
           (std::uint32_t(bytes[3]) << 24);
}

// Lowers A to Z only and so does not depend on the locale. Other bytes are widened one by one, not
// decoded as UTF-8, which is enough for comparing with ASCII words.
std::u16string WordLower(std::string_view word)
{
    std::u16string lower;
    for (char c : word)
        lower.push_back(static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

ComPtr<IDispatch> CreateTolvaneCliAutomation(const SAutomationTargets& targets)
{
    ComObject<CTolvaneCliDlgAutoProxy>* object = nullptr;
    if (FAILED(CreateComObject(&object, targets)))
        return {};
    ComPtr<IDispatch> dispatch;
    // The class is an IDispatch by way of ITolvaneCli, hence the cast.
    dispatch.Attach(static_cast<ITolvaneCli*>(object));
    return dispatch;
}

// StopProg is 02 00 00 00 00; RunProg with "ab" is 01 00 00 00 01 61 62. The text carries no
// length, so the transport must keep message ends. The fifth byte tells an empty argument from
// none.
std::vector<std::uint8_t> EncodeAutomationRequest(const SAutomationRequest& request)
{
    std::vector<std::uint8_t> out;
    PutInt32(out, static_cast<std::uint32_t>(request.dispid));
    out.push_back(request.argument ? 1 : 0);
    if (request.argument)
        out.insert(out.end(), request.argument->begin(), request.argument->end());
    return out;
}

std::optional<SAutomationRequest> DecodeAutomationRequest(const std::vector<std::uint8_t>& bytes)
{
    // The length is tested first, so that byte 4 exists when it is read.
    if (bytes.size() < 5 || bytes[4] > 1)
        return std::nullopt;
    SAutomationRequest request;
    request.dispid = static_cast<DISPID>(GetInt32(bytes.data()));
    // The rest of the message is the argument, possibly empty. Without an argument, extra bytes
    // make the request malformed.
    if (bytes[4] == 1)
        request.argument.emplace(bytes.begin() + 5, bytes.end());
    else if (bytes.size() != 5)
        return std::nullopt;
    return request;
}

// S_OK with TRUE is 00 00 00 00 01 00 00 00.
std::vector<std::uint8_t> EncodeAutomationReply(const SAutomationReply& reply)
{
    std::vector<std::uint8_t> out;
    PutInt32(out, static_cast<std::uint32_t>(reply.hr));
    PutInt32(out, static_cast<std::uint32_t>(reply.value));
    return out;
}

std::optional<SAutomationReply> DecodeAutomationReply(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() != 8)
        return std::nullopt;
    return SAutomationReply{static_cast<HRESULT>(GetInt32(bytes.data())),
                            static_cast<std::int32_t>(GetInt32(bytes.data() + 4))};
}

// Every path returns an encoded reply, so the controller learns of a failure from the HRESULT
// instead of waiting.
std::vector<std::uint8_t> RunAutomationRequest(IDispatch* object, const std::vector<std::uint8_t>& bytes)
{
    const std::optional<SAutomationRequest> request = DecodeAutomationRequest(bytes);
    if (!request || !object)
        return EncodeAutomationReply({E_INVALIDARG, 0});
    // Owns the BSTR set below and frees it on return; params only points to it, so it must outlive
    // the Invoke call.
    CComVariant argument;
    DISPPARAMS params{};
    if (request->argument) {
        argument.vt = VT_BSTR;
        argument.bstrVal = SysAllocStringUtf8(*request->argument);
        if (!argument.bstrVal)
            return EncodeAutomationReply({E_OUTOFMEMORY, 0});
        params.rgvarg = &argument;
        params.cArgs = 1;
    }
    CComVariant result;
    EXCEPINFO excep{};
    UINT argErr = 0;
    SAutomationReply reply;
    // The dispid comes straight from the message; whether it names a member and takes this
    // argument is left to Invoke, whose error code goes into the reply.
    reply.hr = object->Invoke(request->dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &excep, &argErr);
    // The caller of Invoke owns these strings. SysFreeString accepts null, so no test is needed
    // when there was no exception.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    // VARIANT_TRUE is -1 and goes out as 1. StopProg and Exit have no result and leave the value
    // 0.
    if (SUCCEEDED(reply.hr) && result.vt == VT_BOOL)
        reply.value = result.boolVal ? 1 : 0;
    return EncodeAutomationReply(reply);
}

std::vector<RegEntry> AutomationRegistrationEntries(const std::string& programPath)
{
    const std::u16string clsid = GuidToString16(CLSID_TolvaneCliApplication);
    const std::u16string libid = GuidToString16(LIBID_TolvaneCli);
    const std::u16string iid = GuidToString16(IIDOf<ITolvaneCli>());
    const std::u16string path = Utf8ToUtf16(programPath);
    // "/opt/app/client" gives "/opt/app"; a path without a slash gives an empty folder.
    std::u16string folder = path.substr(0, path.rfind(u'/') == std::u16string::npos ? 0 : path.rfind(u'/'));
    // Four groups, each led by its top key with kRegForceRemove and followed by the subkeys. A new
    // subkey belongs after its own top key.
    return {
        RegDefault(kTolvaneCliProgId, u"QVVeyra.Application", kRegForceRemove),
        RegDefault(std::u16string(kTolvaneCliProgId) + u"\\CLSID", clsid),
        RegDefault(u"CLSID\\" + clsid, u"QVVeyra.Application", kRegForceRemove),
        RegDefault(u"CLSID\\" + clsid + u"\\ProgID", kTolvaneCliProgId),
        RegDefault(u"CLSID\\" + clsid + u"\\LocalServer32", path),
        RegDefault(u"CLSID\\" + clsid + u"\\TypeLib", libid),
        RegDefault(u"Interface\\" + iid, u"ITolvaneCli", kRegForceRemove),
        RegDefault(u"Interface\\" + iid + u"\\ProxyStubClsid32", GuidToString16(kDispatchProxyStub)),
        RegValue(u"Interface\\" + iid + u"\\TypeLib", u"", libid),
        RegValue(u"Interface\\" + iid + u"\\TypeLib", u"Version", u"1.0"),
        RegDefault(u"TypeLib\\" + libid + u"\\1.0", u"QVVeyra", kRegForceRemove),
        RegDefault(u"TypeLib\\" + libid + u"\\1.0\\0\\linux", path),
        RegDefault(u"TypeLib\\" + libid + u"\\1.0\\FLAGS", u"0"),
        RegDefault(u"TypeLib\\" + libid + u"\\1.0\\HELPDIR", folder),
    };
}

// The first known switch decides and later arguments are not looked at; unknown ones are passed
// over.
std::optional<int> RunRegistrationSwitch(const std::vector<std::string>& args, const std::string& programPath)
{
    for (const std::string& arg : args) {
        if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/'))
            continue;
        // Strips one sign only, so "--regserver" leaves "-regserver" and does not match.
        const std::u16string word = WordLower(std::string_view(arg).substr(1));
        if (word == u"regserver" || word == u"regserverperuser")
            return SUCCEEDED(RegisterEntries(AutomationRegistrationEntries(programPath))) ? 0 : 1;
        if (word == u"unregserver" || word == u"unregister" || word == u"unregserverperuser" ||
            word == u"unregisterperuser")
            return SUCCEEDED(UnregisterEntries(AutomationRegistrationEntries(programPath))) ? 0 : 1;
    }
    return std::nullopt;
}

bool EnsureAutomationRegistered(const std::string& programPath)
{
    // Each start would otherwise rewrite the same keys; only a changed or missing entry
    // (another program path, a removed key) writes them again.
    const std::vector<RegEntry> entries = AutomationRegistrationEntries(programPath);
    // Stops at the first entry that differs; a single stale one is enough to have the whole list
    // written again.
    const bool current = std::all_of(entries.begin(), entries.end(), [](const RegEntry& entry) {
        CRegKey key;
        if (key.Open(RegRootClasses(), entry.key, KEY_READ) != ERROR_SUCCESS)
            return false;
        // An entry without a value only needs its key to exist.
        if (!entry.hasValue)
            return true;
        std::u16string value;
        return key.QueryStringValue(entry.valueName.c_str(), value) == ERROR_SUCCESS && value == entry.value;
    });
    return current || SUCCEEDED(RegisterEntries(entries));
}
