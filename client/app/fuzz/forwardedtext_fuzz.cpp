// Received forwarded texts and automation requests: any bytes are applied without fault,
// every argument list built from them gives a text within the limit, and every request gets
// a well-formed reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/app/automation.h"
#include "client/app/commandline.h"
#include "client/app/instancelink.h"

// Feeds one input to three consumers in turn: the forwarded text is applied to stub targets, its
// lines are reused as a command line, and the raw bytes are run as an automation request. The
// stubs count their calls and touch nothing outside the function. A broken rule ends in abort,
// which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first 0x1F byte parts the identifier from the text; without one the whole input is text.
    const std::size_t split = input.find('\x1f');
    const std::string identifier = split == std::string::npos ? std::string() : input.substr(0, split);
    const std::string text = split == std::string::npos ? input : input.substr(split + 1);

    int calls = 0;
    SForwardedTargets targets;
    bool tracking = false;
    targets.selectDevice = [&](const std::string& label) { calls += label.size() < 1u << 20; return false; };
    targets.runProgram = [&](const std::string& name) { calls += name.size() < 1u << 20; return true; };
    targets.stopProgram = [&] { ++calls; };
    targets.close = [&] { ++calls; };
    targets.trackingOn = [&] { return tracking; };
    targets.setTracking = [&](bool on) {
        if (on == tracking)
            std::abort();   // a switch is only made when the mark differs
        tracking = on;
    };
    ApplyForwardedText(text, identifier, targets);

    std::vector<std::string> args;
    std::size_t start = 0;
    // Runs one step past the last byte so that the final line is added too: "a\nb" gives "a" and
    // "b", and "a\n" gives "a" and an empty argument.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            args.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    const std::string forwarded = BuildForwardedText(args);
    if (forwarded.size() > kForwardedTextLimit)
        std::abort();
    (void)ReadStartupOptions(args);

    // selectDevice and runProgram answer the opposite of the stubs above.
    SAutomationTargets automation;
    automation.selectDevice = [&](const std::string& label) { calls += label.size() < 1u << 20; return true; };
    automation.runProgram = [&](const std::string& name) { calls += name.size() < 1u << 20; return false; };
    automation.stopProgram = [&] { ++calls; };
    automation.bindWindow = [&](void*) { ++calls; };
    automation.closeAfterExit = [&] { ++calls; };
    ComPtr<IDispatch> object = CreateTolvaneCliAutomation(automation);
    // Takes the whole input, separator included. The null test comes first, so Get is not called
    // on an empty pointer.
    if (!object || !DecodeAutomationReply(RunAutomationRequest(object.Get(), std::vector<std::uint8_t>(data, data + size))))
        std::abort();
    // calls starts at 0 and is only added to, so the result is 0.
    return calls < 0;
}
