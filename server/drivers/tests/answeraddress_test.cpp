// Answers belong to whoever was asked: every driver whose answers carry the dome's RS-485
// address reads only its own. The same answers from another address (a late answer of a
// neighbour that reached this dome's exchange) report nothing and change nothing; from
// the dome's own address they complete the position report.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "server/devices/driverfactory.h"
#include "server/drivers/cbc/cbcframes.h"
#include "server/drivers/cbc/cbcptdevice.h"
#include "server/drivers/lilin/lilin2device.h"
#include "server/drivers/lilin/lilinframes.h"
#include "server/drivers/samsung/samsungframes.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/tests/kit/servertestbed.h"

namespace answeraddress {

using Answer = std::pair<int, std::vector<std::uint8_t>>;   // reply kind, bytes

template <class Frame>
std::vector<std::uint8_t> Bytes(const Frame& f)
{
    return {f.begin(), f.end()};
}

}   // namespace answeraddress

TEST(AnswerAddress, OnlyTheAskedDomesAnswersAreRead)
{
    using answeraddress::Answer;
    using answeraddress::Bytes;
    constexpr int kOwn = 3;
    const struct {
        const char* name;
        int camType;
        std::function<std::vector<Answer>(int address)> answers;   // a full set that reports
    } cases[] = {
        {"Samsung", kCamSamsungVeyra,
         [](int a) { return std::vector<Answer>{{kSamsungReplyKind, Bytes(BuildSamsungFrame(a, 0x50, 0x20, 0x0F, 0xA0, 0x01))}}; }},
        {"Samsung T", kCamSamsungT,
         [](int a) {
             return std::vector<Answer>{{kSamsungReplyKind, Bytes(BuildSamsungTFrame(a, 0xE0, 0x01, 0x57, 0x7F, 0x3A, 0x00))},
                                        {kSamsungReplyKind, Bytes(BuildSamsungTFrame(a, 0xE0, 0x02, 0x00, 0x40, 0x00, 0x00))}};
         }},
        {"LiLin2", kCamLiLinMLP2,
         [](int a) {
             return std::vector<Answer>{{kLiLin2PanReply, Bytes(BuildLiLin2Frame(a, 0x00, 0x3B, 0x1F, 0x3F))},
                                        {kLiLin2TiltReply, Bytes(BuildLiLin2Frame(a, 0x00, 0x3B, 0x14, 0xE0))},
                                        {kLiLin2ZoomReply, Bytes(BuildLiLin2Frame(a, 0x00, 0x3B, 0x04, 0x91))}};
         }},
        {"CBC pan/tilt", kCamCBCPt,
         [](int a) {
             // The pan is read until two readings agree.
             return std::vector<Answer>{{kCbcReplyPan, Bytes(MakeCbcFrame(a, 0x09, 0x21, 0x03))},
                                        {kCbcReplyTilt, Bytes(MakeCbcFrame(a, 0x0A, 0x01, 0xC2))},
                                        {kCbcReplyZoom, Bytes(MakeCbcFrame(a, 0x20, 0x05, 0x00))},
                                        {kCbcReplyPan, Bytes(MakeCbcFrame(a, 0x09, 0x21, 0x03))}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriverHarness h;
        CCamConfig record = DriverHarness::Record(c.camType);
        record.addr485 = kOwn;
        auto device = AllRegisteredDrivers().Find(c.camType).maker(record, &h.connection, h.Services());
        device->RequestPosition({"T", "127.0.0.1", 4000});
        for (const int other : {kOwn - 1, kOwn + 1, kOwn + 256 + 1})
            for (const Answer& a : c.answers(other))
                DeliverReply(*device, a.first, a.second);
        EXPECT_TRUE(h.reports.Reports().empty()) << "a neighbour's answer was read as this dome's";
        EXPECT_EQ(device->GetErrorCount(), 0);
        for (const Answer& a : c.answers(kOwn + 256))   // the address's low byte is what the wire carries
            DeliverReply(*device, a.first, a.second);
        ASSERT_EQ(h.reports.Reports().size(), 1u);
        EXPECT_EQ(h.reports.Reports()[0].request.tag, "T");
    }
}
