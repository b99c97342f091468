/*
 * Plays a camera server on the loopback interface and makes the pictures it serves. A connection
 * is handled by Serve, which reads one request, records its target, works out the picture size and
 * then writes steps until a knob ends the stream, the client goes or the server stops. Pictures
 * come from FfmpegTestFrames, which runs ffmpeg once per size and count and keeps the result for
 * the whole process, or from the test itself. The request list, the scene and the test's pictures
 * are shared with the test's thread under m_lock, while the knobs are atomics.
 */
#include "client/video/tests/videosim.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <tuple>

#include "testsupport/tiedprocess.h"

namespace {

// The response header names it as it stands; the boundary lines in the body put two dashes before
// it.
constexpr const char* kSimBoundary = "vsimb";

// Tells three cases apart: a value, a bare name (empty text) and an absent name ("\x01"). For
// "jpeg&info=only", "info" gives "only", "jpeg" gives "" and "resample" gives "\x01". The first
// match wins and percent escapes are not decoded.
std::string QueryValue(const std::string& query, const std::string& name)
{
    std::size_t start = 0;
    while (start <= query.size()) {
        const auto end = query.find('&', start);
        const std::string piece = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A match at position 0 alone counts, and the "=" keeps "info" from matching a longer name
        // such as "information=1".
        if (piece.rfind(name + "=", 0) == 0)
            return piece.substr(name.size() + 1);
        if (piece == name)
            return "";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "\x01";   // absent
}

std::string RectsXml(const std::vector<VideoSimRect>& rects)
{
    std::string xml = "<?xml version=\"1.0\"?><properties><MotionDetector>";
    char buffer[128];
    for (const auto& r : rects) {
        // The fixed text takes 36 characters and four ints at most 11 each, 80 together, so 128
        // bytes hold the longest element.
        std::snprintf(buffer, sizeof buffer, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>", r.x, r.y, r.width,
                      r.height);
        xml += buffer;
    }
    xml += "</MotionDetector></properties>";
    return xml;
}

}   // namespace

// Patches its own copy of the picture, so the caller's string stays as it was.
std::string JpegDeclaringSize(std::string jpeg, int width, int height)
{
    // Markers after SOI: FF xx, a 2-byte length, then the segment; the frame header
    // (SOF0..SOF15 except DHT C4, JPG C8 and DAC CC) holds precision, height, width.
    std::size_t at = 2;
    // The bound keeps the highest index used here, at + 8, inside the data.
    while (at + 9 < jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length =
            (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Height comes before width, both big-endian after the precision byte at at + 4: 16384
            // is written as 0x40 0x00.
            jpeg[at + 5] = static_cast<char>(height >> 8);
            jpeg[at + 6] = static_cast<char>(height & 0xFF);
            jpeg[at + 7] = static_cast<char>(width >> 8);
            jpeg[at + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
        // followed by the next marker at 20.
        at += 2 + length;
    }
    return std::string();
}

// Linux reports ru_maxrss in KiB, so no scaling is needed. It is a high-water mark that doesn't
// fall when memory is freed, so take a reading before the step to be measured.
long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<std::string> SplitMpjpeg(const std::string& stream)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        // ffmpeg writes the lower-case spelling, which is tried first; the other is a fallback.
        // Both are 15 characters long, which the number's offset below relies on.
        auto header = stream.find("Content-length:", at);
        if (header == std::string::npos)
            header = stream.find("Content-Length:", at);
        if (header == std::string::npos)
            break;
        const long length = std::strtol(stream.c_str() + header + 15, nullptr, 10);
        const auto body = stream.find("\r\n\r\n", header);
        // A part cut off by the end of the stream is dropped, and the parts before it are kept.
        if (body == std::string::npos || length <= 0 || body + 4 + std::size_t(length) > stream.size())
            break;
        parts.push_back(stream.substr(body + 4, std::size_t(length)));
        // Jumping past the body keeps picture bytes from being searched for headers.
        at = body + 4 + std::size_t(length);
    }
    return parts;
}

// The returned reference stays good for later callers, since map entries don't move and a filled
// one is not changed again. A failed run leaves its entry empty, so the next call tries ffmpeg
// again. The lock is held during the run, so two callers can't make the same frames twice.
const std::vector<std::string>& FfmpegTestFrames(int width, int height, int count)
{
    static std::mutex lock;
    static std::map<std::tuple<int, int, int>, std::vector<std::string>> cache;
    std::lock_guard guard(lock);
    auto& frames = cache[{width, height, count}];
    if (!frames.empty())
        return frames;
    const ProgramRun run = RunTiedProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                           "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                               ":rate=25",
                                           "-frames:v", std::to_string(count), "-q:v", "5", "-f", "mpjpeg", "-"},
                                          60000, {ChildOutput::Read, ChildOutput::Discard});
    frames = SplitMpjpeg(run.out);
    return frames;
}

