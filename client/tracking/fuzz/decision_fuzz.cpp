// Arbitrary samples through the tracking decision: calibrations, masks and settings from
// the first bytes, then a script of samples (sizes, rectangles), frame samples with
// detection lists, clock steps and dome positions. No frame may carry a value that is not
// finite, and every call must end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/tracking/trackengine.h"
#include "platform/base/clock.h"

namespace {

// Hands out the fuzz input as typed values. Reading past the end is allowed and gives zero bytes,
// so callers need not check the length before each Get.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    template <class T>
    T Get()
    {
        T v{};
        // Limiting m_pos to m_size keeps the unsigned subtraction from wrapping. With 3 bytes
        // left, a 4-byte read copies 3 and leaves the last one zero.
        const std::size_t n = std::min(sizeof(T), m_size - std::min(m_pos, m_size));
        if (n)
            std::memcpy(&v, m_data + m_pos, n);
        // Advances by the full size even after a short read, so Empty() is true from then on.
        m_pos += sizeof(T);
        return v;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Stands in for all six engine services. Only SendText checks anything; the other callbacks just
// have to accept the calls.
struct Sink : ITrackingDevices, ITrackingSender, ISettleIndicator, ITrackingMonitor, ITrackingPoster, ISelfDirection {
    // An empty name has no device, so the dome without a device name takes the engine's path for
    // an unknown device.
    int FindDevice(std::string_view name) override { return name.empty() ? -1 : 1; }
    void SendText(std::string_view text, int) override
    {
        const std::string s(text);
        // A float that is not finite prints as nan or inf. The trap ends the process, which the
        // fuzzer records as a failing input.
        if (s.find("nan") != std::string::npos || s.find("inf") != std::string::npos)
            __builtin_trap();
    }
    void StartSettleIndicator(int) override {}
    void OnTrackingState(int, int, int, bool) override {}
    void PostTrackingMessage(UINT) override {}
    void FollowDetections(int, int, int, const VideoRect*, int) override {}
    void FollowFrameDetections(int, IHostFrameSample*) override {}
};

// A frame sample with freely chosen size and detection lists. The count starts at 0 and the last
// Release deletes the object, so it must be created with new and held by a reference.
class FuzzFrame final : public IHostFrameSample {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IIDOf<IHostFrameSample>()) {
            *ppv = static_cast<IHostFrameSample*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHOD(GetFormat)(HostVideoFormat* format) override
    {
        format->bitmap = HostBitmapHeader{width, height, 24};
        return S_OK;
    }
    STDMETHOD(GetDetections)(ULONG kind, ULONG* count, const BYTE** entries) override
    {
        // A kind that was not filled gets an empty list here and is answered with count 0 and a
        // null pointer. Otherwise the pointer leads into the frame's own vector and is valid only
        // while the frame lives and the list is unchanged.
        auto& list = lists[kind];
        const ULONG entry = kind == kDetectionKindObjects ? kDetectionObjectEntryBytes : kDetectionRectBytes;
        *count = ULONG(list.size() / entry);
        *entries = list.empty() ? nullptr : list.data();
        return S_OK;
    }
    ULONG refs = 0;
    LONG width = 0;
    LONG height = 0;
    std::map<ULONG, std::vector<BYTE>> lists;
};

}   // namespace

// The input alone determines settings and steps, and time moves only through the manual clock, so
// a failing input can be replayed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    ManualClock clock;
    Sink sink;
    CTrackingEngine engine(STrackingServices{&sink, &sink, &sink, &sink, &sink, &sink}, &clock);
    SEngineTweaks tweaks;
    tweaks.flags = in.Get<std::uint8_t>();
    tweaks.bigJump = in.Get<float>();
    engine.SetTweaks(tweaks);

