// A byte vector whose growth leaves the new bytes as the allocator hands them over: for work
// buffers that are written in full before they are read, where zeroing hundreds of megabytes
// first would only double the cost of touching them.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
struct TUninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TUninitAllocator<U>;
    };
    TUninitAllocator() noexcept = default;
    template <class U>
    TUninitAllocator(const TUninitAllocator<U>&) noexcept
    {
    }

    // Default-initialises instead of value-initialising: no zero fill for bytes.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using TUninitBytes = std::vector<uint8_t, TUninitAllocator<uint8_t>>;
