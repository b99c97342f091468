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

// "ff 01 00": lower-case pairs separated by single spaces.
std::string ToHex(const std::vector<std::uint8_t>& bytes);
std::string ToHex(std::string_view bytes);
// Reads hex pairs; spaces between pairs are optional, either case is accepted.
// std::nullopt for an odd digit count or a character that is neither.
std::optional<std::vector<std::uint8_t>> TryFromHex(std::string_view text);
// As TryFromHex, for literals in tests: bad text fails the test and gives no bytes.
std::vector<std::uint8_t> FromHex(std::string_view text);
