// The plug-in's records and the process-wide state of the current host call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/Parameters.h"
#include "platform/PIFilter.h"

// The parameter record kept by the host in the filter record's parameters
// handle. Its layout is what the host stores between calls: never reorder.
struct ParamsRecord {
    int32_t Window[8];   // window geometry slots: Left, Top, Wdth, Hght, CrLf, CrTp, CrHg, CrWd
    int32_t NLys;        // pyramid levels
    float Reserve;       // read by nothing
    uint8_t MakeOpaque;  // the merge forces the last plane opaque
    uint8_t Tst1;        // the tone range grows towards the finest level
    uint8_t Reserved[2];
    float Sgma;          // tone range
    float Alph;          // detail exponent control
    float Percent;       // must be 100 for the neutral test
    float Strt;          // saturation
    float Brtn;          // brightness
};
static_assert(sizeof(ParamsRecord) == 64, "ParamsRecord is 64 bytes");
static_assert(offsetof(ParamsRecord, NLys) == 32, "NLys at 32");
static_assert(offsetof(ParamsRecord, Reserve) == 36, "Reserve at 36");
static_assert(offsetof(ParamsRecord, MakeOpaque) == 40, "MakeOpaque at 40");
static_assert(offsetof(ParamsRecord, Tst1) == 41, "Tst1 at 41");
static_assert(offsetof(ParamsRecord, Sgma) == 44, "Sgma at 44");
static_assert(offsetof(ParamsRecord, Alph) == 48, "Alph at 48");
static_assert(offsetof(ParamsRecord, Percent) == 52, "Percent at 52");
static_assert(offsetof(ParamsRecord, Strt) == 56, "Strt at 56");
static_assert(offsetof(ParamsRecord, Brtn) == 60, "Brtn at 60");

// The data record kept by the host in the plug-in's data slot.
struct DataRecord {
    Rect area;           // last proxy or whole-image request, {0, 0, height, width}
    uint8_t Reserved[8];
    uint8_t ShowDialog;  // show-dialog default when the host gives no descriptor
    uint8_t Reserved2[3];
};
static_assert(sizeof(DataRecord) == 20, "DataRecord is 20 bytes");
static_assert(offsetof(DataRecord, ShowDialog) == 16, "ShowDialog at 16");

// Descriptor and registry keys, those of the parameter table.
constexpr uint32_t ParameterKey(tonquil::engine::ParameterIndex i) {
    return FourCC(tonquil::engine::kParameters[i].key);
}
enum : uint32_t {
    keyNLys = ParameterKey(tonquil::engine::kLevels),
    keyTst1 = ParameterKey(tonquil::engine::kToneGrowth),
    keySgma = ParameterKey(tonquil::engine::kToneRange),
    keyAlph = ParameterKey(tonquil::engine::kDetail),
    keyStrt = ParameterKey(tonquil::engine::kSaturation),
    keyBrtn = ParameterKey(tonquil::engine::kBrightness),
};

// The registry key under which the last-used values are kept.
#define kTonquilRegistryKey "d9543b0c-3c91-11d4-97bc-00b002122019"

// Globals of the current host call.
extern FilterRecord* gFilterRecord;
extern intptr_t* gDataHandle;
extern int16_t* gResult;
extern SPBasicSuite* sSPBasic;
extern ParamsRecord* gParams;
extern DataRecord* gData;
extern int32_t OSXVersion;
extern int32_t DialogActive;

extern "C" void PluginMain(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result);

// What an entry point does for the selectors in which its variants differ.
struct EntryHandlers {
    void (*about)();   // after the basic suite and the system version are taken
    void (*start)();
    void (*finish)();
};
// The body of an entry point: puts the user interface behind its seam
// (InstallEntryInterface, host/Interface.h), stores the call's globals, takes
// the basic suite, declares 32-bit coordinates where the host offers them,
// dispatches the selector and, for every selector but About, unlocks the
// handles; an exception becomes -108 (out of memory) or -30100.
void EnterPlugin(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result,
                 const EntryHandlers& handlers);

void DoAbout();
void DoParameters();
void DoPrepare();
void DoStart();
void DoContinue();
void LockHandles();
void UnlockHandles();
void InitParameters();
int16_t ReadScriptParameters(uint8_t* show);
int16_t WriteScriptParameters();
int16_t ReadRegistryParameters();
int16_t WriteRegistryParameters();
bool DetectPhotoshop();
void StartWithAdvanceState();
// Start's reading: locks the handles, takes the registry's values and then
// the descriptor's (which win), and the show decision (true: the dialog).
// False when the handles cannot be locked (the lock's result stands).
bool ReadStartParameters(bool* showDialog);

// Accepted image modes: 1, 3, 4, 11 and 13.
inline bool ImageModeAccepted(int32_t mode) {
    return mode >= 0 && mode <= 13 && ((0x281A >> mode) & 1) != 0;
}

// The parameter of a descriptor or registry key; false for a key that
// names none.
bool ParameterOfKey(DescriptorKeyID key, tonquil::engine::ParameterIndex* index);
// A parameter's field of the record, as a number.
double ParameterValue(const ParamsRecord& params, tonquil::engine::ParameterIndex index);
// Stores a value into a parameter's field, brought into the widest range
// the dialog can set (engine/Parameters.h) before it is converted: beyond
// the range it takes the nearest end, no number is the default, and any
// Tst1 but 0 is 1.
void SetParameterValue(ParamsRecord* params, tonquil::engine::ParameterIndex index, double value);
// The six parameters' defaults; the record's other fields stay.
void SetParameterDefaults(ParamsRecord* params);
// Brings every parameter of the record into its range as SetParameterValue
// does. Values read from a descriptor or the registry go in through
// SetParameterValue.
void SanitizeParameters(ParamsRecord* params);
