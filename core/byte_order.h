// byte_order: little- and big-endian integer writers for the file headers the program lays out
// (WAV, RF64, AIFF). Appending to a string or storing at a position; the value is cut to the
// field's width. Pure, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace byte_order {

inline void put_le_at(uint8_t* p, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}
inline void put_be_at(uint8_t* p, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>((v >> (8 * (width - 1 - i))) & 0xFF);
}

inline void put_le16_at(uint8_t* p, uint64_t v) { put_le_at(p, v, 2); }
inline void put_le32_at(uint8_t* p, uint64_t v) { put_le_at(p, v, 4); }
inline void put_le64_at(uint8_t* p, uint64_t v) { put_le_at(p, v, 8); }
inline void put_be16_at(uint8_t* p, uint64_t v) { put_be_at(p, v, 2); }
inline void put_be32_at(uint8_t* p, uint64_t v) { put_be_at(p, v, 4); }

inline void put_le(std::string* s, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void put_le16(std::string* s, uint64_t v) { put_le(s, v, 2); }
inline void put_le32(std::string* s, uint64_t v) { put_le(s, v, 4); }
inline void put_le64(std::string* s, uint64_t v) { put_le(s, v, 8); }

}  // namespace byte_order
