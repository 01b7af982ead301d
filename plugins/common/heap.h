// Allocation for the objects a front end hands to a host. Plug-in code is
// built without exceptions, and the C++ runtime's nothrow operator new
// still goes through the throwing one (and its exception machinery, whose
// emergency pool would then be linked into the module and outlive an
// unload). These go to the C allocator directly: a failed allocation
// answers null.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace morvox {

/// Base of a class whose instances a front end creates with
/// `new (std::nothrow)` and destroys with `delete`.
struct CHeap {
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
    static void operator delete(void* block) noexcept { std::free(block); }
};

namespace heap {

/// `count` default-constructed objects of T from the C allocator, or null.
template <class T>
T* newArray(std::size_t count) noexcept
{
    T* objects = static_cast<T*>(std::malloc(count * sizeof(T)));
    if (objects)
        std::uninitialized_default_construct_n(objects, count);
    return objects;
}

/// Destroys and releases what newArray gave (null does nothing).
template <class T>
void deleteArray(T* objects, std::size_t count) noexcept
{
    if (!objects)
        return;
    std::destroy_n(objects, count);
    std::free(objects);
}

}  // namespace heap

}  // namespace morvox
