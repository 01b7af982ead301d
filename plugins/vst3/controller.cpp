// The controller side: the two parameters, their texts and values, and the
// root unit's program list.
#include <cstring>

#include "plugins/vst3/morvox_vst3.h"

namespace morvox::vst3 {

namespace {

constexpr char kOff[] = "Off";
constexpr char kOn[] = "On";

}  // namespace

tresult Plugin::getParameterInfo(int32 index, ParameterInfo* info)
{
    // `index` is a position, 0 for the program and 1 for bypass; the other parameter methods take
    // the id reported here.
    if (!info || index < 0 || index >= kParameterCount)
        return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    info->unitId = kRootUnitId;
    // Zero is the first step of either parameter: program 0, and bypass off.
    info->defaultNormalizedValue = 0.0;
    if (index == 0) {
        info->id = kProgramParam;
        copyText("Program", info->title, 128);
        copyText("Prog", info->shortTitle, 128);
        info->stepCount = kProgramSteps;
        // Automatable: a program change alters no other parameter.
        info->flags = kCanAutomate | kIsList | kIsProgramChange;
    } else {
        info->id = kBypassParam;
        copyText("Bypass", info->title, 128);
        copyText("Bypass", info->shortTitle, 128);
        // A step count is one less than the number of values, so 1 gives the two values Off and
        // On.
        info->stepCount = 1;
        info->flags = kCanAutomate | kIsBypass;
    }
    copyText("", info->units, 128);
    return kResultOk;
}

tresult Plugin::getParamStringByValue(ParamID id, ParamValue normalized, char16_t* text)
{
    // A NaN is no value and has no text.
    if (!text || std::isnan(normalized))
        return kInvalidArgument;
    // The text belongs to the value passed in, not to the current setting, so a host can ask for
    // any value's text without changing the parameter.
    if (id == kProgramParam)
        copyText(kBuiltInPrograms[stepForNormalized(normalized, kProgramSteps, 0)].name, text, 128);
    else if (id == kBypassParam)
        copyText(stepForNormalized(normalized, 1, 0) == 1 ? kOn : kOff, text, 128);
    else
        return kInvalidArgument;
    return kResultOk;
}

tresult Plugin::getParamValueByString(ParamID id, char16_t* text, ParamValue* normalized)
{
    if (!text || !normalized)
        return kInvalidArgument;
    // A program's name or its index as one digit; Off/On or 0/1.
    const int steps = id == kProgramParam ? kProgramSteps : 1;
    // An unknown id was given one step above; it must be turned away here, or the loop would treat
    // it as bypass.
    if (id != kProgramParam && id != kBypassParam)
        return kInvalidArgument;
    // `steps` is the highest step, hence `<=`. For bypass and the text "On", step 0 fails against
    // "Off" and "0", then step 1 matches and its normalized value is written.
    for (int step = 0; step <= steps; ++step) {
        // A single character can stand for steps 0 to 9 only, so this form limits the program
        // table to ten entries.
        const char digit[2] = {static_cast<char>('0' + step), '\0'};
        const char* name = id == kProgramParam ? kBuiltInPrograms[step].name : (step ? kOn : kOff);
        if (textIs(text, name) || textIs(text, digit)) {
            *normalized = normalizedForStep(step, steps);
            return kResultOk;
        }
    }
    // The parameter exists but the text names none of its values; `*normalized` is left as it was.
    return kResultFalse;
}

ParamValue Plugin::normalizedParamToPlain(ParamID id, ParamValue normalized)
{
    // One atomic load gives both fields, so program and bypass come from the same moment. The
    // plain values returned are step numbers: the program's index, or 0 and 1 for bypass.
    const Settings now = settings();
    if (id == kProgramParam)
        return stepForNormalized(normalized, kProgramSteps, now.program);
    if (id == kBypassParam)
        return stepForNormalized(normalized, 1, now.bypass ? 1 : 0);
    return 0.0;
}

ParamValue Plugin::plainParamToNormalized(ParamID id, ParamValue plain)
{
    // The plain value's nearest step, halves up, within the range; a NaN
    // is the current value.
    const Settings now = settings();
    if (id == kProgramParam)
        return normalizedForStep(stepForPlain(plain, kProgramSteps, now.program), kProgramSteps);
    // With a single step, plain and normalized values are the same 0 and 1, so no conversion
    // follows as it does for the program.
    if (id == kBypassParam)
        return stepForPlain(plain, 1, now.bypass ? 1 : 0);
    return 0.0;
}

ParamValue Plugin::getParamNormalized(ParamID id)
{
    const Settings now = settings();
    if (id == kProgramParam)
        return normalizedForStep(now.program, kProgramSteps);
    if (id == kBypassParam)
        return now.bypass ? 1.0 : 0.0;
    return 0.0;
}

tresult Plugin::setParamNormalized(ParamID id, ParamValue normalized)
{
    const Settings now = settings();
    if (id == kProgramParam) {
        const int program = stepForNormalized(normalized, kProgramSteps, now.program);
        // Stored before the delay is announced: a host may react to the restart request at once,
        // and the next activation must then find the new program and take its delay.
        storeProgram(program);
        announceDelayOf(program);
        return kResultOk;
    }
    if (id == kBypassParam) {
        // No delay is announced here, because the bypassed signal is delayed as much as the
        // engine's output.
        storeBypass(stepForNormalized(normalized, 1, now.bypass ? 1 : 0) == 1);
        return kResultOk;
    }
    return kInvalidArgument;
}

tresult Plugin::getUnitInfo(int32 index, UnitInfo* info)
{
    // Index 0 is the only one, in step with getUnitCount; getProgramListInfo matches
    // getProgramListCount in the same way.
    if (!info || index != 0)
        return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    info->id = kRootUnitId;
    info->parentUnitId = kNoParentUnitId;
    copyText("Root", info->name, 128);
    // Ties the root unit to the list that getProgramListInfo describes; both must give the same
    // id, which getProgramName also checks.
    info->programListId = kProgramListId;
    return kResultOk;
}

tresult Plugin::getProgramListInfo(int32 index, ProgramListInfo* info)
{
    if (!info || index != 0)
        return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    info->id = kProgramListId;
    copyText("Programs", info->name, 128);
    info->programCount = kProgramCount;
    return kResultOk;
}

tresult Plugin::getProgramName(int32 listId, int32 programIndex, char16_t* name)
{
    if (!name || listId != kProgramListId || programIndex < 0 || programIndex >= kProgramCount)
        return kInvalidArgument;
    // Uses the same table as getParamStringByValue, so the program list and the program parameter
    // show the same names.
    copyText(kBuiltInPrograms[programIndex].name, name, 128);
    return kResultOk;
}

}  // namespace morvox::vst3
