// savecrypt: the sealed container of the settings file: "ORVQ", version 1, a 24-byte nonce, the
// 16-byte Poly1305 tag, then the XChaCha20 ciphertext (45 bytes plus the plaintext). Detects any
// change or damage; the key is built in, so this is integrity, not secrecy. No state; any thread.
#pragma once

#include <string>

namespace savecrypt {

inline constexpr char kMagic[4] = {'O', 'R', 'V', 'Q'};

// Seals plain into a new container with a fresh nonce. Throws only when memory or the random
// source fails.
std::string seal(const std::string& plain);
// What opening a container found; the numbers are part of the contract, hence a plain int enum.
enum Opened : int {
  opened = 0,   // *plain holds the text
  empty = 1,    // the input is empty
  damaged = 2,  // too short, wrong magic or version, or the tag does not match
};
// Opens a container. *plain is emptied first when given; a null plain only checks the container.
Opened open(const std::string& sealed, std::string* plain);
// At least 45 bytes beginning with the magic (version and tag not examined).
bool looks_sealed(const std::string& data);

}  // namespace savecrypt
