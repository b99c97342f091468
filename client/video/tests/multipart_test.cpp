/*
 * Feeds byte strings held in memory to the multipart reader and compares what comes back. The
 * first two tests take the lower layers alone: header lines into name and value, then the boundary
 * out of a content type. The step tests put a CPartStream over a MemoryByteSource and call
 * ReadStep, which yields a result code, a detail text, the information part and the picture. One
 * stream object serves consecutive steps, because a ReadStep call goes on where the previous one
 * stopped. Most cases sit in tables, so a new input usually needs just a new row.
 */
#include <gtest/gtest.h>

#include "client/video/multipart.h"

namespace {

// A null pointer becomes the text "<null>", so a part that is missing gives a readable mismatch
// instead of a crash and can't be mistaken for an empty one.
std::string Str(const std::shared_ptr<std::vector<BYTE>>& bytes)
{
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<null>");
}

// Uses EXPECT_TRUE and not ASSERT_TRUE, because the fatal form returns without a value and so
// compiles only in functions returning void.
CPartHeaders HeadersOf(const std::string& block)
{
    MemoryByteSource source(block);
    CPartStream stream(source);
    CPartHeaders headers;
    EXPECT_TRUE(ReadHeaderBlock(stream, headers));
    return headers;
}

// Builds a step whose picture headers follow the XML directly, with no line end or boundary
// between them, so a reader can find them only by counting Content-Length bytes. A given
// infoLength changes the declared length alone; the XML stays as it is. The step begins and ends
// with a boundary line, so two joined steps have two such lines in a row.
std::string PlainStep(const std::string& xml, const std::string& jpeg, const std::string& infoLength = "")
{
    return "--b\r\nContent-Type: text/xml\r\nContent-Length: " + (infoLength.empty() ? std::to_string(xml.size()) : infoLength) +
           "\r\n\r\n" + xml + "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" +
           jpeg + "\r\n--b\r\n";
}

}   // namespace

TEST(PartHeaders, LinesThatSplitIntoTwoPiecesCount)
{
    const struct {
        std::string line;
        std::string name;
        std::string value;   // "<none>": not read
    } cases[] = {
        {"Content-Type: Text/XML", "content-type", "text/xml"},
        {"  Content-Length :  12  ", "content-length", "12"},
        {"X-Time: 12:30:00", "x-time", "<none>"},        // a colon in the value: three pieces
        {"Name:", "name", "<none>"},                     // nothing after the colon
        {"Name::", "name", ""},                          // an empty piece between two colons counts
        {"NoColonAtAll", "nocolonatall", "<none>"},
        {"Content-\rType:\r jpeg\r", "content-type", "jpeg"},   // CR dropped anywhere
    };
    for (const auto& c : cases) {
        const CPartHeaders h = HeadersOf(c.line + "\r\n\r\n");
        // Get() returns empty text both for a missing name and for an empty value, so the lines
        // that must not be read are checked through Count().
        if (c.value == "<none>") {
            EXPECT_EQ(h.Count(), 0u) << c.line;
        }
        else
            EXPECT_EQ(h.Get(c.name), c.value) << c.line;
    }
    // A later header of the same name replaces the earlier one; a zero byte ends a line.
    const CPartHeaders dup = HeadersOf("A: 1\r\nA: 2\r\nB: x");
    // This block has no blank line at its end, yet HeadersOf expects success: the end of the data
    // closes a header block too.
    EXPECT_EQ(dup.Get("a"), "2");
    EXPECT_EQ(dup.Get("b"), "");   // data ending inside a line gives no line
    std::string withNul = "A: 1";
    // Appended as a character, since a zero inside the literal would end the string when it is
    // built from a C string.
    withNul += '\0';
    // Bare line feeds, without a CR, end the line and the block as well.
    withNul += "B: 2\n\n";
    const CPartHeaders nul = HeadersOf(withNul);
    EXPECT_EQ(nul.Get("a"), "1");
    EXPECT_EQ(nul.Get("b"), "2");
    EXPECT_EQ(nul.Get("missing"), "");
}