    std::vector<SControlledCamera> cams(1);
    SControlledCamera& dome = cams[0];
    dome.device = in.Get<std::uint8_t>() & 1 ? "Dome" : "";
    dome.devicePass = "pw";
    dome.zoomType = in.Get<std::uint8_t>() % 3;
    dome.zoomRate = in.Get<std::int8_t>();
    dome.useOrder = in.Get<std::uint8_t>() & 1;
    dome.minInterval = in.Get<std::int16_t>();
    dome.detectionSkipTime = in.Get<std::int16_t>();
    for (int k = 0; k < 2; ++k) {
        SControllingCamera m;
        m.autoControl = 1;
        for (auto& p : m.ptzByWide.panTilt) {
            // An odd mode takes raw floats, which may be infinite or not a number; an even one
            // gives plain finite values, such as 10 and 2.5 for mode 10. Braces evaluate the two
            // reads from left to right.
            const std::uint8_t mode = in.Get<std::uint8_t>();
            p = mode & 1 ? SFPoint{in.Get<float>(), in.Get<float>()} : SFPoint{float(mode), float(mode) / 4};
        }
        const int runs = in.Get<std::uint8_t>() % 4;
        // The first camera gets its runs in detectionMask, the second in lowPriorityMask. The
        // remainder keeps the sign, so values lie between -129999 and 129999.
        for (int r = 0; r < runs; ++r)
            (k ? m.lowPriorityMask : m.detectionMask).push_back(SMaskRun{in.Get<std::int32_t>() % 130000, in.Get<std::int32_t>() % 130000});
        dome.controlling.push_back(m);
    }
    engine.Start(cams);
    engine.AddSubscription(1, 0, 0);
    engine.AddSubscription(2, 0, 1);
    engine.AddSubscription(3, 0, -1);

    // Both limits ensure an end: at most 256 steps, and none once the input is used up.
    for (int step = 0; step < 256 && !in.Empty(); ++step) {
        switch (in.Get<std::uint8_t>() % 5) {
        case 0: {
            // Gives 1 to 4; handle 4 was never subscribed, so samples for an unknown subscription
            // occur too.
            const SinkHandle id = 1 + in.Get<std::uint8_t>() % 4;
            const int width = in.Get<std::int16_t>();
            const int height = in.Get<std::int16_t>();
            // At most 79, which fits the array. Sizes and rectangles are signed and unordered, so
            // negative, empty and inverted ones are included.
            const int count = in.Get<std::uint8_t>() % 80;
            VideoRect rects[80];
            for (int i = 0; i < count; ++i)
                rects[i] = VideoRect{in.Get<std::int16_t>(), in.Get<std::int16_t>(), in.Get<std::int16_t>(),
                                     in.Get<std::int16_t>()};
            engine.EnqueueRects(id, width, height, rects, count);
            break;
        }
        case 1:
            clock.Advance(in.Get<std::uint16_t>());
            break;
        case 2:
            engine.OnProcessRects();
            break;
        case 3:
            engine.OnDomePosition(0, in.Get<float>(), in.Get<float>(), in.Get<float>());
            break;
        case 4: {
            ComPtr<FuzzFrame> frame(new FuzzFrame);
            frame->width = in.Get<std::int16_t>();
            // All 32 bits are used, so extreme negative heights such as INT32_MIN can occur.
            frame->height = in.Get<std::int32_t>();
            for (ULONG kind : {kDetectionKindObjects, kDetectionKindMotion, kDetectionKindBlobs}) {
                const int count = in.Get<std::uint8_t>() % 70;
                const ULONG entry = kind == kDetectionKindObjects ? kDetectionObjectEntryBytes : kDetectionRectBytes;
                auto& list = frame->lists[kind];
                // resize fills with zeros, and only the first four 32-bit values of each entry are
                // written below; anything after them stays zero.
                list.resize(std::size_t(count) * entry);
                for (int i = 0; i < count; ++i)
                    for (int v = 0; v < 4; ++v) {
                        const std::int32_t value = in.Get<std::int16_t>();
                        std::memcpy(list.data() + std::size_t(i) * entry + std::size_t(v) * 4, &value, 4);
                    }
            }
            engine.OnSelfGuideSample(1 + in.Get<std::uint8_t>() % 4, frame.Get());
            // Frame samples are processed in the same step, whereas rectangles from case 0 wait
            // for a case 2 step.
            engine.OnProcessSelfGuideSamples();
            break;
        }
        }
    }
    // Rectangles still queued when the script ends go through the decision as well.
    engine.OnProcessRects();
    return 0;
}
