#pragma once
// RC4 (ARCFOUR): the key schedule over 256 entries and one keystream byte per data byte.
// The credential blob and the cipher wire forms of the proxy/stub library speak it because
// the host system's servers do; it hides nothing from whoever holds the key, so nothing new
// should choose it.
//
// One object is one keystream: Process continues where the last call stopped. The state is
// wiped when the object goes (and by Wipe), so a key schedule never outlives its use.
// An object is not shared between threads.

#include <cstddef>
#include <span>

#include "platform/base/wintypes.h"

// Clears memory in a way the compiler may not drop as a dead store (explicit_bzero). For
// keys, passwords and buffers that held them.
void SecureZeroMemory(void* p, std::size_t size) noexcept;

class Rc4 {
public:
    static constexpr std::size_t kMinKeyLength = 1;
    static constexpr std::size_t kMaxKeyLength = 256;

    // Schedules the key. A key shorter than kMinKeyLength or longer than kMaxKeyLength throws
    // std::invalid_argument: every caller passes a fixed-length key, so another length is a
    // fault of the caller, not of outside input.
    explicit Rc4(std::span<const BYTE> key);
    ~Rc4();
    Rc4(const Rc4&) = delete;
    Rc4& operator=(const Rc4&) = delete;

    // The next keystream byte.
    BYTE NextByte() noexcept;
    // XORs data with the next data.size() keystream bytes, in place.
    void Process(std::span<BYTE> data) noexcept;
    // Writes in XOR keystream to out; the two have the same size and may be the same bytes.
    void Process(std::span<const BYTE> in, std::span<BYTE> out) noexcept;
    // Clears the state. The object then yields a fixed, useless keystream until it goes.
    void Wipe() noexcept;

private:
    BYTE m_s[256];
    BYTE m_i = 0;
    BYTE m_j = 0;
};
