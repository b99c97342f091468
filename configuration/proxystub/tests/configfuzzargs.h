/*
 * Builds one call frame from a method's parameter descriptions and tears it down after the call.
 * The constructor points a parameter that is not an input at its own zeroed cell in outs, and
 * chooses the other values by wire kind. The destructor walks the same descriptions, releases what
 * the call left in those cells, then frees the input texts and the shared object. The descriptions
 * are held by reference, so the InterfaceDesc must outlive this object.
 */
#pragma once
// A caller's arguments for any method of the configuration tables, built from the method's
// description, for the fuzz targets that feed replies into proxies: texts are real BSTRs,
// handles null, interfaces a stand-in; FreeOuts gives back whatever came out.

#include <vector>

#include "configuration/proxystub/configwire.h"
#include "configuration/proxystub/tests/configfakes.h"
#include "platform/com/bstr.h"
#include "platform/com/taskmem.h"

namespace cfgps_testing {

struct ConfigProxyArgs {
    const std::vector<ParamDesc>& ps;
    // One slot more than there are parameters, so the array is not empty for a method that takes
    // none.
    std::vector<ArgSlot> a;
    std::vector<ULONGLONG> outs;
    std::vector<BSTR> texts;
    RECT rect{1, 2, 3, 4};
    BYTE bytes[3] = {'<', 'a', '>'};
    IUnknown* object = nullptr;

    ConfigProxyArgs(const InterfaceDesc& desc, ULONG method, const std::shared_ptr<Log>& log)
        : ps(desc.Params(method)), a(ps.size() + 1), outs(ps.size())
    {
        for (std::size_t i = 0; i < ps.size(); ++i) {
            const ParamDesc& p = ps[i];
            if (!p.in) {
                a[i] = ToSlot(&outs[i]);
                continue;
            }
            switch (p.kind) {
            case WireKind::Long: a[i] = 3; break;
            case WireKind::Bytes: a[i] = ToSlot(&bytes[0]); break;
            case WireKind::Interface:
                if (!object)
                    object = static_cast<IConfigElement*>(new FakeConfigObject("arg", log));
                // All interface parameters of one call share this object; the struct keeps the
                // single reference it was created with and drops it last.
                a[i] = ToSlot(object);
                break;
            case WireKind::User:
                if (p.user == kWireBstr) {
                    texts.push_back(SysAllocString(u"text"));
                    a[i] = ToSlot(texts.back());
                } else if (p.user == kWireRect) {
                    a[i] = ToSlot(&rect);
                }
                break;
            default: break;
            }
        }
    }
    // The slots point into this object's own members, so a copy would aim at the source's cells
    // and free the same values twice.
    ConfigProxyArgs(const ConfigProxyArgs&) = delete;
    ConfigProxyArgs& operator=(const ConfigProxyArgs&) = delete;

    ~ConfigProxyArgs()
    {
        for (std::size_t i = 0; i < ps.size(); ++i) {
            const ParamDesc& p = ps[i];
            if (!p.out)
                continue;
            void* q = &outs[i];
            switch (p.kind) {
            case WireKind::Interface: {
                // A cell the call never wrote is still zero and reads as a null pointer here.
                if (auto* u = *static_cast<IUnknown**>(q))
                    u->Release();
                break;
            }
            case WireKind::Bytes: CoTaskMemFree(*static_cast<void**>(q)); break;
            case WireKind::User:
                if (std::size_t(p.user) < ConfigWireTypes().size())
                    ConfigWireTypes()[p.user].free(q);
                break;
            default: break;
            }
        }
        for (BSTR s : texts)
            SysFreeString(s);
        if (object)
            object->Release();
    }
};

}   // namespace cfgps_testing