TEST(PartHeaders, BoundaryFromTheContentType)
{
    const struct {
        std::string type, boundary;
    } cases[] = {
        {"multipart/x-mixed-replace; boundary=abc", "abc"},
        {"multipart/x-mixed-replace;boundary= abc ;x=1", "abc"},
        {"multipart/x-mixed-replace; boundary=\"q\"", "\"q\""},   // quotes stay part of it
        {"multipart/x-mixed-replace; Boundary=abc", ""},          // the name is exact
        {"multipart/x-mixed-replace; boundary=a=b; boundary=c", "c"},
        {"multipart/x-mixed-replace", ""},
        {"", ""},
    };
    // Spaces around the value are dropped. A type without a usable parameter gives empty text,
    // which ReadStep refuses with SkipBoundaryFailed (first row of MalformedStepsAreRefused).
    for (const auto& c : cases)
        EXPECT_EQ(BoundaryFromContentType(c.type), c.boundary) << c.type;
}

TEST(MultipartStep, PlainNestedAndInformationOnlySteps)
{
    SStepOptions options;
    options.boundary = "b";
    // The picture holds a complete boundary line among its bytes. It comes back whole only if the
    // reader takes it by its Content-Length and does not search for the next boundary.
    const std::string jpeg = std::string("\xFF\xD8 binary\r\n--b\r\n inside \xFF\xD9", 24);
    const std::string data = PlainStep("<a/>", jpeg) + PlainStep("<bb/>", "J") +
                             // nested: the info and the picture are parts of an inner multipart
                             "--b\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/xml\r\n"
                             "Content-Length: 3\r\n\r\n<c>\r\n--b\r\nContent-Type: image/jpeg\r\nContent-Length: 2\r\n\r\n"
                             "JJ\r\n--b\r\n--b--\r\n";
    // The results must not depend on the chunk argument, so header lines, boundaries and bodies
    // that are split between reads have to be joined again.
    for (std::size_t chunk : {0u, 1u, 7u}) {
        MemoryByteSource source(data, chunk);
        CPartStream stream(source);
        SStep s1 = ReadStep(stream, options);
        ASSERT_EQ(s1.result, StepResult::Ok) << chunk;
        // The information comes back with a zero byte added, so the 4 declared bytes of "<a/>"
        // become 5. The picture gets no such byte.
        EXPECT_EQ(Str(s1.info), std::string("<a/>") + '\0');
        EXPECT_EQ(Str(s1.picture), jpeg);
        SStep s2 = ReadStep(stream, options);
        ASSERT_EQ(s2.result, StepResult::Ok);
        EXPECT_EQ(Str(s2.picture), "J");
        SStep s3 = ReadStep(stream, options);
        ASSERT_EQ(s3.result, StepResult::Ok);
        EXPECT_EQ(Str(s3.info), std::string("<c>") + '\0');
        EXPECT_EQ(Str(s3.picture), "JJ");
        EXPECT_EQ(ReadStep(stream, options).result, StepResult::SkipBoundaryFailed);   // the closing boundary
    }
    // With infoOnly a step is complete after its text part. Without it the reader would go on to
    // look for a picture and use up the start of the second step.
    options.infoOnly = true;
    const std::string infoOnly = "--b\r\nContent-Type: text/xml\r\nContent-Length: 2\r\n\r\n<x\r\n"
                                 "--b\r\nContent-Type: text/xml\r\nContent-Length: 2\r\n\r\n<y\r\n";
    MemoryByteSource source(infoOnly);
    CPartStream stream(source);
    SStep a = ReadStep(stream, options);
    SStep b = ReadStep(stream, options);
    ASSERT_EQ(b.result, StepResult::Ok);
    EXPECT_EQ(Str(a.info), std::string("<x") + '\0');
    EXPECT_EQ(Str(b.info), std::string("<y") + '\0');
    EXPECT_EQ(b.picture, nullptr);
}

