// Zeroed memory that costs nothing until it is touched: an anonymous mapping,
// whose pages the kernel hands out zero-filled on first use. The machine's
// 1 MiB of memory and its port table are mostly never touched by a visit, so
// neither is filled at start-up nor counts in the resident size.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace pc {

template <typename T> class ZeroPages {
  public:
    explicit ZeroPages(size_t count) : count_(count) {
        void* p =
            mmap(nullptr, bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort(); // as a failed operator new ends the program
        data_ = static_cast<T*>(p);
    }
    ~ZeroPages() { munmap(data_, bytes()); }
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;

    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

  private:
    size_t bytes() const { return count_ * sizeof(T); }
    T* data_ = nullptr;
    size_t count_;
};

} // namespace pc
