// The entry point, the selector handlers and the persistence of the
// parameters through the host's action descriptors and registry.
#include <algorithm>
#include <cstring>
#include <new>

#include "host/Driver.h"
#include "host/Engine.h"
#include "host/EntryVariants.h"
#include "host/Interface.h"
#include "host/Plugin.h"
#include "host/Rects.h"
#include "host/Suites.h"
#include "platform/Bundle.h"
#include "platform/System.h"
#include "settings/Paths.h"
#include "settings/UpdateFlags.h"

using tonquil::engine::InParameterRange;
using tonquil::engine::kBrightness;
using tonquil::engine::kDetail;
using tonquil::engine::kLevels;
using tonquil::engine::kParameterCount;
using tonquil::engine::kParameters;
using tonquil::engine::kSaturation;
using tonquil::engine::kToneGrowth;
using tonquil::engine::kToneRange;
using tonquil::engine::ParameterIndex;
using tonquil::engine::ParameterType;

// The record, the data slot and the result slot belong to the host and are set again by
// EnterPlugin on each call. gParams and gData point into locked handles, so they hold only between
// LockHandles and UnlockHandles and are null afterwards.
FilterRecord* gFilterRecord = nullptr;
intptr_t* gDataHandle = nullptr;
int16_t* gResult = nullptr;
SPBasicSuite* sSPBasic = nullptr;
ParamsRecord* gParams = nullptr;
DataRecord* gData = nullptr;
int32_t OSXVersion = 0;
int32_t DialogActive = 0;

namespace {

// Without a result slot the code is dropped and Result() reads 0.
void SetResult(int16_t r) {
    if (gResult) *gResult = r;
}

int16_t Result() { return gResult ? *gResult : int16_t(0); }

// The host's data slot is an integer that carries the handle itself, so a slot still holding 0
// reads as a null handle.
Handle DataHandle() { return gDataHandle ? reinterpret_cast<Handle>(*gDataHandle) : nullptr; }

HandleProcs* Procs() { return gFilterRecord ? gFilterRecord->handleProcs : nullptr; }

// Creates the missing record handles; a failure leaves -108 in the result slot.
void CreateMissingHandles() {
    // Handles that already exist are kept, so the values stored in them survive from one selector
    // call to the next.
    if (!gFilterRecord->parameters) CreateParametersHandle();
    if (gDataHandle && !*gDataHandle) CreateDataHandle();
}

// Stores one value read from a descriptor or the registry.
void StoreValue(DescriptorKeyID key, double v) {
    // A key that names no parameter is dropped. A known one goes through SetParameterValue, so
    // values from outside get the same range treatment as the defaults.
    ParameterIndex i{};
    if (ParameterOfKey(key, &i)) SetParameterValue(gParams, i, v);
}

}  // namespace

// Searches the parameters in index order for the key. On false *index is left untouched, so
// callers must test the return value before using it.
bool ParameterOfKey(DescriptorKeyID key, ParameterIndex* index) {
    for (size_t i = 0; i < kParameterCount; ++i) {
        if (ParameterKey(ParameterIndex(i)) == key) {
            *index = ParameterIndex(i);
            return true;
        }
    }
    return false;
}

// Must pair each index with the same field as SetParameterValue, since SanitizeParameters reads
// through one and writes back through the other.
double ParameterValue(const ParamsRecord& p, ParameterIndex index) {
    switch (index) {
        case kLevels: return p.NLys;
        case kToneRange: return p.Sgma;
        case kDetail: return p.Alph;
        case kSaturation: return p.Strt;
        case kBrightness: return p.Brtn;
        case kToneGrowth: return p.Tst1;
        case kParameterCount: break;
    }
    return 0;
}

void SetParameterValue(ParamsRecord* p, ParameterIndex index, double value) {
    // The index is tested before kParameters is read with it, since kParameterCount is a valid
    // enumerator but lies one past the last entry.
    if (!p || index >= kParameterCount) return;
    // The range is applied while the value is still a double, before the narrowing casts below.
    // The integer casts then drop the fraction, so 3.9 is stored as 3.
    const double v = InParameterRange(kParameters[index], value);
    switch (index) {
        case kLevels: p->NLys = int32_t(v); break;
        case kToneRange: p->Sgma = float(v); break;
        case kDetail: p->Alph = float(v); break;
        case kSaturation: p->Strt = float(v); break;
        case kBrightness: p->Brtn = float(v); break;
        case kToneGrowth: p->Tst1 = uint8_t(v); break;
        case kParameterCount: break;
    }
}

