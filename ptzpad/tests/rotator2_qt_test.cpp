// The built component mh/VeyCtl2.so as a host meets it: registration, creation by ProgID,
// the widget embedded through IControlWidget, events through a connection point, and the
// properties by dispid.
#include <dlfcn.h>

#include <QApplication>
#include <QMouseEvent>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/dispsink.h"
#include "platform/com/objidl.h"
#include "platform/com/streams.h"
#include "platform/com/bstr.h"
#include "platform/com/typeinfo.h"
#include "platform/com/variant.h"
#include "platform/ui/qt/controlwidget.h"
#include "testsupport/offscreen.h"
#include "ptzpad/regionhandles.h"
#include "ptzpad/rotator2ids.h"
#include "ptzpad/rotator2module.h"

namespace rotator2_qt_test {

using Events = std::vector<std::string>;

// Each test runs against its own copy of the component, loaded, registered and embedded afresh.
// SetUp works in dependency order: registration before the ProgID lookup, the widget before the
// sink. Events land in log as text, so a test compares the whole sequence at once.
class Rotator2Component : public OffscreenTest {
protected:
    void SetUp() override
    {
        const std::filesystem::path mh = std::filesystem::path(Temp().Path()) / "mh";
        std::filesystem::create_directories(mh);
        m_path = (mh / "VeyCtl2.so").string();
        std::filesystem::copy_file(VEYCTL2_COMPONENT_PATH, m_path);
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test, and
        // RTLD_LOCAL keeps the component's symbols out of later lookups, so its entry points are
        // reached through dlsym.
        m_module = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(m_module, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);

        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"VeyCtl2.Rotator2", &clsid), S_OK);
        ASSERT_EQ(clsid, CLSID_Rotator2);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&m_pad)),
                  S_OK);

        host = std::make_unique<QWidget>();
        host->resize(200, 200);
        ComPtr<IControlWidget> embed;
        ASSERT_EQ(m_pad->QueryInterface(IIDOf<IControlWidget>(), reinterpret_cast<void**>(&embed)), S_OK);
        // The control covers 40 to 160 of the host on both axes. Mouse positions in the tests are
        // relative to the widget, so x = 60 is its middle, while the face region is checked in
        // host coordinates, where the middle is 100.
        ASSERT_EQ(embed->AttachWidget(host.get(), QRect(40, 40, 120, 120), &widget), S_OK);
        ASSERT_EQ(widget->parentWidget(), host.get());
        host->show();
        host->activateWindow();
        // Focus is settled before the sink is connected, so gaining it leaves no entry in log.
        widget->setFocus();
        QApplication::processEvents();

        // Only the first argument is written down, so a drag to (60, 30) becomes "ldrag 60" and
        // its second coordinate goes unchecked.
        auto record = [this](const char* name) {
            return [this, name](const VARIANT* a) {
                log.push_back(std::string(name) + " " + std::to_string(a[0].lVal));
                return S_OK;
            };
        };
        // Plain moves are accepted but not logged; otherwise every move a test sends could add an
        // entry and break the exact comparisons of log.
        ASSERT_EQ(CreateDispEventSink(DIID__IRotator2Events,
                                      {{rotator2::kOnBtnPushed, {kDispI4}, record("push")},
                                       {rotator2::kOnBtnReleased, {kDispI4}, record("release")},
                                       {rotator2::kLButtonDrag, {kDispI4, kDispI4}, record("ldrag")},
                                       {rotator2::kMouseMove, {kDispI4, kDispI4},
                                        [](const VARIANT*) { return S_OK; }},
                                       {rotator2::kSetFocus, {kDispI2}, record("focus")}},
                                      &m_sink),
                  S_OK);
        ASSERT_EQ(m_events.Connect(m_pad.Get(), DIID__IRotator2Events, m_sink.Get()), S_OK);
        // Whatever connecting may have fired is dropped, so each test starts from an empty log.
        log.clear();
    }

    // GoogleTest calls this even when an ASSERT in SetUp has failed, so each step has to cope with
    // a fixture that is only partly built; that is why m_module is tested.
    void TearDown() override
    {
        // Disconnecting comes first, so events fired while the widget and control go away no
        // longer reach the sink. The result is ignored because SetUp may have stopped before
        // connecting.
        [[maybe_unused]] HRESULT hr = m_events.Disconnect();
        // Deleting the host also deletes the embedded child, and widget dangles from here on.
        host.reset();
        m_pad.Release();
        if (m_module) {
            auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(m_module, "DllUnregisterServer"));
            EXPECT_EQ(unreg(), S_OK);
            CLSID clsid{};
            // The ProgID must stop resolving once the component is unregistered, which shows that
            // the lookup in SetUp depended on this registration.
            EXPECT_NE(CLSIDFromProgID(u"VeyCtl2.Rotator2", &clsid), S_OK);
        }
    }

    // Sets a property as a late-bound client does and hands back the HRESULT for the test to
    // judge.
    HRESULT Put(DISPID dispid, CComVariant value)
    {
        // IDispatch expects the new value of a property put to be a named argument with this
        // dispid, hence one argument and one name in params.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&value, &named, 1, 1};
        return m_pad->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    }

    // A failed read is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value; the caller then gets the variant as Invoke left it.
    CComVariant Get(DISPID dispid)
    {
        CComVariant result;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        EXPECT_EQ(m_pad->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
        return result;
    }

    // Takes a position relative to the widget and derives the global one. sendEvent delivers
    // before it returns, so a test can read log or a property straight afterwards.
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at)
    {
        // Qt reports the buttons still down after the event: a press includes its own button, a
        // release does not. A move sent with NoButton therefore carries none.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    std::string m_path;
    void* m_module = nullptr;   // stays loaded, as the activation cache keeps it too
    ComPtr<IDispatch> m_pad;
    ComPtr<IDispatch> m_sink;
    EventConnection m_events;
    std::unique_ptr<QWidget> host;
    // Not owned: the widget is a child of host and is deleted with it.
    QWidget* widget = nullptr;
    Events log;
};

