// A 64-byte aligned, owning array of lane values: the storage of striped
// profiles and of the kernels' work columns.  Every segment of a column is
// an aligned 16-byte vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kelvro {

inline constexpr std::size_t kLaneAlignment = 64;

// count * size with an overflow check; failure is an allocation failure
// (MemoryError in Python), never a short allocation.
inline std::size_t checked_product(std::size_t count, std::size_t size) {
    std::size_t out;
    if (__builtin_mul_overflow(count, size, &out)) throw std::bad_alloc();
    return out;
}

template <class T>
class AlignedVector {
public:
    AlignedVector() = default;
    explicit AlignedVector(std::size_t n) { assign(n, T(0)); }
    AlignedVector(const AlignedVector& o) {
        if (o.size_ != 0) {
            data_ = allocate(o.size_);
            std::memcpy(data_, o.data_, o.size_ * sizeof(T));
            size_ = capacity_ = o.size_;
        }
    }
    AlignedVector(AlignedVector&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)),
          size_(std::exchange(o.size_, 0)),
          capacity_(std::exchange(o.capacity_, 0)) {}
    AlignedVector& operator=(const AlignedVector& o) {
        if (this != &o) {
            AlignedVector tmp(o);
            swap(tmp);
        }
        return *this;
    }
    AlignedVector& operator=(AlignedVector&& o) noexcept {
        if (this != &o) {
            reset();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
            capacity_ = std::exchange(o.capacity_, 0);
        }
        return *this;
    }
    ~AlignedVector() { reset(); }

    void swap(AlignedVector& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
    }
    void reset() noexcept {
        if (data_) release(data_);
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }
    // n values, every one `value`; reuses the buffer when it is large enough
    // (a reused scratch state allocates nothing).
    void assign(std::size_t n, T value) {
        set_size(n);
        fill(value);
    }
    // n values left as they are (callers write every one).
    void set_size(std::size_t n) {
        if (n > capacity_) {
            reset();
            data_ = allocate(n);
            capacity_ = n;
        }
        size_ = n;
    }
    // Size n; kept values stay, added ones are zero.
    void resize(std::size_t n) {
        if (n <= capacity_) {
            if (n > size_) std::memset(data_ + size_, 0, (n - size_) * sizeof(T));
            size_ = n;
            return;
        }
        AlignedVector tmp;
        tmp.data_ = allocate(n);
        tmp.size_ = tmp.capacity_ = n;
        if (size_) std::memcpy(tmp.data_, data_, size_ * sizeof(T));
        std::memset(tmp.data_ + size_, 0, (n - size_) * sizeof(T));
        swap(tmp);
    }
    // Through locals: a store of a char type may alias the members, which
    // would otherwise be reloaded on every iteration.
    void fill(T value) {
        T* d = data_;
        const std::size_t n = size_;
        if constexpr (sizeof(T) == 1) {
            if (n) std::memset(d, static_cast<unsigned char>(value), n);
        } else {
            for (std::size_t i = 0; i < n; ++i) d[i] = value;
        }
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    // A plain malloc block aligned by hand (cheaper than an aligned
    // allocation for the many small buffers of a prepared pair); the block's
    // own address is kept just below the aligned data.
    static T* allocate(std::size_t n) {
        std::size_t bytes = checked_product(n, sizeof(T));
        if (bytes > SIZE_MAX - kLaneAlignment - sizeof(void*)) throw std::bad_alloc();
        void* raw = std::malloc(bytes + kLaneAlignment + sizeof(void*));
        if (!raw) throw std::bad_alloc();
        std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
        std::uintptr_t aligned = (start + kLaneAlignment - 1) & ~(std::uintptr_t(kLaneAlignment) - 1);
        reinterpret_cast<void**>(aligned)[-1] = raw;
        return reinterpret_cast<T*>(aligned);
    }
    static void release(T* p) noexcept { std::free(reinterpret_cast<void**>(p)[-1]); }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace kelvro