void SetParameterDefaults(ParamsRecord* p) {
    for (size_t i = 0; i < kParameterCount; ++i) SetParameterValue(p, ParameterIndex(i), kParameters[i].def);
}

// Writes every field back through its range. This covers values that were already in the handle's
// memory and did not pass through StoreValue.
void SanitizeParameters(ParamsRecord* p) {
    if (!p) return;
    for (size_t i = 0; i < kParameterCount; ++i)
        SetParameterValue(p, ParameterIndex(i), ParameterValue(*p, ParameterIndex(i)));
}

// Runs one host call: it publishes the host's pointers, dispatches the selector, turns exceptions
// into result codes, then releases prepared work where due and unlocks the handles. The handlers
// for About, Start and Finish come from the caller; the other selectors are fixed here.
void EnterPlugin(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result,
                 const EntryHandlers& handlers) {
    InstallEntryInterface();
    gFilterRecord = filterRecord;
    gDataHandle = data;
    gResult = result;
    try {
        // For About the pointer leads to an AboutRecord, not a FilterRecord, so this case must
        // come before any FilterRecord field is read. Its return also skips the closing steps,
        // because UnlockHandles would read gFilterRecord as a filter record.
        if (selector == filterSelectorAbout) {
            const auto* about = reinterpret_cast<const AboutRecord*>(filterRecord);
            sSPBasic = about ? about->sSPBasic : nullptr;
            OSXVersion = GestaltSystemVersion();
            handlers.about();
            return;
        }
        if (!filterRecord) {
            SetResult(filterBadParameters);
            return;
        }
        sSPBasic = filterRecord->sSPBasic;
        // Tells a host with large-document support that this plug-in uses the 32-bit coordinates.
        if (filterRecord->bigDocumentData) filterRecord->bigDocumentData->PluginUsing32BitCoordinates = 1;
        switch (selector) {
            case filterSelectorParameters:
                DoParameters();
                break;
            case filterSelectorPrepare:
                DoPrepare();
                break;
            case filterSelectorStart:
                handlers.start();
                break;
            case filterSelectorContinue:
                DoContinue();
                break;
            case filterSelectorFinish:
                handlers.finish();
                break;
            default:
                break;
        }
    } catch (const std::bad_alloc&) {
        // Exceptions stop here and become result codes, because they must not unwind into the
        // host.
        SetResult(memFullErr);
    } catch (...) {
        SetResult(filterBadParameters);
    }
    // The work block a Prepare made ready serves the Start that follows it:
    // a Start that ends without a pass (the dialog cancelled, the mode
    // refused, the host's request failed), a Prepare that failed and any
    // other selector release it.
    if (selector != filterSelectorPrepare || Result() != 0) ReleasePreparedWork();
    // Reached after normal handlers and after caught exceptions alike, so a handler may return
    // early without unlocking anything itself.
    UnlockHandles();
}

namespace {

// EnterPlugin reads the system version only for About, so Start reads it again before DoStart.
void StartMain() {
    OSXVersion = GestaltSystemVersion();
    DoStart();
}

// The previous call ended with UnlockHandles, so the pointers are null here and the handles must
// be locked again. The return codes of the two writers are ignored: a failed save does not turn a
// finished filter into an error.
void FinishMain() {
    LockHandles();
    if (gParams && gData) {
        WriteScriptParameters();
        WriteRegistryParameters();
    }
}

}  // namespace

// C linkage keeps the exported name unmangled, so the host can find the entry point by name.
extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, FilterRecord* filterRecord,
                                                                  intptr_t* data, int16_t* result) {
    static const EntryHandlers handlers{DoAbout, StartMain, FinishMain};
    EnterPlugin(selector, filterRecord, data, result, handlers);
}

void DoAbout() { ShowAboutDlg(); }

// Gives the record fresh handles where they are missing, then resets the parameters to their
// defaults. Each step runs only if the result slot still reads 0, because InitParameters writes
// through gParams without a test.
void DoParameters() {
    CreateMissingHandles();
    if (Result() == 0) {
        LockHandles();
        if (Result() == 0) {
            InitParameters();
            // A newly initialized record asks for the dialog; ReadScriptParameters takes this as
            // its first answer.
            gData->ShowDialog = 1;
        }
    }
}