TEST_F(Rotator2Component, MouseClicksReachTheSinkAsPushAndRelease)
{
    ASSERT_TRUE(widget->hasFocus());
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {60, 15});   // up
    EXPECT_EQ(Get(rotator2::kPushedBtn).iVal, 1);
    // This move reports no held button, yet a drag is expected, so it is the earlier press that
    // makes it one.
    Mouse(QEvent::MouseMove, Qt::NoButton, {60, 30});
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {60, 30});
    EXPECT_EQ(log, (Events{"push 1", "ldrag 60", "release 1"}));
}

TEST_F(Rotator2Component, PushedBtnByDispidWrapsAndNegativesRelease)
{
    ASSERT_EQ(Put(rotator2::kPushedBtn, CComVariant(SHORT(17))), S_OK);
    // Repeating the same value must stay silent: log below holds a single "push 2".
    ASSERT_EQ(Put(rotator2::kPushedBtn, CComVariant(SHORT(17))), S_OK);
    // 17 is beyond the last button and wraps to 2, and both the property and the event carry the
    // wrapped number.
    EXPECT_EQ(Get(rotator2::kPushedBtn).iVal, 2);
    // A negative value lets go of the button: the property reads 0, while the release event still
    // names button 2, the one that was down.
    ASSERT_EQ(Put(rotator2::kPushedBtn, CComVariant(SHORT(-1))), S_OK);
    EXPECT_EQ(Get(rotator2::kPushedBtn).iVal, 0);
    EXPECT_EQ(log, (Events{"push 2", "release 2"}));
}

TEST_F(Rotator2Component, DisableWhilePushedReleasesAndStockPropertiesRoundTrip)
{
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {60, 15});
    CComVariant off;
    off.vt = VT_BOOL;
    off.boolVal = VARIANT_FALSE;
    // Disabling has to release the held button by itself, since a disabled widget does not get the
    // mouse release as usual.
    ASSERT_EQ(Put(DISPID_ENABLED, off), S_OK);
    EXPECT_EQ(Get(DISPID_ENABLED).boolVal, VARIANT_FALSE);
    EXPECT_FALSE(widget->isEnabled());
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {60, 15});
    // Only the first two entries are compared, because disabling can bring further events, such as
    // one for lost focus.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ((Events{log[0], log[1]}), (Events{"push 1", "release 1"}));

    // The high bit makes this a negative LONG. Comparing as DWORD checks that all 32 bits come
    // back unchanged.
    ASSERT_EQ(Put(DISPID_BACKCOLOR, CComVariant(LONG(0x8000000C))), S_OK);
    EXPECT_EQ(DWORD(Get(DISPID_BACKCOLOR).lVal), 0x8000000Cu);
    // Any nonzero value is not kept as it is: 7 reads back as 1. The power property must stay at 0
    // when the light is switched on.
    ASSERT_EQ(Put(rotator2::kLightOn, CComVariant(LONG(7))), S_OK);
    EXPECT_EQ(Get(rotator2::kLightOn).lVal, 1);
    EXPECT_EQ(Get(rotator2::kPowerOn).lVal, 0);
}

