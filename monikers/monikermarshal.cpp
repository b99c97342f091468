/*
 * Writes and reads a display name as a four-byte little-endian byte count followed by that many
 * bytes of UTF-16LE text. Bytes are packed and unpacked one at a time, so the format doesn't
 * depend on the machine's byte order. ReadDisplayName builds on ReadExactly, which gathers short
 * reads.
 */
#include "monikers/monikermarshal.h"

#include <new>

#include "platform/com/comobject.h"

namespace monikermarshal_detail {

HRESULT ReadExactly(IStream* stream, void* data, ULONG size)
{
    auto* out = static_cast<BYTE*>(data);
    ULONG done = 0;
    while (done < size) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(out + done, size - done, &got);
        if (FAILED(hr))
            return hr;
        // FAILED doesn't catch S_FALSE, so callers also compare with S_OK.
        if (got == 0)
            return S_FALSE;
        done += got;
    }
    return S_OK;
}

HRESULT WriteDisplayName(IStream* stream, const std::u16string& text)
{
    return com_detail::Guard([&]() -> HRESULT {
        // 32767 characters give n = 65536, which still fits; 32768 would give 65538.
        if (text.size() >= kMaxMarshalledMonikerBytes / 2)
            return kBadMarshalledMoniker;   // the receiver would refuse it
        const ULONG n = static_cast<ULONG>(2 * (text.size() + 1));
        // The zero fill supplies the terminator. "AB" gives n = 6 and ten bytes: 06 00 00 00 41 00
        // 42 00 00 00.
        std::vector<BYTE> bytes(4 + n, 0);
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<BYTE>(n >> (8 * i));
        for (std::size_t i = 0; i < text.size(); ++i) {
            bytes[4 + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
            bytes[5 + 2 * i] = static_cast<BYTE>(text[i] >> 8);
        }
        ULONG written = 0;
        const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        if (FAILED(hr))
            return hr;
        return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
    });
}

HRESULT ReadDisplayName(IStream* stream, std::u16string& text)
{
    return com_detail::Guard([&]() -> HRESULT {
        BYTE head[4] = {};
        HRESULT hr = ReadExactly(stream, head, sizeof head);
        if (FAILED(hr))
            return hr;
        if (hr != S_OK)
            return kBadMarshalledMoniker;
        const ULONG n = ULONG(head[0]) | ULONG(head[1]) << 8 | ULONG(head[2]) << 16 | ULONG(head[3]) << 24;
        // Checked before the allocation, so a bad count can't size the buffer.
        if (n % 2 != 0 || n < 2 || n > kMaxMarshalledMonikerBytes)
            return kBadMarshalledMoniker;
        std::vector<BYTE> bytes(n);
        hr = ReadExactly(stream, bytes.data(), n);
        if (FAILED(hr))
            return hr;
        if (hr != S_OK || bytes[n - 2] != 0 || bytes[n - 1] != 0)
            return kBadMarshalledMoniker;
        // n = 2 is a terminator alone and gives an empty string.
        std::u16string result(n / 2 - 1, u'\0');
        for (std::size_t i = 0; i < result.size(); ++i)
            result[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        text = std::move(result);
        return S_OK;
    });
}

}   // namespace monikermarshal_detail
