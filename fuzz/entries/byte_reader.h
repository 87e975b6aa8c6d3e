// Reads a fuzzer's bytes as small numbers; past the end every read is 0,
// so that any input, even an empty one, describes one case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fxfuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
  // 0 .. n - 1.
  int Below(int n) { return n <= 1 ? 0 : Byte() % n; }
  bool Bit() { return Byte() & 1; }
  // Mostly ordinary values (k / 16 for a 16-bit k); now and then the bits of
  // any double, NaN and infinities included.
  double Number() {
    if (Byte() < 240) return S16() / 16.0;
    uint64_t bits = static_cast<uint64_t>(U32()) | static_cast<uint64_t>(U32()) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  const uint8_t* rest() const { return data_ + pos_; }
  size_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fxfuzz