TEST_F(Rotator2Component, FaceRegionHandlesAreNewEqualAndDeletedByTheTaker)
{
    const std::size_t before = ptzpad::LiveRegionHandleCount();
    // Each read creates another handle that belongs to the reader, so two reads give different
    // numbers for equal regions and both must be deleted.
    const ULONG first = Get(rotator2::kFaceRgn).ulVal;
    const ULONG second = Get(rotator2::kFaceRgn).ulVal;
    EXPECT_NE(first, second);
    const auto a = ptzpad::RegionFromHandle(first);
    const auto b = ptzpad::RegionFromHandle(second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // 40 + 120 / 2 = 100 on both axes.
    EXPECT_TRUE(a->contains(QPoint(100, 100)));    // the centre, in the host's coordinates
    // One pixel in from the widget's corner, so inside its rectangle but outside the face.
    EXPECT_FALSE(a->contains(QPoint(41, 41)));
    EXPECT_TRUE(ptzpad::DeleteRegionHandle(first));
    EXPECT_TRUE(ptzpad::DeleteRegionHandle(second));
    // A handle can be deleted once; the second attempt reports false and the live count is back
    // where it began.
    EXPECT_FALSE(ptzpad::DeleteRegionHandle(second));
    EXPECT_EQ(ptzpad::LiveRegionHandleCount(), before);
}

TEST_F(Rotator2Component, BackColourPersistsThroughAStreamAndBadStreamsChangeNothing)
{
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(m_pad->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
    ASSERT_EQ(persist->InitNew(), S_OK);
    ASSERT_EQ(Put(DISPID_BACKCOLOR, CComVariant(LONG(0x00302010))), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
    // Save was called with TRUE, which asks it to clear the dirty flag as well.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    // A colour other than the saved one is set first, so a failed load that still changed
    // something would show in the check after both bad streams.
    ASSERT_EQ(Put(DISPID_BACKCOLOR, CComVariant(LONG(-1))), S_OK);
    std::vector<BYTE> bytes;
    ASSERT_EQ(ReadAllFromStream(stream.Get(), bytes), S_OK);
    ASSERT_GE(bytes.size(), 2u);

    ComPtr<IStream> shortStream;
    // The same bytes less the last one: the load runs out of data.
    ASSERT_EQ(CreateMemoryStreamOnBytes(bytes.data(), bytes.size() - 1, &shortStream), S_OK);
    EXPECT_EQ(persist->Load(shortStream.Get()), STG_E_READFAULT);
    std::vector<BYTE> otherVersion = bytes;
    // Only the second byte differs here, which is why at least two bytes were required above. The
    // length is right, so the failure comes from the content.
    otherVersion[1] = 0x02;
    ComPtr<IStream> versionStream;
    ASSERT_EQ(CreateMemoryStreamOnBytes(otherVersion.data(), otherVersion.size(), &versionStream), S_OK);
    EXPECT_EQ(persist->Load(versionStream.Get()), E_FAIL);
    EXPECT_EQ(DWORD(Get(DISPID_BACKCOLOR).lVal), 0xFFFFFFFFu);

    // The unmodified bytes load, so the two failures above come from the edits and not from the
    // saved data.
    ComPtr<IStream> good;
    ASSERT_EQ(CreateMemoryStreamOnBytes(bytes.data(), bytes.size(), &good), S_OK);
    ASSERT_EQ(persist->Load(good.Get()), S_OK);
    EXPECT_EQ(DWORD(Get(DISPID_BACKCOLOR).lVal), 0x00302010u);
}

TEST_F(Rotator2Component, ClassInformationLeadsToTheTypeLibrary)
{
    ComPtr<IProvideClassInfo2> provide;
    ASSERT_EQ(m_pad->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&provide)), S_OK);
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(provide->GetClassInfo(&coclass), S_OK);
    ComPtr<ITypeLib> lib;
    // 99 is no valid index, so the check proves that the call wrote one.
    UINT index = 99;
    ASSERT_EQ(coclass->GetContainingTypeLib(&lib, &index), S_OK);
    EXPECT_EQ(index, 0u);

    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_VEYCTL2Lib);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    // Attribute structures are lent by the object that returned them and go back to that same
    // object.
    lib->ReleaseTLibAttr(attr);
    CComBSTR name;
    // Index -1 asks for the documentation of the library itself rather than of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name.m_str), u"VEYCTL2Lib");

    ASSERT_EQ(lib->GetTypeInfoCount(), 3u);
    // The order matters: the loop expects each type's index in the library to equal its row here,
    // with the coclass at 0 as found above.
    const struct { GUID guid; TYPEKIND kind; const char16_t* name; WORD flags; } types[] = {
        {CLSID_Rotator2, TKIND_COCLASS, u"Rotator2", TYPEFLAG_FCANCREATE},
        {IIDOf<IRotator2>(), TKIND_DISPATCH, u"IRotator2", TYPEFLAG_FDUAL},
        {DIID__IRotator2Events, TKIND_DISPATCH, u"_IRotator2Events", 0},
    };
    for (UINT i = 0; i < 3; ++i) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(types[i].guid, &info), S_OK) << i;
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        EXPECT_EQ(ta->typekind, types[i].kind) << i;
        // Only the listed flags are required and others may be set as well; the 0 of the event
        // interface asks for none.
        EXPECT_EQ(ta->wTypeFlags & types[i].flags, types[i].flags) << i;
        info->ReleaseTypeAttr(ta);
        ComPtr<ITypeLib> again;
        UINT at = 99;
        ASSERT_EQ(info->GetContainingTypeLib(&again, &at), S_OK);
        EXPECT_EQ(at, i);
        BOOL found = FALSE;
        // The lookup must ignore case, so "IRotator2" is asked for as "irotator2". A copy is used
        // because IsName takes a writable buffer.
        std::u16string lower(types[i].name);
        for (auto& c : lower)
            c = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        ASSERT_EQ(lib->IsName(lower.data(), 0, &found), S_OK);
        EXPECT_TRUE(found) << i;
    }
    // The class's default source is the event interface of the library.
    HREFTYPE ref = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(1, &ref), S_OK);
    ComPtr<ITypeInfo> source;
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &source), S_OK);
    TYPEATTR* sa = nullptr;
    ASSERT_EQ(source->GetTypeAttr(&sa), S_OK);
    EXPECT_EQ(sa->guid, DIID__IRotator2Events);
    source->ReleaseTypeAttr(sa);

    ComPtr<ITypeInfo> none;
    // The library's own GUID names no type in it, and index 3 is one past the last of its three
    // types.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(LIBID_VEYCTL2Lib, &none), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib->GetTypeInfo(3, &none), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib->GetDocumentation(3, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
    // Starts as TRUE so that FALSE can only come from the call, which succeeds even for an unknown
    // name.
    BOOL found = TRUE;
    char16_t unknown[] = u"IRotator3";
    ASSERT_EQ(lib->IsName(unknown, 0, &found), S_OK);
    EXPECT_FALSE(found);
}

}  // namespace rotator2_qt_test