void DoPrepare() {
    DetectPhotoshop();
    // With both handles present they are only locked, which keeps the stored values. If either is
    // missing, DoParameters creates it and resets the parameters to their defaults.
    if (gFilterRecord->parameters && DataHandle()) {
        LockHandles();
    } else {
        DoParameters();
    }
    gFilterRecord->bufferSpace = 0;
    const VRect r = GetFilterRect();
    // The space is capped at two copies of a tile of at most 256 by 256, counting a mask as one
    // more plane. Three planes with a mask on a large image give 2 * 4 * 256 * 256 = 524288; a
    // filter area 100 wide and 50 high with three planes and no mask gives 30000.
    const int64_t w = std::min<int64_t>(RectWidth(r), 256);
    const int64_t h = std::min<int64_t>(RectHeight(r), 256);
    const int64_t p = gFilterRecord->planes + (gFilterRecord->maskData ? 1 : 0);
    const int64_t cap = 2 * p * h * w;
    // The host's figure is only ever lowered. The cap is below maxSpace at this point, so the cast
    // loses nothing, and a negative product becomes 0.
    if (gFilterRecord->maxSpace > cap) gFilterRecord->maxSpace = int32_t(std::max<int64_t>(cap, 0));
    PrepareEngine();
}

// Locks both handles and sets gParams and gData, or puts an error in the result slot and leaves
// the two pointers as they were. Callers have to check for failure before using them.
void LockHandles() {
    Handle data = DataHandle();
    if (!gFilterRecord || !gFilterRecord->parameters || !data) {
        SetResult(filterBadParameters);
        return;
    }
    HandleProcs* procs = Procs();
    if (!procs || !procs->lockProc) {
        SetResult(memFullErr);
        return;
    }
    // If only one lock succeeds, that handle stays locked until EnterPlugin's closing
    // UnlockHandles.
    auto* params = reinterpret_cast<ParamsRecord*>(procs->lockProc(gFilterRecord->parameters, true));
    auto* rec = reinterpret_cast<DataRecord*>(procs->lockProc(data, true));
    if (!params || !rec) {
        SetResult(memFullErr);
        return;
    }
    // Set together only after both locks succeeded, so code never sees one new pointer without the
    // other.
    gParams = params;
    gData = rec;
}

void UnlockHandles() {
    HandleProcs* procs = Procs();
    if (procs && procs->unlockProc) {
        if (Handle data = DataHandle()) procs->unlockProc(data);
        if (gFilterRecord && gFilterRecord->parameters) procs->unlockProc(gFilterRecord->parameters);
    }
    // Once unlocked the memory may move, so the old addresses must not outlive this call.
    gParams = nullptr;
    gData = nullptr;
}

void InitParameters() {
    static const int32_t window[8] = {100, 100, 990, 901, 100, 100, 400, 450};
    // Copies eight 32-bit values, 32 bytes in all, so Window must be at least that large.
    std::memcpy(gParams->Window, window, sizeof(window));
    ResetParameters();
}

// Loads the parameters for a Start. The registry is read first and the script descriptor second,
// so a recorded action overrides the values saved from the last run. A registry failure is
// ignored, while a script read error only turns the dialog off. *showDialog is set only when the
// result is true.
bool ReadStartParameters(bool* showDialog) {
    LockHandles();
    if (Result() != 0 || !gParams || !gData) return false;
    ReadRegistryParameters();
    uint8_t show = 0;
    const int16_t readError = ReadScriptParameters(&show);
    SanitizeParameters(gParams);
    *showDialog = readError == 0 && show != 0;
    return true;
}

void DoStart() {
    bool showDialog = false;
    // LockHandles has already put its error in the result slot.
    if (!ReadStartParameters(&showDialog)) return;

    widgetBundle = BundleGetWithIdentifier(kTonquilBundleIdentifier);
    // A missing bundle is reported but does not stop the start.
    if (!widgetBundle) DebugAlert("CFBundleGetBundleWithIdentifier FALSE");

    if (!showDialog) {
        StartWithAdvanceState();
        return;
    }
    if (!ImageModeAccepted(gFilterRecord->imageMode)) {
        DebugAlert("This Mode is Not Supported by the Plug-in");
        // The user has already seen the alert above, so the host gets the cancel code.
        SetResult(userCanceledErr);
        return;
    }
    GetPaths();
    LoadUpdateFlags();
    // Marks the time during which DoUI runs. A zero from DoUI means no pass, and the host is told
    // the user cancelled.
    DialogActive = 1;
    const int ok = DoUI();
    DialogActive = 0;
    if (ok)
        StartWithAdvanceState();
    else
        SetResult(userCanceledErr);
}

// Start does the whole image in one pass through advanceState, so nothing is left to request.
// Empty rectangles tell the host to stop calling Continue and go on to Finish.
void DoContinue() {
    const VRect empty{0, 0, 0, 0};
    SetInRect(empty);
    SetOutRect(empty);
    SetMaskRect(empty);
}