VideoSim::VideoSim(int width, int height) : m_width(width), m_height(height)
{
    // Made now, on the test's thread, so no client waits for ffmpeg.
    FfmpegTestFrames(width, height, m_frameCount);
    // Comes last because Serve uses the other members through this.
    m_server = std::make_unique<LoopbackServer>([this](LoopbackConnection& c) { Serve(c); });
}

// Stops the server while the lock, the scene and the pictures that Serve uses still exist.
VideoSim::~VideoSim()
{
    m_server->Stop();
}

// Host and port go into the braces after "host" and the camera becomes the last item. The texts
// are inserted unchanged, without escaping.
std::string VideoSim::MonikerFor(const std::string& host, int port, const std::string& camera)
{
    return "ComMoniker:ComMoniker:NetMoniker:,MHOLT:{B1A5C0DE-0000-4000-8000-000000000001}:machine{0a1b2c3d}:host{http://" +
           host + ":" + std::to_string(port) + "}~ItemMoniker:Cameras~ItemMoniker:" + camera;
}

std::string VideoSim::Moniker(const std::string& camera) const
{
    return MonikerFor("127.0.0.1", Port(), camera);
}

std::vector<std::string> VideoSim::Requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

// Serve copies the scene before its first step, so a new scene reaches connections that start
// their steps later, not those already streaming.
void VideoSim::SetScene(std::function<std::vector<VideoSimRect>(int)> scene)
{
    std::lock_guard guard(m_lock);
    m_scene = std::move(scene);
}

// A connection chooses between these pictures and ffmpeg's when it starts. One that began with the
// test's pictures sees a new list at its next step and ends if that list is empty.
void VideoSim::SetPictures(std::vector<std::string> pictures)
{
    std::lock_guard guard(m_lock);
    m_pictures = std::move(pictures);
}

