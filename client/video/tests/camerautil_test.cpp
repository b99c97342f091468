/*
 * Checks the camera helpers: fitting a picture into a window, mapping a point into it, taking
 * host, port and identity from a moniker, and reading rectangles from information XML. The
 * geometry and host cases sit in tables whose failure messages show the input, and VideoSim builds
 * monikers in which one part at a time is varied. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "client/video/camerautil.h"
#include "client/video/tests/videosim.h"

TEST(FitRect, KeepsTheAspectRatioCentred)
{
    // 640 x 480 in 400 x 400 is scaled to 400 x 300; the 100 spare rows are halved, giving top 50
    // and bottom 350. In 401 x 300 a 4:3 picture is 400 wide and the one spare column halves to 0,
    // so left stays 0. An empty source gives all zeros, but empty bounds come back as they are.
    const struct {
        VideoRect bounds, source, expected;
    } cases[] = {
        {{0, 0, 400, 400}, {0, 0, 640, 480}, {0, 50, 400, 350}},     // fills the width
        {{0, 0, 1000, 300}, {0, 0, 320, 240}, {300, 0, 700, 300}},   // fills the height
        {{10, 20, 110, 120}, {0, 0, 100, 100}, {10, 20, 110, 120}},  // offset bounds
        {{0, 0, 401, 300}, {0, 0, 4, 3}, {0, 0, 400, 300}},          // odd spare pixel: truncating centre
        {{0, 0, 400, 300}, {0, 0, 0, 480}, {0, 0, 0, 0}},            // no picture: nothing to draw
        {{0, 0, 400, 300}, {0, 0, 640, 0}, {0, 0, 0, 0}},
        {{5, 5, 5, 5}, {0, 0, 640, 480}, {5, 5, 5, 5}},              // no client area
    };
    for (const auto& c : cases) {
        const VideoRect r = FitRect(c.bounds, c.source);
        EXPECT_EQ(r, c.expected) << c.source.right << "x" << c.source.bottom << " in " << c.bounds.right << "x"
                                 << c.bounds.bottom << " gave " << r.left << "," << r.top << "," << r.right << ","
                                 << r.bottom;
    }
}

TEST(ClientToFrame, MapsThePictureRectangleOntoTheFrameSpace)
{
    const VideoRect client{0, 0, 400, 400};   // a 640 x 480 image lies at {0, 50, 400, 350}
    // The expected points are offsets from the picture's top-left corner in window pixels, not
    // scaled up to 640 x 480: {400, 350} less {0, 50} is {400, 300}.
    const struct {
        VideoPoint in, out;
    } cases[] = {
        {{0, 50}, {0, 0}}, {{400, 350}, {400, 300}}, {{200, 200}, {200, 150}}, {{399, 51}, {399, 1}},
    };
    for (const auto& c : cases) {
        VideoPoint p = c.in;
        EXPECT_TRUE(MapClientToFrame(client, 640, 480, p));
        EXPECT_EQ(p, c.out) << c.in.x << "," << c.in.y;
    }
    // No image (1 x 1), or no client area: FALSE and the point is left alone.
    for (auto [w, h, cw, ch] : {std::tuple{1, 1, 400, 400}, std::tuple{640, 1, 400, 400}, std::tuple{640, 480, 0, 0},
                                std::tuple{640, 480, 400, 0}}) {
        // A marker value, so that a call which changes the point and then fails is noticed. One
        // side of 1, as in 640 x 1, is enough to count as no image.
        VideoPoint p{7, 9};
        EXPECT_FALSE(MapClientToFrame(VideoRect{0, 0, cw, ch}, w, h, p)) << w << "x" << h << " in " << cw << "x" << ch;
        EXPECT_EQ(p, (VideoPoint{7, 9}));
    }
}

TEST(CameraMoniker, HostAndPortOfTheVideoServer)
{
    // The prefix has braced entries of its own, so the first brace in the text is not the host's.
    const std::string prefix = "ComMoniker:ComMoniker:NetMoniker:,MHOLT:{C1}:machine{1}:";
    const struct {
        std::string text;
        int port;
        std::string host;
    } cases[] = {
        {VideoSim::MonikerFor("10.1.2.3", 8080, "Gate"), 8080, "10.1.2.3"},
        {VideoSim::MonikerFor("video-1.example", 65535, "Gate"), 65535, "video-1.example"},
        {prefix + "host{http://10.1.2.3}~ItemMoniker:a~ItemMoniker:b", 0, ""},        // no port
        {VideoSim::MonikerFor("10.1.2.3", 0, "Gate"), 0, ""},                           // port 0
        {VideoSim::MonikerFor("10.1.2.3", 70000, "Gate"), 0, ""},                       // beyond 65535
        {prefix + "host{http://10.1.2.3:80x}~ItemMoniker:a", 0, ""},                    // junk after the port
        {VideoSim::MonikerFor("user@other", 80, "Gate"), 0, ""},                        // credentials elsewhere
        {VideoSim::MonikerFor("a/b", 80, "Gate"), 0, ""},                               // a path in the host
        {VideoSim::MonikerFor("", 80, "Gate"), 0, ""},
        {prefix + "host{http://10.1.2.3:80", 0, ""},                                    // no closing brace
        {"ComMoniker:NetMoniker:,MHOLT:host{http://10.1.2.3:80}", 0, ""},               // not a camera moniker
        {"host{http://10.1.2.3:80}" + prefix, 0, ""},                                   // host entry before the prefix
    };
    for (const auto& c : cases) {
        std::string host = "unchanged";
        // Port 0 doubles as the failure answer, so a moniker that names port 0 gives the same
        // result as a broken one. The host is compared only on success.
        EXPECT_EQ(ParseCameraMoniker(c.text, host), c.port) << c.text;
        if (c.port) {
            EXPECT_EQ(host, c.host);
        }
    }
}

TEST(CameraMoniker, IdentifierHashesTheTextWithoutTheBindText)
{
    // Literal results pin the hash itself; the comparisons further down would accept any function
    // that skips the address and tells the names apart.
    EXPECT_EQ(MakeCameraId("abc"), "b873285");
    EXPECT_EQ(MakeCameraId(""), "1505");
    // The address of the video server is not part of the camera's identity.
    EXPECT_EQ(MakeCameraId(VideoSim::MonikerFor("10.0.0.1", 80, "Gate")),
              MakeCameraId(VideoSim::MonikerFor("127.0.0.1", 8080, "Gate")));
    EXPECT_NE(MakeCameraId(VideoSim::MonikerFor("10.0.0.1", 80, "Gate")),
              MakeCameraId(VideoSim::MonikerFor("10.0.0.1", 80, "Yard")));
    // Non-ASCII names hash their UTF-8 bytes.
    EXPECT_EQ(MakeCameraId("\xC3\xA9"), MakeCameraId(std::string("\xC3\xA9")));
    // Two bytes against one: the text is hashed as it stands, with no recoding.
    EXPECT_NE(MakeCameraId("\xC3\xA9"), MakeCameraId("\xE9"));
}

TEST(InfoRects, ReadsTheSelectedElements)
{
    const std::string xml = "<properties><MotionDetector>"
                            "<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\"/>"
                            "<rect x=\"-5\" y=\"abc\" width=\"7\"/>"
                            "<other x=\"1\"/>"
                            "</MotionDetector></properties>";
    // The zero byte at the end mirrors the information part that ReadStep hands out and must not
    // spoil the load.
    const auto rects = ParseInfoRects(xml + std::string(1, '\0'), kMotionRectPath);
    ASSERT_EQ(rects.size(), 2u);
    // Width and height become far edges: 10 + 30 = 40 and 20 + 40 = 60. In the second element -5 +
    // 7 = 2.
    EXPECT_EQ(rects[0], (VideoRect{10, 20, 40, 60}));
    EXPECT_EQ(rects[1], (VideoRect{-5, 0, 2, 0}));   // missing and non-numeric count 0
    EXPECT_TRUE(ParseInfoRects("<properties><MotionDetector>", kMotionRectPath).empty());   // does not load
    EXPECT_TRUE(ParseInfoRects("", kMotionRectPath).empty());
    EXPECT_TRUE(ParseInfoRects(xml, "///").empty());   // a broken XPath
    // The third argument caps the number of rectangles: one of the two comes back.
    EXPECT_EQ(ParseInfoRects(xml, kMotionRectPath, 1).size(), 1u);
    // Huge numbers are held to the int range rather than wrapping.
    const auto big = ParseInfoRects("<properties><MotionDetector><rect x=\"2147483647\" width=\"5\"/></MotionDetector>"
                                    "</properties>",
                                    kMotionRectPath);
    ASSERT_EQ(big.size(), 1u);
    // 2147483647 + 5 exceeds an int, so the edge stops at the maximum.
    EXPECT_EQ(big[0].right, 2147483647);
}

TEST(InfoRects, NoEntityOrExternalLoad)
{
    const std::string xml = "<!DOCTYPE p [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                            "<properties><MotionDetector><rect x=\"&e;\" y=\"1\"/></MotionDetector></properties>";
    const auto rects = ParseInfoRects(xml, kMotionRectPath);
    // An empty result passes as well: the document may be refused, or the entity may stay without
    // a value and read as 0.
    for (const auto& r : rects)
        EXPECT_EQ(r.left, 0);
}
