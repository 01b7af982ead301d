// The engine as a standalone WebAssembly module, for the AudioWorklet
// processor of the npm package (web/src/). One instance of the module holds
// one engine: a processor instantiates the module once and hands it blocks
// through the module's own memory, in the two buffers below.
//
// The C interface (every function exported under its own name):
//   morvox_init(program)        builds the engine as new with `program`;
//                               1, or 0 (and nothing built) for a program
//                               outside 0 .. 7
//   morvox_input(), morvox_output()
//                               addresses of the input and output buffers,
//                               morvox_max_block() floats each
//   morvox_process(n)           input[0..n-1] -> output[0..n-1]; n is
//                               clamped to 0 .. morvox_max_block()
//   morvox_set_program(program) hands `program` on from the next block on
//                               unless it is the one playing; 0 for a
//                               program outside 0 .. 7, which changes
//                               nothing
//   morvox_program(), morvox_program_count(), morvox_program_name(i),
//   morvox_latency(i)           the program handed on last, the count,
//                               a program's name (zero-terminated, null
//                               outside the range) and its delay in host
//                               samples (-1 outside the range)
//   morvox_name(), morvox_version(), morvox_description(), morvox_url()
//                               the product's name, version ("major.
//                               minor"), description and address, zero-
//                               terminated (product.h)
//
// Everything is static: no call allocates, and morvox_process is as real-
// time safe as Engine::process. The calls before morvox_init that touch the
// engine do nothing.
#include <new>

#include "engine/engine.h"
#include "engine/product.h"
#include "engine/programs.h"
#include "plugins/common/program_handoff.h"

#define MORVOX_WASM_EXPORT(name) extern "C" __attribute__((export_name(#name), used))

namespace {

// 32 render quanta of 128 samples: the processor hands over one quantum, a
// page rendering offline may hand over more per call.
constexpr int kMaxBlock = 4096;

alignas(16) float input[kMaxBlock];
alignas(16) float output[kMaxBlock];
alignas(morvox::Engine) unsigned char engineStorage[sizeof(morvox::Engine)];
alignas(morvox::ProgramHandOff) unsigned char handOffStorage[sizeof(morvox::ProgramHandOff)];
morvox::Engine* engine = nullptr;
morvox::ProgramHandOff* handOff = nullptr;

bool validProgram(int program)
{
    return program >= 0 && program < morvox::kProgramCount;
}

}  // namespace

MORVOX_WASM_EXPORT(morvox_init) int morvox_init(int program)
{
    if (!validProgram(program))
        return 0;
    if (!engine) {
        engine = new (engineStorage) morvox::Engine();
        handOff = new (handOffStorage) morvox::ProgramHandOff(*engine);
    }
    handOff->restart(program);
    return 1;
}

MORVOX_WASM_EXPORT(morvox_input) float* morvox_input()
{
    return input;
}

MORVOX_WASM_EXPORT(morvox_output) float* morvox_output()
{
    return output;
}

MORVOX_WASM_EXPORT(morvox_max_block) int morvox_max_block()
{
    return kMaxBlock;
}

MORVOX_WASM_EXPORT(morvox_process) void morvox_process(int n)
{
    if (!engine)
        return;
    n = n < 0 ? 0 : (n > kMaxBlock ? kMaxBlock : n);
    engine->process(input, output, n, morvox::Engine::Output::Replace);
}

MORVOX_WASM_EXPORT(morvox_set_program) int morvox_set_program(int program)
{
    if (!validProgram(program))
        return 0;
    if (handOff)
        handOff->handOn(program);
    return 1;
}

MORVOX_WASM_EXPORT(morvox_program) int morvox_program()
{
    return handOff ? handOff->handed() : 0;
}

MORVOX_WASM_EXPORT(morvox_program_count) int morvox_program_count()
{
    return morvox::kProgramCount;
}

MORVOX_WASM_EXPORT(morvox_program_name) const char* morvox_program_name(int program)
{
    return validProgram(program) ? morvox::kBuiltInPrograms[static_cast<std::size_t>(program)].name : nullptr;
}

MORVOX_WASM_EXPORT(morvox_latency) int morvox_latency(int program)
{
    return validProgram(program) ? morvox::Engine::latency(program) : -1;
}

MORVOX_WASM_EXPORT(morvox_name) const char* morvox_name()
{
    return morvox::product::kName;
}

MORVOX_WASM_EXPORT(morvox_version) const char* morvox_version()
{
    return morvox::product::kVersion;
}

MORVOX_WASM_EXPORT(morvox_description) const char* morvox_description()
{
    return morvox::product::kDescription;
}

MORVOX_WASM_EXPORT(morvox_url) const char* morvox_url()
{
    return morvox::product::kUrl;
}
