// Allocation hooks for tests that play host: the test executable replaces
// the C allocator entry points, so every allocation made anywhere in the
// process — inside a loaded plug-in too, whose own C++ runtime ends in
// malloc — passes through here. Counting is per thread, so a test measures
// only what its own calls into the plug-in allocate.
//
// Under AddressSanitizer or ThreadSanitizer the sanitizer owns the
// allocator; the hooks are then inactive and `allocationHooksActive()` is
// false, so tests that depend on them skip.
#pragma once

namespace morvox::test {

bool allocationHooksActive();

/// Allocator calls (malloc, calloc, realloc, aligned forms, free of a
/// non-null pointer) made by the calling thread since it started.
long threadAllocationCalls();

/// Blocks the calling thread holds: successful allocations minus frees.
long threadLiveBlocks();

/// Makes one allocation on the calling thread fail: the one after
/// `successes` more have succeeded. A negative value turns failing off.
void failThreadAllocationAfter(long successes);

/// Counts the calling thread's allocator calls over its lifetime.
class AllocationCounter {
public:
    AllocationCounter() : start_(threadAllocationCalls()), live_(threadLiveBlocks()) { }
    long calls() const { return threadAllocationCalls() - start_; }
    /// Blocks allocated and not freed since construction.
    long liveBlocks() const { return threadLiveBlocks() - live_; }

private:
    long start_;
    long live_;
};

}  // namespace morvox::test
