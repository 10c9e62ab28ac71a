/*
 * Receives the host's call and hands it to the About, start and finish handlers. Start reads the
 * stored parameters, runs the dialog if asked to, and then either goes on to the filter pass or
 * leaves userCanceledErr in the result slot. Finish writes the parameters back to the descriptor
 * and the registry. The handlers share the global record, parameter, data and result pointers, so
 * each helper checks the ones it uses for null. The rest allocates and resets the parameter
 * records, maps the mode to and from its script code, and asks the host for its version.
 */
#include "host/EntryVariants.h"

#include "host/Driver.h"
#include "host/Interface.h"
#include "host/Plugin.h"
#include "host/Suites.h"
#include "platform/Bundle.h"
#include "platform/System.h"
#include "settings/Paths.h"
#include "settings/UpdateFlags.h"

namespace {

void SetResult(int16_t r) {
    if (gResult) *gResult = r;
}

int16_t Result() { return gResult ? *gResult : int16_t(0); }

Handle NewRecordHandle(int32_t size) {
    HandleProcs* procs = gFilterRecord ? gFilterRecord->handleProcs : nullptr;
    return (procs && procs->newProc) ? procs->newProc(size) : nullptr;
}

void AboutCocoa() {
    // The toolkit is made ready for the About window before it opens.
    EnsureInterfaceApplication();
    DoAbout();
}

// Start: the values of the registry and then of the descriptor, and the show
// decision read once and handed on (the descriptor is consumed by reading).
void StartCocoa() {
    bool showDialog = false;
    // On false the start ends here, with the result slot left as it stands.
    if (!ReadStartParameters(&showDialog)) return;
    if (showDialog) EnsureInterfaceApplication();
    OSXVersion = GestaltSystemVersion();
    // False means a cancelled dialog or an unsupported image mode; both end as a user cancel.
    // Without a dialog the answer is true and the pass starts at once.
    if (doStartCocoa(showDialog))
        StartWithAdvanceState();
    else
        SetResult(userCanceledErr);
}

void FinishCocoa() { DoFinish(); }

constexpr int32_t kModeCode0 = int32_t(FourCC("moD0"));

}  // namespace

extern "C" __attribute__((visibility("default"))) void PluginMainCocoa(int16_t selector, FilterRecord* filterRecord,
                                                                       intptr_t* data, int16_t* result) {
    // The initialisers are positional: About, start, finish, in the field order of EntryHandlers.
    static const EntryHandlers handlers{AboutCocoa, StartCocoa, FinishCocoa};
    EnterPlugin(selector, filterRecord, data, result, handlers);
}

bool doStartCocoa(bool showDialog) {
    // A failed lookup raises an alert but does not stop the start, and the next start tries again
    // because the pointer is still null.
    if (!widgetBundle) {
        widgetBundle = BundleGetWithIdentifier(kTonquilBundleIdentifier);
        if (!widgetBundle) DebugAlert("CFBundleGetBundleWithIdentifier FALSE");
    }
    bool run = true;
    if (showDialog) {
        pluginBundle = cocoaBundle = BundleGetWithIdentifier(kTonquilBundleIdentifier);
        if (!pluginBundle) DebugAlert("NSBundle bundleWithIdentifier FALSE");
        if (!gFilterRecord || !ImageModeAccepted(gFilterRecord->imageMode)) {
            DebugAlert("This Mode is Not Supported by the Plug-in");
            run = false;
        } else {
            GetPaths();
            LoadUpdateFlags();
            // DialogActive is raised just around DoUI. The driver and the progress calls read it
            // to tell a preview from a direct pass, so it must be 0 again before
            // StartWithAdvanceState.
            DialogActive = 1;
            run = DoUI() != 0;
            DialogActive = 0;
        }
        pluginBundle = cocoaBundle = nullptr;
    }
    return run;
}

int16_t DoFinish() {
    LockHandles();
    // With either record missing nothing is written, and the code already in the result slot is
    // returned.
    if (!gParams || !gData) return Result();
    WriteScriptParameters();
    return WriteRegistryParameters();
}

