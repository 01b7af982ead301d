/*
 * Describes one stepped parameter to the host and turns the values it sends into program indices.
 * Parameter events and display text both go through programForValue, so a value shows the name of
 * the program it would select. textToValue goes the other way by searching the same program table.
 * Nothing here keeps state: the caller passes the current program in and stores the result.
 */
#include "plugins/clap/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/programs.h"

namespace morvox::clap {

namespace {

/// Copies `text` into a host's buffer of `capacity` bytes, cut short when
/// it does not fit (the names are ASCII, so any cut is on a character
/// boundary).
void copyText(const char* text, char* buffer, std::size_t capacity) noexcept
{
    // Needs a capacity of at least 1, since 0 would wrap in the subtraction. With 4 bytes,
    // "Program" becomes "Pro" and the terminator.
    const std::size_t length = std::min(std::strlen(text), capacity - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

}  // namespace

int programForValue(double value, int current) noexcept
{
    // Comes first because a NaN fails both range tests below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value))
        return current;
    if (value <= 0.0)
        return 0;
    if (value >= kProgramCount - 1)
        return kProgramCount - 1;
    return static_cast<int>(value);
}

bool programEvent(const clap_event_header* event, int current, int* program) noexcept
{
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE ||
        event->size < sizeof(clap_event_param_value))
        return false;
    // The size check above keeps this full-size copy within the event the host passed.
    clap_event_param_value change;
    std::memcpy(&change, event, sizeof change);
    if (change.param_id != kProgramParam)
        return false;
    *program = programForValue(change.value, current);
    return true;
}

std::uint32_t paramCount(const clap_plugin*) noexcept
{
    return 1;
}

bool paramInfo(const clap_plugin*, std::uint32_t index, clap_param_info* info) noexcept
{
    if (index != 0 || !info)
        return false;
    std::memset(info, 0, sizeof *info);
    info->id = kProgramParam;
    info->flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_AUTOMATABLE;
    copyText("Program", info->name, sizeof info->name);
    info->min_value = 0.0;
    info->max_value = kProgramCount - 1;
    info->default_value = 0.0;
    return true;
}

bool valueToText(const clap_plugin*, clap_id id, double value, char* buffer, std::uint32_t capacity) noexcept
{
    if (id != kProgramParam || !buffer || capacity == 0 || std::isnan(value))
        return false;
    copyText(kBuiltInPrograms[programForValue(value, 0)].name, buffer, capacity);
    return true;
}

bool textToValue(const clap_plugin*, clap_id id, const char* text, double* value) noexcept
{
    if (id != kProgramParam || !text || !value)
        return false;
    for (int program = 0; program < kProgramCount; ++program) {
        // The digit must be the whole text: "3" gives 3, but the digit test takes neither "03" nor
        // "3 ". One character is enough only while there are at most ten programs.
        if (std::strcmp(text, kBuiltInPrograms[program].name) == 0 || (text[0] == '0' + program && text[1] == '\0')) {
            *value = program;
            return true;
        }
    }
    return false;
}

}  // namespace morvox::clap
