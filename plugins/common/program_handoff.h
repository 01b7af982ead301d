// The program a front end has handed to its engine. Formats whose hosts
// repeat a program value (a control port read every run, automation sent
// again) hand a program on only when it differs from the one handed last:
// a program change resets the engine's delay line, which a repeated value
// must not do. The VST 2 module does not use it: there, selecting the
// current program again resets, as hosts of that format expect.
#pragma once

#include "engine/engine.h"

namespace morvox {

/// Lives with its engine and is used on the thread that runs it. [audio]
class ProgramHandOff {
public:
    explicit ProgramHandOff(Engine& engine) noexcept : engine_(engine) { }

    /// The program handed on last (0 for a new engine).
    int handed() const noexcept { return handed_; }

    /// Hands `program` (0 .. kProgramCount - 1) on when it is another than
    /// the one handed last; the engine takes it at its next block.
    void handOn(int program) noexcept
    {
        if (program == handed_)
            return;
        engine_.requestProgram(program);
        handed_ = program;
    }

    /// The format's full reset: from its next block on, the engine plays
    /// as a new one would with `program`.
    void restart(int program) noexcept
    {
        engine_.requestRestart(program);
        handed_ = program;
    }

private:
    Engine& engine_;
    int handed_ = 0;
};

}  // namespace morvox
