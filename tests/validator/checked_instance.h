// A host that watches the plug-in's real-time discipline: every call into an
// instance other than opening and closing it (the block calls, the
// dispatcher, setParameter and getParameter) is wrapped in an allocator
// count, and a call that allocates or frees anything fails the test. The
// totals feed the figures in the CI log.
//
// The counts come from the allocator hooks of tests/support, which are
// inactive under AddressSanitizer and ThreadSanitizer (the sanitizer owns
// the allocator there); those builds check everything else.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "plugins/vst2/interface/aeffect.h"
#include "tests/support/allocation_hooks.h"
#include "tests/support/figures.h"

namespace morvox::test {

enum class BlockCall { Replacing, Adding };

class CheckedInstance {
public:
    explicit CheckedInstance(AEffect* effect) : effect_(effect) { }
    ~CheckedInstance() { close(); }
    CheckedInstance(const CheckedInstance&) = delete;
    CheckedInstance& operator=(const CheckedInstance&) = delete;

    AEffect* effect() const { return effect_; }

    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                           float opt = 0.0f) const
    {
        if (opcode == effClose || opcode == effOpen)
            return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
        AllocationCounter counter;
        const std::intptr_t answer = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
        tally(counter, "dispatcher opcode", opcode);
        return answer;
    }

    void block(BlockCall call, float** inputs, float** outputs, std::int32_t frames) const
    {
        AllocationCounter counter;
        if (call == BlockCall::Replacing)
            effect_->processReplacing(effect_, inputs, outputs, frames);
        else
            effect_->process(effect_, inputs, outputs, frames);
        tally(counter, "block call of frames", frames);
    }

    void setParameter(std::int32_t index, float value) const
    {
        AllocationCounter counter;
        effect_->setParameter(effect_, index, value);
        tally(counter, "setParameter index", index);
    }

    float getParameter(std::int32_t index) const
    {
        AllocationCounter counter;
        const float value = effect_->getParameter(effect_, index);
        tally(counter, "getParameter index", index);
        return value;
    }

    void setProgram(int program) const { dispatch(effSetProgram, 0, program); }
    void suspend() const { dispatch(effMainsChanged, 0, 0); }
    void resume() const { dispatch(effMainsChanged, 0, 1); }

    /// effClose; answers what the plug-in answered. Idempotent.
    std::intptr_t close()
    {
        if (!effect_)
            return 0;
        const std::intptr_t answer = effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
        effect_ = nullptr;
        return answer;
    }

    /// Calls checked and allocator calls seen, over all instances and threads.
    static long checkedCalls() { return checked().load(); }
    static long allocationsSeen() { return allocations().load(); }

    /// Reports both counts for the CI log (figures.h) and starts them over.
    static void reportFigures()
    {
        if (!allocationHooksActive())
            return;  // nothing was counted
        reportFigure("allocation.checked_calls", checked().exchange(0));
        reportFigure("allocation.allocations", allocations().exchange(0));
    }

private:
    static std::atomic<long>& checked()
    {
        static std::atomic<long> count{0};
        return count;
    }
    static std::atomic<long>& allocations()
    {
        static std::atomic<long> count{0};
        return count;
    }

    static void tally(const AllocationCounter& counter, const char* what, long argument)
    {
        if (!allocationHooksActive())
            return;
        const long calls = counter.calls();
        checked().fetch_add(1, std::memory_order_relaxed);
        if (calls != 0) {
            allocations().fetch_add(calls, std::memory_order_relaxed);
            ADD_FAILURE() << what << " " << argument << " made " << calls << " allocator calls";
        }
    }

    AEffect* effect_;
};

}  // namespace morvox::test