void StartWithAdvanceState() {
    FilterRecord* fr = gFilterRecord;
    fr->inLoPlane = fr->outLoPlane = 0;
    // Plane numbers start at 0 and the high one is included, so three planes are requested as 0 to
    // 2.
    fr->inHiPlane = fr->outHiPlane = int16_t(fr->planes - 1);
    GetPaths();
    const VRect r = GetFilterRect();
    SetInRect(r);
    SetOutRect(r);
    SetMaskRect(r);
    // Rates are fixed-point numbers; 1 asks for one sample per image pixel.
    fr->inputRate = FixedFromInt(1);
    fr->maskRate = FixedFromInt(1);
    const int16_t err = fr->advanceState ? fr->advanceState() : int16_t(filterBadParameters);
    // Stored before DoFilter runs, so that a code DoFilter sets is not overwritten. The buffers
    // are used only when the host granted the request.
    SetResult(err);
    if (err == 0) DoFilter();
    // Emptied whether or not the pass ran, so that the host does not take the request above as
    // still open.
    fr->inRect = Rect{0, 0, 0, 0};
    fr->outRect = Rect{0, 0, 0, 0};
    fr->maskRect = Rect{0, 0, 0, 0};
}

// Reads the action descriptor into the parameters and says in *show whether to open the dialog. A
// host without descriptor support, or one that passes no descriptor, is no error: 0 is returned
// and *show keeps the stored ShowDialog, or 1 without a data record.
int16_t ReadScriptParameters(uint8_t* show) {
    if (!show) return errMissingParameter;
    *show = gData ? gData->ShowDialog : 1;
    PIDescriptorParameters* dp = gFilterRecord ? gFilterRecord->descriptorParameters : nullptr;
    if (!dp || !dp->readDescriptorProcs || !dp->descriptor) return 0;
    ReadDescriptorProcs* rp = dp->readDescriptorProcs;
    if (!rp->openReadDescriptorProc || !rp->closeReadDescriptorProc || !rp->getKeyProc) return 0;

    // The list of expected keys ends with a 0.
    static const DescriptorKeyID expected[] = {keyNLys, keyTst1, keySgma, keyAlph, keyStrt, keyBrtn, 0};
    PIReadDescriptor reader = rp->openReadDescriptorProc(dp->descriptor, expected);
    if (reader) {
        DescriptorKeyID key = 0;
        DescriptorTypeID type = 0;
        int32_t flags = 0;
        while (rp->getKeyProc(reader, &key, &type, &flags)) {
            // A key whose value cannot be read is skipped; the others are
            // still read. Keys that name no parameter are passed over.
            ParameterIndex i{};
            if (!ParameterOfKey(key, &i)) continue;
            if (kParameters[i].type == ParameterType::Integer) {
                int32_t iv = 0;
                if (rp->getIntegerProc && rp->getIntegerProc(reader, &iv) == noErr) StoreValue(key, iv);
            } else {
                double dv = 0.0;
                if (rp->getFloatProc && rp->getFloatProc(reader, &dv) == noErr) StoreValue(key, dv);
            }
        }
        rp->closeReadDescriptorProc(reader);
        // The descriptor is used up once read. Clearing the field keeps WriteScriptParameters from
        // disposing of the same handle a second time.
        if (HandleProcs* procs = Procs(); procs && procs->disposeProc) procs->disposeProc(dp->descriptor);
        dp->descriptor = nullptr;
    }
    *show = (dp->playInfo == plugInDialogDisplay) ? 1 : 0;
    return 0;
}

// Records the current parameters for the host's actions. gParams must be locked, which FinishMain
// ensures.
int16_t WriteScriptParameters() {
    PIDescriptorParameters* dp = gFilterRecord ? gFilterRecord->descriptorParameters : nullptr;
    if (!dp || !dp->writeDescriptorProcs) return 0;
    WriteDescriptorProcs* wp = dp->writeDescriptorProcs;
    if (!wp->openWriteDescriptorProc || !wp->closeWriteDescriptorProc) return 0;
    PIWriteDescriptor writer = wp->openWriteDescriptorProc();
    if (!writer) return errMissingParameter;
    if (wp->putIntegerProc) {
        wp->putIntegerProc(writer, keyNLys, gParams->NLys);
        wp->putIntegerProc(writer, keyTst1, int32_t(gParams->Tst1));
    }
    if (wp->putFloatProc) {
        // putFloatProc takes the address of a double, so the float fields are first widened into
        // locals.
        const double s = gParams->Sgma, a = gParams->Alph, t = gParams->Strt, b = gParams->Brtn;
        wp->putFloatProc(writer, keySgma, &s);
        wp->putFloatProc(writer, keyAlph, &a);
        wp->putFloatProc(writer, keyStrt, &t);
        wp->putFloatProc(writer, keyBrtn, &b);
    }
    // The descriptor being replaced is freed first; otherwise the handle would be lost when the
    // field is overwritten.
    if (dp->descriptor) {
        if (HandleProcs* procs = Procs(); procs && procs->disposeProc) procs->disposeProc(dp->descriptor);
        dp->descriptor = nullptr;
    }
    PIDescriptorHandle out = nullptr;
    wp->closeWriteDescriptorProc(writer, &out);
    // The new handle passes to the host through the record and is not disposed of here.
    dp->descriptor = out;
    dp->recordInfo = plugInDialogOptional;
    return 0;
}