// The knobs are tried in a fixed order and the first that applies decides: status, plainMpjpeg,
// silence, garbage, then normal steps.
void VideoSim::Serve(LoopbackConnection& c)
{
    const std::string request = c.ReadUntil("\r\n\r\n", 5000);
    const auto lineEnd = request.find("\r\n");
    if (lineEnd == std::string::npos)
        return;
    const std::string line = request.substr(0, lineEnd);
    // The target lies between the first and the last space, so a camera name with a space in it
    // stays whole.
    const auto s1 = line.find(' ');
    const auto s2 = line.rfind(' ');
    if (s1 == std::string::npos || s2 <= s1)
        return;
    const std::string target = line.substr(s1 + 1, s2 - s1 - 1);
    {
        std::lock_guard guard(m_lock);
        m_requests.push_back(target);
    }
    const auto q = target.find('?');
    const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
    const bool infoOnly = QueryValue(query, "info") == "only";
    int width = m_width;
    int height = m_height;
    const std::string resample = QueryValue(query, "resample");
    if (!ignoreResample && resample != "\x01") {
        int w = 0, h = 0;
        // Parsed into locals, so a half-readable value such as "640x" or one above 4096 leaves the
        // default size in force.
        if (std::sscanf(resample.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 4096 && h <= 4096) {
            width = w;
            height = h;
        }
    }

    if (status < 200 || status > 299) {
        char head[128];
        std::snprintf(head, sizeof head, "HTTP/1.1 %d Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                      status.load());
        c.WriteAll(head);
        return;
    }
    if (plainMpjpeg) {
        const auto& plain = FfmpegTestFrames(width, height, m_frameCount);
        if (plain.empty() || !c.WriteAll("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n"
                                         "Connection: close\r\n\r\n"))
            return;
        // stepIntervalMs and maxSteps have no effect on this form; the pictures repeat in a
        // circle.
        for (int step = 0; !c.Stopping() && (dropAfterSteps <= 0 || step < dropAfterSteps); ++step) {
            const std::string& jpeg = plain[std::size_t(step) % plain.size()];
            if (!c.WriteAll("--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: " + std::to_string(jpeg.size()) +
                            "\r\n\r\n" + jpeg + "\r\n"))
                return;
            ++m_steps;
        }
        return;
    }
    // The pictures are made before the answer starts, so making them (ffmpeg, seconds on a
    // loaded machine) never looks like a silent server to the reader.
    bool own = false;
    {
        std::lock_guard guard(m_lock);
        own = !m_pictures.empty();
    }
    // Null means that no picture part is sent. Such requests don't start ffmpeg.
    const std::vector<std::string>* frames = infoOnly || silence || garbage ? nullptr
                                             : own ? &m_pictures
                                                   : &FfmpegTestFrames(width, height, m_frameCount);
    if (frames && frames->empty())
        return;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace";
    if (!noBoundary)
        head += std::string("; boundary=") + kSimBoundary;
    head += "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    if (!c.WriteAll(head))
        return;
    if (silence) {
        // Waits in short turns so that a stop is noticed; the connection turning readable ends the
        // wait as well, which is also how a closed peer shows.
        while (!c.Stopping() && !c.WaitReadable(100)) {
        }
        return;
    }
    if (garbage) {
        for (int i = 0; i < 50 && !c.Stopping(); ++i)
            if (!c.WriteAll("garbage line without any boundary\r\n\x01\x02\x03\r\n"))
                return;
        return;
    }
    std::function<std::vector<VideoSimRect>(int)> scene;
    {
        std::lock_guard guard(m_lock);
        // A copy lets the scene function run without m_lock, so it may call back into this object,
        // for example Requests().
        scene = m_scene;
    }
    const std::string b = std::string("--") + kSimBoundary + "\r\n";
    for (int step = 0; !c.Stopping(); ++step) {
        // With a value of 3, steps 0, 1 and 2 are written and the connection then ends.
        if (dropAfterSteps > 0 && step >= dropAfterSteps)
            return;
        if (maxSteps > 0 && step >= maxSteps) {
            while (!c.Stopping() && !c.WaitReadable(100)) {
            }
            return;
        }
        const std::string xml = RectsXml(scene ? scene(step) : std::vector<VideoSimRect>{});
        const std::string length = badLength ? std::string("-5") : std::to_string(xml.size());
        std::string out = b;
        // The inner multipart uses the same boundary text as the outer one, so the two levels
        // can't be told apart by their lines.
        if (nested)
            out += std::string("Content-Type: multipart/mixed; boundary=") + kSimBoundary + "\r\n\r\n" + b;
        out += "Content-Type: text/xml\r\nContent-Length: " + length + "\r\n\r\n" + xml;
        // A nested step has a boundary line between text and picture. A plain one puts the
        // picture's headers straight after the XML, and an information-only one needs just a line
        // end, as the next step opens with its own boundary.
        if (nested)
            out += "\r\n" + b;
        else if (infoOnly)
            out += "\r\n";
        if (frames) {
            // The test's own pictures may change while the stream runs.
            std::unique_lock guard(m_lock, std::defer_lock);
            // ffmpeg's cached frames don't change and need no lock. The lock is released before
            // WriteAll, so a slow client can't hold up SetPictures.
            if (own)
                guard.lock();
            if (frames->empty())
                return;
            const std::string& jpeg = (*frames)[std::size_t(step) % frames->size()];
            out += "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n";
            out += jpeg;
            out += "\r\n" + b;
        }
        if (!c.WriteAll(out))
            return;
        ++m_steps;
        const int pause = stepIntervalMs;
        if (pause > 0 && c.WaitReadable(pause))
            return;   // the client went (or sent something it should not)
    }
}
