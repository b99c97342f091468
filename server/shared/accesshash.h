#pragma once
// The password proof that qvn2 frames carry: MD5-crypt of the password with the prefix
// "$1$" and an empty salt ("$1$$" followed by 22 characters). The clients compute the same
// text, so the proof cannot be salted per server; it only keeps the clear password off the
// wire and is no protection against a captured frame being replayed.

#include <optional>
#include <string>
#include <string_view>

// The proof of `password`; none when the crypt library refuses it (such a hash never
// matches a frame).
[[nodiscard]] std::optional<std::string> AccessHash(std::string_view password);

// Compares two texts in a time that depends on their lengths only, not on where they
// differ, so a client cannot find a hash byte by byte from the reply times.
[[nodiscard]] bool ConstantTimeEquals(std::string_view a, std::string_view b);

// The hashes of one camera's passwords, made once when its driver is built so that the
// check of each frame costs no MD5-crypt.
struct AccessHashes {
    bool userPassSet = false;
    bool adminPassSet = false;
    std::optional<std::string> user;    // of userPass
    std::optional<std::string> admin;   // of adminPass (of the empty text when it is empty)

    static AccessHashes Make(std::string_view userPass, std::string_view adminPass);
};

// True when `proof` is present and equals `hash`.
[[nodiscard]] bool ProofMatches(const std::optional<std::string_view>& proof, const std::optional<std::string>& hash);
