// The part of the VST 3 binary interface that Morvox uses, written for
// 64-bit Linux (System V, GCC or Clang) and 64-bit Windows (MinGW-w64 or
// MSVC): the interfaces as C++ classes of pure virtual functions, the
// structs they pass, the constants and result codes. Interface, method and
// field names are the interface's published ones; everything Morvox does
// not call or implement is left out (an interface pointer Morvox never
// calls through is a plain pointer here).
//
// Binary rules this header keeps:
//   - an interface pointer is an object whose first word points to a table
//     of functions in declaration order; single inheritance appends a
//     derived interface's functions to its base's. No virtual destructor
//     and no overloaded virtual function, either of which would shift the
//     table on some compiler;
//   - x86-64 has one calling convention per platform, which both
//     compilers of a platform follow, so no calling-convention mark;
//   - fixed-width integers only (`long` differs between the platforms),
//     text as UTF-16 char16_t (never wchar_t) or 8-bit char;
//   - every struct has natural alignment; the static_asserts pin sizes and
//     offsets, the same on both platforms;
//   - the result codes and the byte order of the 16-byte ids are the two
//     things that differ between the platforms: both are defined below, in
//     one place each.
//
// Threads, as the interface assigns them: [ui] the host's main thread;
// [audio] the thread that processes, one at a time; [any] either.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 8, "the VST 3 layer is written for 64-bit platforms");

namespace morvox::vst3 {

using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = std::uint8_t;
using tresult = std::int32_t;
using ParamID = std::uint32_t;
using ParamValue = double;
using SpeakerArrangement = std::uint64_t;
/// A 128-character UTF-16 text field, terminator included.
using String128 = char16_t[128];

// --- Result codes (differ by platform) ---------------------------------------
// Windows uses the COM codes; every other platform small integers. Success
// is 0 on both, and a result is compared with a code, never tested as a
// truth value.
#if defined(_WIN32)
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif
inline constexpr tresult kResultTrue = kResultOk;

// --- 16-byte ids (byte order differs by platform) -----------------------------
// Interface and class ids are written as four 32-bit numbers. Their text
// form (hosts' caches, preset files) is the four numbers in hex on every
// platform; the 16 bytes differ. Linux: the four numbers big-endian, one
// after the other. Windows: the GUID layout, the first number
// little-endian, the second as two little-endian halves (high half first),
// the last two big-endian. Ids are compared as 16 raw bytes (they hold
// zeros).
struct Uid {
    char bytes[16];
};

constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) noexcept
{
    Uid id{};
    auto put = [&id](int at, uint32 value, bool littleEndian) {
        for (int i = 0; i < 4; ++i) {
            const int shift = littleEndian ? 8 * i : 24 - 8 * i;
            id.bytes[at + i] = static_cast<char>((value >> shift) & 0xffu);
        }
    };
#if defined(_WIN32)
    put(0, l1, true);
    const uint32 swappedHalves = ((l2 & 0xffffu) << 16) | (l2 >> 16);
    put(4, swappedHalves, true);
#else
    put(0, l1, false);
    put(4, l2, false);
#endif
    put(8, l3, false);
    put(12, l4, false);
    return id;
}

/// Whether the 16 bytes at `bytes` (not null) are `id`.
inline bool sameUid(const char* bytes, const Uid& id) noexcept
{
    for (int i = 0; i < 16; ++i)
        if (bytes[i] != id.bytes[i])
            return false;
    return true;
}

// --- Constants --------------------------------------------------------------

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum BusFlags : uint32 { kDefaultActive = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

/// Speaker arrangements are bit sets of speakers; a channel per bit.
inline constexpr SpeakerArrangement kSpeakerMono = 1ull << 19;
inline constexpr SpeakerArrangement kArrangementMono = kSpeakerMono;
inline constexpr SpeakerArrangement kArrangementStereo = 3;

/// ParameterInfo::flags.
enum ParameterFlags : int32 {
    kCanAutomate = 1,
    kIsReadOnly = 2,
    kIsList = 8,
    kIsHidden = 16,
    kIsProgramChange = 0x8000,
    kIsBypass = 0x10000,
};

/// IComponentHandler::restartComponent flags.
enum RestartFlags : int32 { kParamValuesChanged = 4, kLatencyChanged = 8 };

/// PFactoryInfo::flags: texts of the Unicode class info are UTF-16.
inline constexpr int32 kFactoryUnicode = 16;
/// PClassInfo::cardinality: any number of instances.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
inline constexpr char kAudioEffectClass[] = "Audio Module Class";

inline constexpr int32 kRootUnitId = 0;
inline constexpr int32 kNoParentUnitId = -1;

/// IBStream::seek modes.
enum SeekModes : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

// --- Structs ----------------------------------------------------------------

struct PFactoryInfo {
    char vendor[64];
    char url[256];
    char email[128];
    int32 flags;
};

struct PClassInfo {
    char cid[16];
    int32 cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2 {
    char cid[16];
    int32 cardinality;
    char category[32];
    char name[64];
    uint32 classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

struct PClassInfoW {
    char cid[16];
    int32 cardinality;
    char category[32];
    char16_t name[64];
    uint32 classFlags;
    char subCategories[128];
    char16_t vendor[64];
    char16_t version[64];
    char16_t sdkVersion[64];
};

struct BusInfo {
    int32 mediaType;
    int32 direction;
    int32 channelCount;
    String128 name;
    int32 busType;
    uint32 flags;
};

struct RoutingInfo {
    int32 mediaType;
    int32 busIndex;
    int32 channel;
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    double sampleRate;
};

/// One bus's channels for a block. Bit n of silenceFlags: channel n is
/// all zeros (from the host a hint; from the plug-in a promise).
struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

class IParameterChanges;

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    void* outputParameterChanges;  // IParameterChanges*; Morvox writes none
    void* inputEvents;             // IEventList*; Morvox has no event bus
    void* outputEvents;
    void* processContext;  // ProcessContext*; Morvox reads none
};

struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    int32 unitId;
    int32 flags;
};

struct UnitInfo {
    int32 id;
    int32 parentUnitId;
    String128 name;
    int32 programListId;
};

struct ProgramListInfo {
    int32 id;
    String128 name;
    int32 programCount;
};

static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);

