/*
 * Implements the RC4 keystream: the constructor mixes the key into a 256-entry permutation,
 * NextByte steps it, and both Process forms XOR data with the bytes it yields. Decrypting is the
 * same operation on a fresh object with the same key, fed the bytes in the same order.
 */
#include "platform/base/rc4.h"

#include <string.h>

#include <cassert>
#include <stdexcept>

void SecureZeroMemory(void* p, std::size_t size) noexcept
{
    if (p && size)
        explicit_bzero(p, size);
}

Rc4::Rc4(std::span<const BYTE> key)
{
    if (key.size() < kMinKeyLength || key.size() > kMaxKeyLength)
        throw std::invalid_argument("RC4 key length outside 1..256 bytes");
    for (int n = 0; n < 256; ++n)
        m_s[n] = BYTE(n);
    BYTE j = 0;
    for (std::size_t n = 0; n < 256; ++n) {
        // The cast wraps modulo 256, so j is always a valid index.
        j = BYTE(j + m_s[n] + key[n % key.size()]);
        const BYTE t = m_s[n];
        m_s[n] = m_s[j];
        m_s[j] = t;
    }
}

Rc4::~Rc4()
{
    Wipe();
}

BYTE Rc4::NextByte() noexcept
{
    m_i = BYTE(m_i + 1);
    m_j = BYTE(m_j + m_s[m_i]);
    const BYTE t = m_s[m_i];
    m_s[m_i] = m_s[m_j];
    m_s[m_j] = t;
    return m_s[BYTE(m_s[m_i] + m_s[m_j])];
}

void Rc4::Process(std::span<BYTE> data) noexcept
{
    for (BYTE& b : data)
        b = BYTE(b ^ NextByte());
}

void Rc4::Process(std::span<const BYTE> in, std::span<BYTE> out) noexcept
{
    assert(in.size() == out.size());
    // With assert compiled out, spans of unequal size stop at the shorter one.
    const std::size_t n = in.size() < out.size() ? in.size() : out.size();
    for (std::size_t k = 0; k < n; ++k)
        out[k] = BYTE(in[k] ^ NextByte());
}

void Rc4::Wipe() noexcept
{
    SecureZeroMemory(m_s, sizeof m_s);
    m_i = 0;
    m_j = 0;
}
