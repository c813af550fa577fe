// A value built in place on first use, like std::optional, except that its
// storage is left as it is until then: g++ zero-fills an empty optional's
// whole storage, which for a table of kilobytes on the stack costs more
// than a short call's real work.
#pragma once

#include <new>
#include <utility>

namespace kelvro {

template <class T>
class Deferred {
public:
    Deferred() noexcept {}
    ~Deferred() { reset(); }
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;

    template <class... Args>
    T& emplace(Args&&... args) {
        reset();
        T* value = ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
        engaged_ = true;
        return *value;
    }
    void reset() noexcept {
        if (engaged_) {
            get()->~T();
            engaged_ = false;
        }
    }

    explicit operator bool() const noexcept { return engaged_; }
    T& operator*() noexcept { return *get(); }
    const T& operator*() const noexcept { return *get(); }
    T* operator->() noexcept { return get(); }
    const T* operator->() const noexcept { return get(); }

private:
    T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
    const T* get() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }

    alignas(T) unsigned char storage_[sizeof(T)];
    bool engaged_ = false;
};

}  // namespace kelvro