TEST(MultipartStep, MalformedStepsAreRefused)
{
    // The detail repeats the offending header value where there is one: the type for a wrong part,
    // the length text for a length out of range. A length of "abc" counts as zero, like "0", and
    // gives no detail. 1048577 is one more than 1024 x 1024.
    const struct {
        std::string data;
        std::string boundary;
        StepResult result;
        std::string detail;
    } cases[] = {
        {PlainStep("<a/>", "J"), "", StepResult::SkipBoundaryFailed, ""},           // no boundary parameter
        {"--b--\r\n" + PlainStep("<a/>", "J"), "b", StepResult::SkipBoundaryFailed, ""},
        {"--b\r\nContent-Type: image/jpeg\r\nContent-Length: 1\r\n\r\nJ", "b", StepResult::BadContentType, "image/jpeg"},
        {PlainStep("<a/>", "J", "0"), "b", StepResult::ZeroContentLength, ""},
        {PlainStep("<a/>", "J", "abc"), "b", StepResult::ZeroContentLength, ""},
        {PlainStep("<a/>", "J", "-5"), "b", StepResult::BadContentLength, "-5"},        // would under-size the buffer
        {PlainStep("<a/>", "J", "1048577"), "b", StepResult::BadContentLength, "1048577"},
        {PlainStep("<a/>", "J", "99999999999999999999"), "b", StepResult::BadContentLength, "99999999999999999999"},
        {"--b\r\nContent-Type: text/xml\r\nContent-Length: 10\r\n\r\n<a/>", "b", StepResult::ReadFailed, ""},
        {"--b\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n\r\n<a/>Content-Type: image/png\r\nContent-Length: 1\r\n\r\nJ",
         "b", StepResult::BadPicture, "image/png"},
        {"--b\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n\r\n<a/>Content-Type: image/jpeg\r\nContent-Length: -1\r\n\r\n",
         "b", StepResult::BadPicture, "image/jpeg"},
        {"--b\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n\r\n<a/>Content-Type: image/jpeg\r\nContent-Length: 9\r\n\r\nJ",
         "b", StepResult::ReadFailed, ""},
        {"--b\r\nContent-Type: multipart/mixed\r\n\r\n--b\r\nContent-Type: text/xml\r\nContent-Length: 2\r\n\r\n<x", "b",
         StepResult::NestedSkipFailed, ""},
        {"--b\r\n" + std::string(9000, 'x') + "\r\n", "b", StepResult::BadContentType, ""},   // an endless line
    };
    for (const auto& c : cases) {
        SStepOptions options;
        options.boundary = c.boundary;
        MemoryByteSource source(c.data);
        CPartStream stream(source);
        const SStep s = ReadStep(stream, options);
        // Just the start of the data goes into the message, since one row holds a line of 9000
        // characters.
        EXPECT_EQ(s.result, c.result) << c.data.substr(0, 120);
        EXPECT_EQ(s.detail, c.detail) << c.data.substr(0, 120);
        if (s.result != StepResult::Ok) {
            // A failed step hands out neither part, even when the information was read in full
            // before the picture was refused, as in the image/png row.
            EXPECT_EQ(s.info, nullptr);
            EXPECT_EQ(s.picture, nullptr);
        }
    }
}

TEST(MultipartStep, SjltFramesOnlyWithTheFrameFormat)
{
    // The mark sits at offset 16 and the sizes are little-endian: 0xD0 + 2 * 256 = 720 at offset
    // 44 and 0x40 + 2 * 256 = 576 at offset 48.
    std::string frame(60, '\0');
    frame.replace(16, 4, "SJLT");
    frame[44] = '\xD0';
    frame[45] = '\x02';   // 720
    frame[48] = '\x40';
    frame[49] = '\x02';   // 576
    const std::string data = "--b\r\nContent-Type: text/xml\r\nContent-Length: 1\r\n\r\nxContent-Type: image/sjlt\r\n"
                             "Content-Length: 60\r\n\r\n" + frame + "\r\n--b\r\n";
    for (bool frameFormat : {false, true}) {
        SStepOptions options;
        options.boundary = "b";
        options.frameFormat = frameFormat;
        MemoryByteSource source(data);
        CPartStream stream(source);
        const SStep s = ReadStep(stream, options);
        EXPECT_EQ(s.result, frameFormat ? StepResult::Ok : StepResult::BadPicture);
    }
    std::vector<BYTE> bytes(frame.begin(), frame.end());
    int w = 0, h = 0;
    ASSERT_TRUE(ReadSjltSize(bytes, w, h));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
    // 51 bytes still contain both height bytes set above, yet the frame is refused; a four-byte
    // value at offset 48 would end at 52.
    bytes.resize(51);
    EXPECT_FALSE(ReadSjltSize(bytes, w, h));
    // Growing back keeps the bytes at 44 and 48, so the damaged mark is the sole reason for the
    // second refusal.
    bytes.resize(60);
    bytes[16] = 'X';
    EXPECT_FALSE(ReadSjltSize(bytes, w, h));
}
