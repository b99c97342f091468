// Automation calls on the pad's hot path: a property read by dispid through IDispatch::Invoke
// and an event fired to four sinks. A pad fires on every move of a 1,000 Hz mouse, so a
// fire must stay below 1 µs to cost under 0.1 % of a core.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/com/connpointimpl.h"
#include "platform/com/dispimpl.h"
#include "platform/com/dispsink.h"

namespace {

// Measures two Automation paths on a small in-process COM object: reading a property by dispid,
// and firing an event to connected sinks. CBenchPad implements this interface, maps its accessors
// to dispids 1 to 3 and exposes one connection point. MakePad creates the object for both
// benchmarks. The property run goes through IDispatch::Invoke, while the event run connects four
// sinks first and then fires through the raw object pointer.
struct IBenchPad : IDispatch {
    STDMETHOD(get_PushedBtn)(SHORT* value) = 0;
    STDMETHOD(put_PushedBtn)(SHORT value) = 0;
    STDMETHOD(get_PowerOn)(LONG* value) = 0;
    STDMETHOD(put_PowerOn)(LONG value) = 0;
    STDMETHOD(get_LightOn)(LONG* value) = 0;
    STDMETHOD(put_LightOn)(LONG value) = 0;
};
PTZ_DECLARE_IID(IBenchPad, "{0E6B3D52-71A4-4C2B-8F15-2B9C4D6E7F01}");
constexpr IID DIID_BenchPadEvents = MakeGuid("{0E6B3D52-71A4-4C2B-8F15-2B9C4D6E7F02}");
// FireMouseMove and the sinks share this dispid; if they differed, the fired event would match no
// handler.
constexpr DISPID kMouseMove = 4;

// A pad-shaped object: three properties and an event source, as the control has them.
class CBenchPad : public ComObjectRoot,
                  public DispatchImpl<CBenchPad, IBenchPad>,
                  public ConnectionPointContainerImpl<CBenchPad> {
public:
    BEGIN_COM_MAP(CBenchPad)
        COM_INTERFACE_ENTRY(IBenchPad)
        COM_INTERFACE_ENTRY2(IDispatch, IBenchPad)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_DISP_MAP(CBenchPad, IBenchPad, u"IBenchPad Interface", true)
        DISP_PROPGET(u"PushedBtn", 1, get_PushedBtn, kDispI2)
        DISP_PROPPUT(u"PushedBtn", 1, put_PushedBtn, kDispI2)
        DISP_PROPGET(u"PowerOn", 2, get_PowerOn, kDispI4)
        DISP_PROPPUT(u"PowerOn", 2, put_PowerOn, kDispI4)
        DISP_PROPGET(u"LightOn", 3, get_LightOn, kDispI4)
        DISP_PROPPUT(u"LightOn", 3, put_LightOn, kDispI4)
    END_DISP_MAP()
    BEGIN_CONNECTION_POINT_MAP(CBenchPad)
        CONNECTION_POINT_ENTRY(DIID_BenchPadEvents)
    END_CONNECTION_POINT_MAP()

    STDMETHODIMP get_PushedBtn(SHORT* v) override { *v = m_pushed; return S_OK; }
    STDMETHODIMP put_PushedBtn(SHORT v) override { m_pushed = v; return S_OK; }
    STDMETHODIMP get_PowerOn(LONG* v) override { *v = m_power; return S_OK; }
    STDMETHODIMP put_PowerOn(LONG v) override { m_power = v; return S_OK; }
    STDMETHODIMP get_LightOn(LONG* v) override { *v = m_light; return S_OK; }
    STDMETHODIMP put_LightOn(LONG v) override { m_light = v; return S_OK; }

    HRESULT FireMouseMove(LONG x, LONG y)
    {
        return ConnectionPointFor(DIID_BenchPadEvents)->FireArgs(kMouseMove, CComVariant(x), CComVariant(y));
    }

private:
    SHORT m_pushed = 3;
    LONG m_power = 1;
    LONG m_light = 0;
};

// Returns the owning pointer and also hands out the raw object, which is needed because
// FireMouseMove is not on any interface. Attach takes over the reference from creation without
// adding one, so raw stays valid just as long as the returned pointer or another reference lives.
// If creation fails, the result is null.
ComPtr<IDispatch> MakePad(ComObject<CBenchPad>** raw)
{
    ComPtr<IDispatch> pad;
    if (SUCCEEDED(CreateComObject(raw)))
        pad.Attach(static_cast<IBenchPad*>(*raw));
    return pad;
}

void BM_PropertyGetByDispid(benchmark::State& state)
{
    ComObject<CBenchPad>* raw = nullptr;
    ComPtr<IDispatch> pad = MakePad(&raw);
    if (!pad) {
        state.SkipWithError("no pad");
        return;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT result;
        // Dispid 2 is PowerOn, so the call ends in get_PowerOn and yields 1. The result is a plain
        // LONG that owns nothing, which is why no VariantClear follows.
        const HRESULT hr = pad->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                                       &result, nullptr, nullptr);
        benchmark::DoNotOptimize(hr);
        benchmark::DoNotOptimize(result.lVal);
    }
}
BENCHMARK(BM_PropertyGetByDispid);

void BM_FireToFourSinks(benchmark::State& state)
{
    ComObject<CBenchPad>* raw = nullptr;
    ComPtr<IDispatch> pad = MakePad(&raw);
    if (!pad) {
        state.SkipWithError("no pad");
        return;
    }
    // The handlers capture this by reference. It is declared before the connections and so is
    // destroyed after them.
    LONG heard = 0;
    std::vector<EventConnection> connections(4);
    for (auto& c : connections) {
        // This local reference goes away at the end of the pass; from then on the sink lives by
        // its connection.
        ComPtr<IDispatch> sink;
        CreateDispEventSink(DIID_BenchPadEvents,
                            {{kMouseMove, {kDispI4, kDispI4}, [&heard](const VARIANT* a) {
                                  heard += a[0].lVal;
                                  return S_OK;
                              }}},
                            &sink);
        if (!sink || FAILED(c.Connect(pad, DIID_BenchPadEvents, sink))) {
            state.SkipWithError("no sink");
            return;
        }
    }
    LONG x = 0;
    for (auto _ : state) {
        // The mask applies to the passed value and not to x itself, so the coordinate runs 1 to
        // 255, then 0, and changes from one fire to the next.
        raw->FireMouseMove(++x & 0xFF, 60);
        benchmark::DoNotOptimize(heard);
    }
    state.counters["sinks"] = 4;
}
BENCHMARK(BM_FireToFourSinks);

}   // namespace

BENCHMARK_MAIN();
