/*
 * Holds one password in m_value, set by Configure or drawn from the random source when Value first
 * finds none. Both work under m_lock, so threads asking together get the same password. Configure
 * belongs before the first Value call, because cameras that already took a generated password keep
 * it.
 */
#include "server/config/placeholderpassword.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/base/ini.h"

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr unsigned kLetterCount = 52;
// The largest multiple of 52 below 256: bytes from it up are drawn again, so every letter
// is equally likely.
constexpr unsigned kUnbiasedLimit = 208;

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}   // namespace

bool PlaceholderPassword::SystemRandom(unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // resumes at done until the buffer is full.
        const ssize_t n = ::getrandom(buffer + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

PlaceholderPassword::PlaceholderPassword(RandomSource random) : m_random(std::move(random)) {}

bool PlaceholderPassword::Configure(std::string_view value)
{
    if (value.size() != kLength)
        return false;
    for (char c : value) {
        if (!IsAsciiLetter(c))
            return false;
    }
    std::lock_guard lock(m_lock);
    m_value = std::string(value);
    return true;
}

bool PlaceholderPassword::ConfigureFromIni(const std::string& iniPath)
{
    const IniFile ini(iniPath);
    const std::optional<std::string> value = ini.Get("security", "PlaceholderPassword");
    return value && Configure(*value);
}

std::optional<std::string> PlaceholderPassword::Value()
{
    std::lock_guard lock(m_lock);
    if (m_value)
        return m_value;
    if (!m_random)
        return std::nullopt;
    std::string value;
    unsigned char bytes[64];
    // 64 bytes give 15 letters with near certainty; a source that keeps failing to is broken.
    for (int draw = 0; value.size() < kLength; ++draw) {
        // Gives up after 16 draws, so a source that yields only rejected bytes cannot hold the
        // lock forever.
        if (draw == 16)
            return std::nullopt;
        if (!m_random(bytes, sizeof bytes))
            return std::nullopt;
        for (unsigned char b : bytes) {
            // Byte 207 gives index 51, the letter z, while 208 is skipped.
            if (b < kUnbiasedLimit && value.size() < kLength)
                value += kLetters[b % kLetterCount];
        }
    }
    // Stored only when complete, so a failed attempt leaves m_value unset and the next call tries
    // again.
    m_value = std::move(value);
    return m_value;
}

PlaceholderPassword& PlaceholderPassword::Process()
{
    static PlaceholderPassword instance;
    return instance;
}
