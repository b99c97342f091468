/*
 * Makes MD5-crypt proofs of passwords and checks received ones: Make hashes a camera's passwords
 * once, and ProofMatches compares a proof with one stored hash through ConstantTimeEquals.
 */
#include "server/shared/accesshash.h"

#include <crypt.h>

#include <memory>

std::optional<std::string> AccessHash(std::string_view password)
{
    // crypt_data is tens of kilobytes: too large for a worker's stack.
    auto data = std::make_unique<crypt_data>();
    const std::string text(password);
    const char* result = crypt_r(text.c_str(), "$1$", data.get());
    // libxcrypt reports failure with a text that starts with '*' (or with null).
    if (result == nullptr || result[0] != '$')
        return std::nullopt;
    // The result points into data, so it is copied before data is freed.
    return std::string(result);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() > b.size() ? a.size() : b.size();
    // Starting at 1 makes unequal lengths fail even when the zero padding below matches, as with
    // "a" against "a\0"; OR never clears a bit.
    unsigned diff = a.size() == b.size() ? 0U : 1U;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0U;
        const unsigned cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0U;
        diff |= ca ^ cb;
    }
    return diff == 0;
}

AccessHashes AccessHashes::Make(std::string_view userPass, std::string_view adminPass)
{
    AccessHashes h;
    h.userPassSet = !userPass.empty();
    h.adminPassSet = !adminPass.empty();
    // Without a user password, user stays empty and ProofMatches refuses every proof against it.
    if (h.userPassSet)
        h.user = AccessHash(userPass);
    h.admin = AccessHash(adminPass);
    return h;
}

bool ProofMatches(const std::optional<std::string_view>& proof, const std::optional<std::string>& hash)
{
    return proof.has_value() && hash.has_value() && ConstantTimeEquals(*proof, *hash);
}
