#include "tests/support/allocation_hooks.h"

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVOX_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVOX_HOOKS 0
#endif
#endif
#if !defined(MORVOX_HOOKS) && defined(__GLIBC__)
#define MORVOX_HOOKS 1
#endif
#if !defined(MORVOX_HOOKS)
#define MORVOX_HOOKS 0
#endif

namespace {
// Plain thread_local ints in the executable live in static TLS, so reading
// them inside malloc never allocates.
thread_local long tlsCalls = 0;
thread_local long tlsFailAfter = -1;
thread_local long tlsLive = 0;

void* counted(void* block)
{
    if (block)
        ++tlsLive;
    return block;
}

bool shouldFail()
{
    ++tlsCalls;
    if (tlsFailAfter < 0)
        return false;
    if (tlsFailAfter == 0) {
        tlsFailAfter = -1;
        return true;
    }
    --tlsFailAfter;
    return false;
}
}  // namespace

namespace morvox::test {
bool allocationHooksActive()
{
    return MORVOX_HOOKS != 0;
}
long threadAllocationCalls()
{
    return tlsCalls;
}
long threadLiveBlocks()
{
    return tlsLive;
}
void failThreadAllocationAfter(long successes)
{
    tlsFailAfter = successes;
}
}  // namespace morvox::test

#if MORVOX_HOOKS
// The replacements must be visible to the dynamic linker even though the
// project compiles with hidden visibility, so that a loaded module's calls
// bind to them rather than to the C library's.
#define MORVOX_HOOK __attribute__((visibility("default")))
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

MORVOX_HOOK void* malloc(std::size_t size)
{
    if (shouldFail())
        return nullptr;
    return counted(__libc_malloc(size));
}

MORVOX_HOOK void* calloc(std::size_t count, std::size_t size)
{
    if (shouldFail())
        return nullptr;
    return counted(__libc_calloc(count, size));
}

MORVOX_HOOK void* realloc(void* pointer, std::size_t size)
{
    if (shouldFail())
        return nullptr;
    // A moved block is one freed and one allocated; a failed one stays.
    void* moved = __libc_realloc(pointer, size);
    if (moved && !pointer)
        ++tlsLive;
    if (!moved && pointer && size == 0)
        --tlsLive;
    return moved;
}

MORVOX_HOOK void* memalign(std::size_t alignment, std::size_t size)
{
    if (shouldFail())
        return nullptr;
    return counted(__libc_memalign(alignment, size));
}

MORVOX_HOOK void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

MORVOX_HOOK int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    void* pointer = memalign(alignment, size);
    if (!pointer)
        return ENOMEM;
    *result = pointer;
    return 0;
}

MORVOX_HOOK void free(void* pointer)
{
    if (pointer) {
        ++tlsCalls;
        --tlsLive;
    }
    __libc_free(pointer);
}
}  // extern "C"
#endif