void CreateParametersHandle() {
    // An existing handle is kept, so a repeated call cannot replace stored parameters. A host
    // without handle procedures ends in memFullErr, like a failed allocation.
    if (!gFilterRecord || gFilterRecord->parameters) return;
    if (Handle h = NewRecordHandle(int32_t(sizeof(ParamsRecord))))
        gFilterRecord->parameters = h;
    else
        SetResult(memFullErr);
}

void CreateDataHandle() {
    if (!gDataHandle || *gDataHandle) return;
    if (Handle h = NewRecordHandle(int32_t(sizeof(DataRecord))))
        *gDataHandle = reinterpret_cast<intptr_t>(h);
    else
        SetResult(memFullErr);
}

void InitData() {
    if (gData) gData->ShowDialog = 1;
}

void ResetParameters() {
    InitData();
    ResetParametersInner();
}

void ResetParametersInner() {
    // Comes before the record changes, because doEngine copies *gParams and may be running for a
    // preview.
    DoBreak();
    if (gParams) {
        SetParameterDefaults(gParams);
        // These three follow SetParameterDefaults so that their values win over whatever it set.
        gParams->Reserve = 10.0f;
        gParams->MakeOpaque = 0;
        gParams->Percent = 100.0f;
    }
    _alphaOld = -1.0f;
}

void ResetAllInnerFlags() {}

void SaveLocalDataToFile(PIActionDescriptor, const PSActionDescriptorProcs*) {}

// Value 2 becomes kModeCode0 + 2; a value outside 0 to 3, such as 7, becomes kModeCode0 + 1.
int32_t DialogToScript(int16_t value) { return kModeCode0 + ((value >= 0 && value <= 3) ? value : 1); }

int16_t ScriptToDialog(int32_t code) {
    // Subtracted in 64 bits, since an arbitrary script code could overflow 32. Unknown codes come
    // back as mode 1, matching DialogToScript.
    const int64_t v = int64_t(code) - kModeCode0;
    return (v >= 0 && v <= 3) ? int16_t(v) : int16_t(1);
}

// Returns the host's major version, -1 when the application descriptor has a true "limited" key,
// or 0 when the version cannot be learned.
int32_t GetPSVersionInfo() {
    AcquiredSuite<PSActionDescriptorProcs> desc(kPSActionDescriptorSuite, 2);
    AcquiredSuite<PSActionReferenceProcs> ref(kPSActionReferenceSuite, 2);
    AcquiredSuite<PSBasicActionControlProcs> control(kPSBasicActionControlSuite, 3);
    if (!desc.suite || !ref.suite || !control.suite) return 0;
    PIActionReference r = nullptr;
    if (ref.suite->Make(&r) != kSPNoError || !r) return 0;
    PIActionDescriptor app = nullptr;
    SPErr err = ref.suite->PutEnumerated(r, FourCC("capp"), FourCC("Ordn"), FourCC("Trgt"));
    if (err == kSPNoError) err = control.suite->Get(&app, r);
    // Freed before err is examined, so that success and failure both release the reference.
    ref.suite->Free(r);
    if (err != kSPNoError || !app) {
        if (app) desc.suite->Free(app);
        return 0;
    }
    int32_t version = 0;
    DescriptorTypeID limitedKey = 0;
    Boolean has = 0, limited = 0;
    // The key is looked up before it is read; a failure at any step counts as not limited and
    // falls through to the version query.
    if (control.suite->StringIDToTypeID && control.suite->StringIDToTypeID("limited", &limitedKey) == kSPNoError &&
        desc.suite->HasKey(app, limitedKey, &has) == kSPNoError && has &&
        desc.suite->GetBoolean(app, limitedKey, &limited) == kSPNoError && limited) {
        version = -1;
    } else if (desc.suite->GetObject) {
        DescriptorClassID cls = 0;
        PIActionDescriptor hostVersion = nullptr;
        if (desc.suite->GetObject(app, FourCC("HstV"), &cls, &hostVersion) == kSPNoError && hostVersion) {
            int32_t major = 0;
            if (desc.suite->GetInteger(hostVersion, FourCC("VrsM"), &major) == kSPNoError) version = major;
            desc.suite->Free(hostVersion);
        }
    }
    desc.suite->Free(app);
    return version;
}