// --- Interfaces -------------------------------------------------------------
// Each with its id. Methods answer a tresult unless another type is given;
// `char iid[16]` parameters are pointers to 16 id bytes.

/// Every interface's base. A new object holds one reference; release
/// deletes it at zero. queryInterface adds a reference on success and
/// stores null with kNoInterface otherwise.
class FUnknown {
public:
    virtual tresult queryInterface(const char* iid, void** object) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
};
inline constexpr Uid kFUnknownIid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult createInstance(const char* cid, const char* iid, void** object) = 0;
};
inline constexpr Uid kIPluginFactoryIid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};
inline constexpr Uid kIPluginFactory2Iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};
inline constexpr Uid kIPluginFactory3Iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

/// [ui] initialize(context) after creation, terminate before the last
/// release; the pair may repeat on one object.
class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};
inline constexpr Uid kIPluginBaseIid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

/// A host-side byte stream with one position for reading and writing. A
/// read or write may move fewer bytes than asked and still answer
/// kResultOk: the counts are what counts.
class IBStream : public FUnknown {
public:
    virtual tresult read(void* buffer, int32 bytes, int32* bytesRead) = 0;
    virtual tresult write(void* buffer, int32 bytes, int32* bytesWritten) = 0;
    virtual tresult seek(int64 position, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* position) = 0;
};
inline constexpr Uid kIBStreamIid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

/// The audio side's identity, buses and state.
class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(char* cid) = 0;
    virtual tresult setIoMode(int32 mode) = 0;
    virtual int32 getBusCount(int32 type, int32 direction) = 0;
    virtual tresult getBusInfo(int32 type, int32 direction, int32 index, BusInfo* info) = 0;
    virtual tresult getRoutingInfo(RoutingInfo* in, RoutingInfo* out) = 0;
    virtual tresult activateBus(int32 type, int32 direction, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};
inline constexpr Uid kIComponentIid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

/// A parameter's changes within one block: points (sample offset, value)
/// in offset order. [audio]
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32* sampleOffset, ParamValue* value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32* index) = 0;
};
inline constexpr Uid kIParamValueQueueIid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

/// The queues of one block, one per changed parameter. [audio]
class IParameterChanges : public FUnknown {
public:
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID* id, int32* index) = 0;
};
inline constexpr Uid kIParameterChangesIid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

/// The processing side. [ui] but setProcessing ([any]) and process
/// ([audio]).
class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(int32 direction, int32 index, SpeakerArrangement* arrangement) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup* setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData* data) = 0;
    virtual uint32 getTailSamples() = 0;
};
inline constexpr Uid kIAudioProcessorIid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

/// Which fields of the process context the plug-in reads (a bit set).
class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32 getProcessContextRequirements() = 0;
};
inline constexpr Uid kIProcessContextRequirementsIid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

/// The host's side of an edit controller. [ui]
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue normalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
};
inline constexpr Uid kIComponentHandlerIid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

/// The parameters as a host shows them, values normalised to 0 .. 1.
/// [ui]
class IEditController : public IPluginBase {
public:
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 index, ParameterInfo* info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue normalized, char16_t* text) = 0;
    virtual tresult getParamValueByString(ParamID id, char16_t* text, ParamValue* normalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue normalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plain) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue normalized) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual void* createView(const char* name) = 0;  // IPlugView*
};
inline constexpr Uid kIEditControllerIid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

/// Units and their program lists. [ui]
class IUnitInfo : public FUnknown {
public:
    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 index, UnitInfo* info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 index, ProgramListInfo* info) = 0;
    virtual tresult getProgramName(int32 listId, int32 programIndex, char16_t* name) = 0;
    virtual tresult getProgramInfo(int32 listId, int32 programIndex, const char* attribute, char16_t* value) = 0;
    virtual tresult hasProgramPitchNames(int32 listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(int32 listId, int32 programIndex, std::int16_t pitch, char16_t* name) = 0;
    virtual int32 getSelectedUnit() = 0;
    virtual tresult selectUnit(int32 unitId) = 0;
    virtual tresult getUnitByBus(int32 type, int32 direction, int32 busIndex, int32 channel, int32* unitId) = 0;
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};
inline constexpr Uid kIUnitInfoIid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

// The byte order, checked on one id against its bytes as the platform's
// hosts write them.
#if defined(_WIN32)
static_assert(kIComponentIid.bytes[0] == '\x31' && kIComponentIid.bytes[4] == '\xD5' &&
              kIComponentIid.bytes[6] == '\x01' && kIComponentIid.bytes[8] == '\x92');
#else
static_assert(kIComponentIid.bytes[0] == '\xE8' && kIComponentIid.bytes[4] == '\xF2' &&
              kIComponentIid.bytes[6] == '\x43' && kIComponentIid.bytes[8] == '\x92');
#endif

/// The module's exported functions. Linux: ModuleEntry(dlopen handle) and
/// ModuleExit, counted, before and after everything else; Windows: InitDll
/// and ExitDll. Both: GetPluginFactory, a new reference per call.
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();
using InitDllProc = bool (*)();
using ExitDllProc = bool (*)();

}  // namespace morvox::vst3