int16_t ReadRegistryParameters() {
    if (!sSPBasic) return errPlugInHostInsufficient;
    AcquiredSuite<PSDescriptorRegistryProcs> registry(kPSDescriptorRegistrySuite, 1);
    if (registry.error) return ToOSErr(registry.error);
    AcquiredSuite<PSActionDescriptorProcs> desc(kPSActionDescriptorSuite, 5);
    if (desc.error) return ToOSErr(desc.error);

    PIActionDescriptor d = nullptr;
    SPErr err = registry.suite->Get(kTonquilRegistryKey, &d);
    if (err) return ToOSErr(err);
    // No error but no descriptor means nothing has been saved under the key, so the current values
    // stand.
    if (!d) return 0;

    int32_t iv = 0;
    double dv = 0.0;
    // Each key is read on its own; one that is missing leaves its parameter as it was.
    if (desc.suite->GetInteger(d, keyNLys, &iv) == kSPNoError) StoreValue(keyNLys, iv);
    if (desc.suite->GetFloat(d, keySgma, &dv) == kSPNoError) StoreValue(keySgma, dv);
    if (desc.suite->GetFloat(d, keyAlph, &dv) == kSPNoError) StoreValue(keyAlph, dv);
    if (desc.suite->GetInteger(d, keyTst1, &iv) == kSPNoError) StoreValue(keyTst1, iv);
    if (desc.suite->GetFloat(d, keyStrt, &dv) == kSPNoError) StoreValue(keyStrt, dv);
    err = desc.suite->GetFloat(d, keyBrtn, &dv);
    if (err == kSPNoError) StoreValue(keyBrtn, dv);
    // Get hands over a descriptor that the caller must free.
    desc.suite->Free(d);
    return ToOSErr(err);
}

int16_t WriteRegistryParameters() {
    if (!sSPBasic) return errPlugInHostInsufficient;
    AcquiredSuite<PSDescriptorRegistryProcs> registry(kPSDescriptorRegistrySuite, 1);
    if (registry.error) return ToOSErr(registry.error);
    AcquiredSuite<PSActionDescriptorProcs> desc(kPSActionDescriptorSuite, 5);
    if (desc.error) return ToOSErr(desc.error);

    PIActionDescriptor d = nullptr;
    SPErr err = desc.suite->Make(&d);
    if (err) return ToOSErr(err);
    desc.suite->PutInteger(d, keyNLys, gParams->NLys);
    desc.suite->PutFloat(d, keySgma, gParams->Sgma);
    desc.suite->PutFloat(d, keyAlph, gParams->Alph);
    desc.suite->PutInteger(d, keyTst1, int32_t(gParams->Tst1));
    desc.suite->PutFloat(d, keyStrt, gParams->Strt);
    desc.suite->PutFloat(d, keyBrtn, gParams->Brtn);
    // The last argument asks for the entry to persist beyond this session. The status is kept in
    // err so that the descriptor can be freed on failure too.
    err = registry.suite->Register(kTonquilRegistryKey, d, true);
    desc.suite->Free(d);
    return ToOSErr(err);
}

// Tests for the action suites by using them rather than by asking the host its name: both must be
// acquired and a trial reference must be made, which is freed at once.
bool DetectPhotoshop() {
    if (!sSPBasic) return false;
    {
        AcquiredSuite<PSActionDescriptorProcs> desc(kPSActionDescriptorSuite, 5);
        if (desc.error) return false;
    }
    AcquiredSuite<PSActionReferenceProcs> ref(kPSActionReferenceSuite, 3);
    if (ref.error) return false;
    PIActionReference r = nullptr;
    if (ref.suite->Make(&r) == kSPNoError && r) {
        ref.suite->Free(r);
        return true;
    }
    return false;
}
