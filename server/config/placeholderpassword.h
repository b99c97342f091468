#pragma once
// The placeholder password: what a camera gets as its connection password when its
// "userPass" attribute is missing or does not unscramble, so that such a camera is locked
// rather than open. It is a setting of the server program. Unless one is configured, each
// start makes its own from the system's cryptographic random source, so nobody can know
// it; without random bytes there is no placeholder and the caller must refuse the camera
// (fails closed). The value is never traced, stored or shown.
//
// Thread-safe.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class PlaceholderPassword {
public:
    static constexpr std::size_t kLength = 15;   // ASCII letters

    // Fills the buffer with cryptographically random bytes; false when it cannot.
    using RandomSource = std::function<bool(unsigned char* buffer, std::size_t size)>;
    static bool SystemRandom(unsigned char* buffer, std::size_t size);

    explicit PlaceholderPassword(RandomSource random = SystemRandom);

    // Takes a configured value: exactly 15 ASCII letters. False (and nothing changes) for
    // anything else.
    bool Configure(std::string_view value);
    // Reads the key "PlaceholderPassword" of the section "security" from the server's ini
    // file. False when the key is missing or its value is refused (the generated value then
    // stays in force).
    bool ConfigureFromIni(const std::string& iniPath);

    // The configured value, else the value generated for this object on first use. None when
    // no random bytes could be had.
    std::optional<std::string> Value();

    // The server process's setting.
    static PlaceholderPassword& Process();

private:
    std::mutex m_lock;
    RandomSource m_random;
    std::optional<std::string> m_value;
};
