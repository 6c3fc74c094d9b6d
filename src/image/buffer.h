// Buffer<T>: an array sized by the input whose allocation may fail. The
// tool is built without exceptions, so a std::vector that cannot get its
// memory ends the process (std::terminate, status 134) where one page should
// be refused and the run go on; every Buffer operation that allocates says
// whether it could instead, and leaves the buffer as it was when not.
// For plain values only (trivially copyable): they are moved with memcpy.
#ifndef FINEFAX_IMAGE_BUFFER_H
#define FINEFAX_IMAGE_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
class Buffer {
  static_assert(std::is_trivially_copyable<T>::value, "Buffer holds plain values only");

 public:
  Buffer() = default;
  Buffer(Buffer&& other) noexcept { swap(other); }
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      Buffer gone;
      gone.swap(other);
      swap(gone);
    }
    return *this;
  }
  Buffer(const Buffer&) = delete;  // copies go through copyFrom, which can fail
  Buffer& operator=(const Buffer&) = delete;

  // `n` elements, each `fill`. False, the buffer unchanged, when memory is
  // short or `n` elements cannot be addressed.
  bool assign(uint64_t n, const T& fill) {
    if (!reserveExactly(n)) return false;
    // Copies of both: a byte stored could be `fill` or the pointer itself
    // as far as the compiler knows, and the loop would be run a byte at a
    // time, not as a memset.
    const T value = fill;
    T* const items = items_.get();
    for (uint64_t i = 0; i < n; ++i) items[i] = value;
    size_ = n;
    return true;
  }

  // The same elements as `other`. False, this buffer unchanged, when memory
  // is short.
  bool copyFrom(const Buffer& other) {
    if (this == &other) return true;
    if (!reserveExactly(other.size_)) return false;
    if (other.size_ > 0) std::memcpy(items_.get(), other.items_.get(), static_cast<size_t>(other.size_) * sizeof(T));
    size_ = other.size_;
    return true;
  }

  // Appends `value`, growing by half again when full. False, the buffer
  // unchanged, when memory is short.
  bool push(const T& value) {
    if (size_ == capacity_ && !grow(capacity_ + capacity_ / 2 + 16)) return false;
    items_[size_++] = value;
    return true;
  }

  void pop() { --size_; }
  // Removes element `i`, the later ones moving down a place.
  void erase(uint64_t i) {
    std::memmove(items_.get() + i, items_.get() + i + 1, static_cast<size_t>(size_ - i - 1) * sizeof(T));
    --size_;
  }
  void clear() { size_ = 0; }

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return items_.get(); }
  const T* data() const { return items_.get(); }
  T& operator[](uint64_t i) { return items_[i]; }
  const T& operator[](uint64_t i) const { return items_[i]; }
  T& back() { return items_[size_ - 1]; }
  T* begin() { return items_.get(); }
  T* end() { return items_.get() + size_; }
  const T* begin() const { return items_.get(); }
  const T* end() const { return items_.get() + size_; }

  void swap(Buffer& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  static bool addressable(uint64_t n) { return n <= SIZE_MAX / sizeof(T); }

  // Room for exactly `n`, the contents dropped; kept when there is room.
  bool reserveExactly(uint64_t n) {
    if (n <= capacity_) return true;
    if (!addressable(n)) return false;
    std::unique_ptr<T[]> fresh(new (std::nothrow) T[static_cast<size_t>(n)]);
    if (!fresh) return false;
    items_ = std::move(fresh);
    capacity_ = n;
    size_ = 0;
    return true;
  }

  // Room for `n`, the contents kept.
  bool grow(uint64_t n) {
    if (!addressable(n)) return false;
    std::unique_ptr<T[]> fresh(new (std::nothrow) T[static_cast<size_t>(n)]);
    if (!fresh) return false;
    if (size_ > 0) std::memcpy(fresh.get(), items_.get(), static_cast<size_t>(size_) * sizeof(T));
    items_ = std::move(fresh);
    capacity_ = n;
    return true;
  }

  std::unique_ptr<T[]> items_;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
};

template <typename T>
void swap(Buffer<T>& a, Buffer<T>& b) noexcept {
  a.swap(b);
}

#endif  // FINEFAX_IMAGE_BUFFER_H
