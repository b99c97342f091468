#pragma once
// Waiting for a peer, and hex text for byte frames.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Polls `predicate` until it holds or timeoutMs of real time has passed; true when it
// held. For waits on another thread or process only: time inside the code under test
// comes from a ManualClock.
template <typename Predicate>
bool WaitFor(Predicate&& predicate, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Milliseconds of real time until `deadline`, 0 once it has passed: the budget left to a
// bounded wait on a child or a peer.
inline int MsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// "ff 01 00": lower-case pairs separated by single spaces.
std::string ToHex(const std::vector<std::uint8_t>& bytes);
std::string ToHex(std::string_view bytes);
// Reads hex pairs; spaces between pairs are optional, either case is accepted.
// std::nullopt for an odd digit count or a character that is neither.
std::optional<std::vector<std::uint8_t>> TryFromHex(std::string_view text);
// As TryFromHex, for literals in tests: bad text fails the test and gives no bytes.
std::vector<std::uint8_t> FromHex(std::string_view text);
