#include "runtime/secret_bytes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillory::runtime {

void wipe_bytes(std::span<char> bytes) {
  volatile char* out = bytes.data();
  for (std::size_t index = 0; index < bytes.size(); ++index) out[index] = 0;
}

SecretBytes::SecretBytes(std::string_view bytes) { append(bytes); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (capacity_ - size_ < bytes.size()) {
    const std::size_t wanted = std::max({size_ + bytes.size(), capacity_ * 2, std::size_t{64}});
    auto grown = std::make_unique<char[]>(wanted);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    // The old buffer goes back to the allocator only after it was wiped.
    if (data_) wipe_bytes({data_.get(), capacity_});
    data_ = std::move(grown);
    capacity_ = wanted;
  }
  std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void SecretBytes::wipe() {
  if (!data_) return;
  wipe_bytes({data_.get(), size_});
  wipe_bytes({data_.get(), capacity_});
  size_ = 0;
}

}  // namespace quillory::runtime
