#include "settings/save_crypt.h"

#include <sodium.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>

#include "settings/seal_key.h"

namespace savecrypt {
namespace {

constexpr size_t kNonce = 24, kTagSize = 16, kHeader = 45;
constexpr uint8_t kVersion = 1;

struct Key {
  unsigned char bytes[32];
  ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// The key exists only for the duration of one seal or open and is wiped afterwards.
void derive_key(Key& key) {
  static const unsigned char kSeeds[32] = {ORVL_SEAL_SEEDS_BYTES};
  static const unsigned char kTag[16] = {ORVL_SEAL_TAG_BYTES};
  unsigned char work[48];
  std::memcpy(work, kSeeds, 32);
  std::memcpy(work + 32, kTag, 16);
  crypto_generichash(key.bytes, sizeof key.bytes, work, sizeof work, nullptr, 0);
  sodium_memzero(work, sizeof work);
}

void make_nonce(unsigned char* nonce) {
  std::random_device device("default");
  for (int i = 0; i < 6; ++i) {
    const uint32_t v = device();
    for (int b = 0; b < 4; ++b) nonce[i * 4 + b] = static_cast<unsigned char>(v >> (8 * b));
  }
  const int64_t ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int b = 0; b < 8; ++b) nonce[b] ^= static_cast<unsigned char>(static_cast<uint64_t>(ticks) >> (8 * b));
}

void ensure_sodium() {
  static const int kReady = sodium_init();
  if (kReady < 0) throw std::runtime_error("libsodium could not start");
}

}  // namespace

std::string seal(const std::string& plain) {
  ensure_sodium();
  Key key;
  derive_key(key);
  std::string out;
  out.reserve(kHeader + plain.size());
  out.append(kMagic, 4);
  out.push_back(static_cast<char>(kVersion));
  unsigned char nonce[kNonce];
  make_nonce(nonce);
  out.append(reinterpret_cast<const char*>(nonce), kNonce);
  out.append(kTagSize, '\0');
  out.append(plain.size(), '\0');
  unsigned char* base = reinterpret_cast<unsigned char*>(out.data());
  unsigned long long tag_len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
      base + kHeader, base + 29, &tag_len, reinterpret_cast<const unsigned char*>(plain.data()),
      plain.size(), nullptr, 0, nullptr, nonce, key.bytes);
  return out;
}

Opened open(const std::string& sealed, std::string* plain) {
  if (plain) plain->clear();
  if (sealed.empty()) return empty;
  if (sealed.size() < kHeader) return damaged;
  if (std::memcmp(sealed.data(), kMagic, 4) != 0 || static_cast<uint8_t>(sealed[4]) != kVersion)
    return damaged;
  ensure_sodium();
  Key key;
  derive_key(key);
  const unsigned char* base = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string text(sealed.size() - kHeader, '\0');
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
      reinterpret_cast<unsigned char*>(text.data()), nullptr, base + kHeader, text.size(), base + 29,
      nullptr, 0, base + 5, key.bytes);
  if (rc != 0) {
    sodium_memzero(text.data(), text.size());
    return damaged;
  }
  if (plain) *plain = text;
  sodium_memzero(text.data(), text.size());
  return opened;
}

bool looks_sealed(const std::string& data) {
  return data.size() >= kHeader && std::memcmp(data.data(), kMagic, 4) == 0;
}

}  // namespace savecrypt
