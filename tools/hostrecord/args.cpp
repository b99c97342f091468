/*
 * Turns the command line into finished records in two passes over one index. The option pass fills
 * a base record and stops at the first argument it does not know; the action pass copies that base
 * for each action and adds message and position or wheel delta. Options therefore have to come
 * before the actions. Numbers go through ReadNumber, whose target type sets the accepted range.
 */
#include "tools/hostrecord/args.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace {

// Succeeds only if the whole text is one number that fits T: "12a", " 12", "+12" and an empty text
// all fail, and so does 70000 for a 16-bit target. Base 16 means that hexadecimal is allowed, not
// required: "0x1F4" gives 500, while "500" is read as decimal.
template <typename T>
bool ReadNumber(const std::string& text, T& out, int base = 10)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars does not accept a 0x prefix, so it is skipped here. A bare "0x" falls through to
    // decimal and fails at the x.
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        first += 2;
    else if (base == 16)
        base = 10;
    const auto [ptr, ec] = std::from_chars(first, last, out, base);
    return ec == std::errc() && ptr == last && first != last;
}

bool ReadRect(const std::string& text, SMailslotRecord& r)
{
    std::int32_t v[4] = {};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        const bool last = i == 3;
        // The first three numbers need a comma after them and the fourth must have none, so
        // "1,2,3" fails at the third and "1,2,3,4,5" at the fourth. For "10,20,650,500" start
        // takes the values 0, 3, 6 and 10.
        if (last != (comma == std::string::npos))
            return false;
        if (!ReadNumber(text.substr(start, last ? std::string::npos : comma - start), v[i]))
            return false;
        start = comma + 1;
    }
    // Written only once all four have been read, so a bad text leaves the record as it was.
    r.left = v[0];
    r.top = v[1];
    r.right = v[2];
    r.bottom = v[3];
    return true;
}

bool ReadPosition(const std::string& x, const std::string& y, std::uint32_t& lParam)
{
    // The 16-bit unsigned targets are the range check: -1 and 65536 both fail, and lParam then
    // stays unchanged.
    std::uint16_t px = 0;
    std::uint16_t py = 0;
    if (!ReadNumber(x, px) || !ReadNumber(y, py))
        return false;
    lParam = MakeRecordLParam(px, py);
    return true;
}

}   // namespace

// On failure the job may already hold a changed channel or the records of earlier actions, so a
// caller should use it only when the result is true.
bool ParseHostRecordArgs(const std::vector<std::string>& args, SHostRecordJob& job, std::string* error)
{
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    SMailslotRecord base;
    base.right = 640;
    base.bottom = 480;
    std::size_t i = 0;
    // Moves i on to the value, and the loop's own step then passes it. The next argument is taken
    // whatever it looks like, so "--mk --wide" sets the text "--wide".
    auto value = [&](const std::string& option, std::string& out) {
        if (i + 1 >= args.size())
            return false;
        out = args[++i];
        (void)option;
        return true;
    };
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        if (a == "--channel") {
            if (!value(a, job.channel) || job.channel.empty())
                return fail("--channel needs a name");
        } else if (a == "--rect") {
            if (!value(a, v) || !ReadRect(v, base))
                return fail("--rect needs L,T,R,B as four integers");
        } else if (a == "--mk") {
            if (!value(a, v))
                return fail("--mk needs a text");
            base.SetMoniker(v);
        } else if (a == "--name") {
            if (!value(a, v))
                return fail("--name needs a text");
            base.SetName(v);
        } else if (a == "--window") {
            if (!value(a, v) || !ReadNumber(v, base.window, 16))
                return fail("--window needs a window id (decimal or 0x hexadecimal)");
        } else if (a == "--wide") {
            job.wide = true;
        } else {
            // A mistyped option ends up here as well and is then reported as an unknown action.
            break;
        }
    }
    if (i >= args.size())
        return fail("no action: press X Y | release X Y | drag X1 Y1 X2 Y2 | wheel DELTA");
    while (i < args.size()) {
        const std::string& action = args[i];
        // Arguments after the action word. For "press 10 20" at i = 0 it is 2, just enough; with
        // fewer, the branch is not taken and the action is reported as incomplete.
        const std::size_t left = args.size() - i - 1;
        SMailslotRecord r = base;
        if ((action == "press" || action == "release") && left >= 2) {
            r.message = action == "press" ? kMsgButtonDown : kMsgButtonUp;
            if (!ReadPosition(args[i + 1], args[i + 2], r.lParam))
                return fail(action + ": position " + args[i + 1] + "," + args[i + 2] + " is outside 0..65535");
            job.records.push_back(r);
            i += 3;
        } else if (action == "drag" && left >= 4) {
            r.message = kMsgButtonDown;
            SMailslotRecord up = base;
            up.message = kMsgButtonUp;
            // Both ends are read before either record is added, so a bad end position does not
            // leave a press without its release.
            if (!ReadPosition(args[i + 1], args[i + 2], r.lParam) || !ReadPosition(args[i + 3], args[i + 4], up.lParam))
                return fail("drag: positions must lie in 0..65535");
            job.records.push_back(r);
            job.records.push_back(up);
            i += 5;
        } else if (action == "wheel" && left >= 1) {
            std::int16_t delta = 0;
            if (!ReadNumber(args[i + 1], delta))
                return fail("wheel: delta " + args[i + 1] + " is outside -32768..32767");
            r.message = kMsgWheel;
            // The delta goes into the upper 16 bits as two's complement: 120 gives 0x00780000 and
            // -120 gives 0xFF880000.
            r.wParam = static_cast<std::uint32_t>(static_cast<std::uint16_t>(delta)) << 16;
            job.records.push_back(r);
            i += 2;
        } else {
            return fail("unknown or incomplete action \"" + action + "\"");
        }
    }
    return true;
}
