#pragma once
// Bytes of a secret (a grant read from a child, the per-turn pipe's secret). Every buffer that
// ever held them is overwritten with zeros, over its whole capacity, before it is given back:
// when the value is dropped, and when it grows into a larger buffer.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace quillory::runtime {

// Writes zeros over `bytes` in a way the compiler may not leave out.
void wipe_bytes(std::span<char> bytes);

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::string_view bytes);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();

  void append(std::string_view bytes);
  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Zeros over the whole buffer (its length, then its whole capacity); the value is empty after.
  void wipe();
  // The whole buffer, capacity included, for checks that it was wiped.
  std::span<const char> storage() const { return {data_.get(), capacity_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quillory::runtime