namespace rotator2_registration_test {

TEST(Rotator2Registration, ListsTheControlKeysWithApartmentThreading)
{
    const std::vector<RegEntry> entries = Rotator2RegistrationEntries();
    const std::u16string cls = u"CLSID\\" + GuidToString16(CLSID_Rotator2);
    // Matches an entry that carries a value; an empty name stands for the default value of the
    // key.
    auto has = [&](const std::u16string& key, const std::u16string& name, const std::u16string& value) {
        for (const RegEntry& e : entries)
            if (e.key == key && e.hasValue && e.valueName == name && e.value == value)
                return true;
        return false;
    };
    // Matches on the key alone, for keys whose presence is the whole message.
    auto hasKey = [&](const std::u16string& key) {
        for (const RegEntry& e : entries)
            if (e.key == key)
                return true;
        return false;
    };
    EXPECT_TRUE(has(cls + u"\\InprocServer32", u"ThreadingModel", u"Apartment"));
    EXPECT_TRUE(has(cls + u"\\MiscStatus", u"", u"0"));
    EXPECT_TRUE(has(cls + u"\\MiscStatus\\1", u"", u"131473"));
    EXPECT_TRUE(has(cls + u"\\ToolboxBitmap32", u"", u"%MODULE%, 101"));
    EXPECT_TRUE(has(cls + u"\\Version", u"", u"1.0"));
    EXPECT_TRUE(has(u"VeyCtl2.Rotator2", u"", u"Rotator2 Class"));
    EXPECT_TRUE(has(u"VeyCtl2.Rotator2\\CurVer", u"", u"VeyCtl2.Rotator2.1"));
    for (const std::u16string& key : {cls + u"\\Control", cls + u"\\Insertable", cls + u"\\Programmable",
                                      std::u16string(u"VeyCtl2.Rotator2.1\\Insertable")})
        EXPECT_TRUE(hasKey(key));
    EXPECT_EQ(std::u16string(kVeyCtl2ModuleName), u"VeyCtl2");
}

}  // namespace rotator2_registration_test
