// The callbacks filterhost hands to the plug-in: the filter record's
// handle, progress, abort and descriptor procedures, and the suites of the
// basic suite. They serve the host of the current call (CurrentHost()); each
// family is defined in a file of its own:
//   HandleSuite.cpp     handles, progress and abort, the basic suite itself
//   DescriptorProcs.cpp the filter record's descriptor read and write procs
//   ActionSuites.cpp    the registry, action descriptor, action reference and
//                       basic action control suites
//   Layers.cpp          channel ports, read-pixels, colour space and colour
//                       services (ColorPicker.cpp: the colour picker window)
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "filterhost/Host.h"

namespace fh {

struct HandleBlock {
    char* ptr = nullptr;  // the master pointer: a Handle points here
    int32_t size = 0;
    int32_t locks = 0;
};

// Descriptor readers and writers handed out through the descriptor procs.
struct Reader {
    Descriptor d;
    size_t next = 0;
    long current = -1;
};
struct Writer {
    Descriptor d;
};

// The descriptor type of a value.
DescriptorTypeID TypeOf(const Value& v);
// "name/version", as disabledSuites names a suite.
std::string SuiteId(const char* name, int32_t version);

// The suites of the basic suite other than the ones of layers and colours.
const PSDescriptorRegistryProcs* RegistrySuite();
const PSActionDescriptorProcs* DescriptorSuite();
const PSActionReferenceProcs* ReferenceSuite();
const PSBasicActionControlProcs* ControlSuite();

struct HostCallbacks {
    static Host* H() { return CurrentHost(); }

    // Handles
    static Handle NewHandle(int32_t size);
    static void DisposeHandle(Handle h);
    static int32_t GetSize(Handle h);
    static OSErr SetSize(Handle h, int32_t size);
    static Ptr Lock(Handle h, Boolean);
    static void Unlock(Handle h);

    // Progress and abort
    static void Progress(int32_t done, int32_t total);
    static Boolean Abort();
    static OSErr Advance();

    // Descriptor procs
    static PIReadDescriptor OpenRead(PIDescriptorHandle h, const DescriptorKeyID*);
    static OSErr CloseRead(PIReadDescriptor token);
    static Boolean GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescriptorTypeID* type, int32_t* flags);
    static const Value* Current(PIReadDescriptor token);
    static OSErr GetInteger(PIReadDescriptor token, int32_t* v);
    static OSErr GetFloat(PIReadDescriptor token, double* v);
    static OSErr GetBoolean(PIReadDescriptor token, Boolean* v);
    static PIWriteDescriptor OpenWrite();
    static OSErr CloseWrite(PIWriteDescriptor token, PIDescriptorHandle* out);
    static OSErr PutInteger(PIWriteDescriptor token, DescriptorKeyID key, int32_t v);
    static OSErr PutFloat(PIWriteDescriptor token, DescriptorKeyID key, const double* v);
    static OSErr PutBoolean(PIWriteDescriptor token, DescriptorKeyID key, Boolean v);

    // Basic suite
    static SPErr Acquire(const char* name, int32_t version, const void** suite);
    static SPErr Release(const char* name, int32_t version);
    static Boolean IsEqual(const char* a, const char* b);
    static SPErr Allocate(size_t size, void** block);
    static SPErr Free(void* block);
    static SPErr Reallocate(void* block, size_t size, void** out);
    static SPErr Undefined();

    // Registry suite
    static SPErr RegRegister(const char* key, PIActionDescriptor d, Boolean persistent);
    static SPErr RegErase(const char* key);
    static SPErr RegGet(const char* key, PIActionDescriptor* out);

    // Action descriptor suite
    static Descriptor* D(PIActionDescriptor d);
    static SPErr DMake(PIActionDescriptor* out);
    static SPErr DFree(PIActionDescriptor d);
    static SPErr DGetType(PIActionDescriptor d, DescriptorKeyID key, DescriptorTypeID* type);
    static SPErr DGetKey(PIActionDescriptor d, uint32_t index, DescriptorKeyID* key);
    static SPErr DHasKey(PIActionDescriptor d, DescriptorKeyID key, Boolean* has);
    static SPErr DGetCount(PIActionDescriptor d, uint32_t* count);
    static SPErr DClear(PIActionDescriptor d);
    static SPErr DPut(PIActionDescriptor d, DescriptorKeyID key, Value v);
    static SPErr DPutInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t v);
    static SPErr DPutFloat(PIActionDescriptor d, DescriptorKeyID key, double v);
    static SPErr DPutBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean v);
    static SPErr DPutString(PIActionDescriptor d, DescriptorKeyID key, const char* s);
    static const Value* DValue(PIActionDescriptor d, DescriptorKeyID key, Value::Type type, SPErr* err);
    static SPErr DGetInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t* out);
    static SPErr DGetFloat(PIActionDescriptor d, DescriptorKeyID key, double* out);
    static SPErr DGetBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean* out);
    static SPErr DGetStringLength(PIActionDescriptor d, DescriptorKeyID key, uint32_t* len);
    static SPErr DGetString(PIActionDescriptor d, DescriptorKeyID key, char* out, uint32_t max);
    static SPErr DPutObject(PIActionDescriptor d, DescriptorKeyID key, DescriptorClassID cls, PIActionDescriptor value);
    static SPErr DGetObject(PIActionDescriptor d, DescriptorKeyID key, DescriptorClassID* cls, PIActionDescriptor* value);
    // The object values of a descriptor handed out (created when missing).
    static std::vector<std::pair<uint32_t, DescriptorObject>>& Objects(const Descriptor* d);
    static const DescriptorObject* FindObject(const Descriptor* d, uint32_t key);
    static void EraseObject(const Descriptor* d, uint32_t key);
    // Registers a new descriptor with these values and objects; its handle.
    static PIActionDescriptor Hand(Descriptor values, std::vector<std::pair<uint32_t, DescriptorObject>> objects);

    // Action reference suite
    static Reference* R(PIActionReference r);
    static SPErr RMake(PIActionReference* out);
    static SPErr RFree(PIActionReference r);
    static SPErr RPutName(PIActionReference r, DescriptorClassID cls, const char* name);
    static SPErr RPutIndex(PIActionReference r, DescriptorClassID cls, uint32_t index);
    static SPErr RPutEnumerated(PIActionReference r, DescriptorClassID cls, DescriptorEnumTypeID type,
                                DescriptorEnumID value);
    static SPErr RPutProperty(PIActionReference r, DescriptorClassID cls, DescriptorKeyID key);

    // Basic action control suite
    static SPErr ControlGet(PIActionDescriptor* result, PIActionReference r);
    static SPErr ControlStringIDToTypeID(const char* stringID, DescriptorTypeID* typeID);
};

// The key the host gives a key known by name: four characters when the name
// has four, else a number assigned at the first request and kept while the
// program runs.
DescriptorTypeID TypeIDOfString(const std::string& stringID);
// Whether a reference asks for the application (`capp` by `Ordn`/`Trgt`).
bool IsApplicationReference(const Reference& ref);

// The host's colour picker, a window titled with the prompt and starting at
// rgb: true with the chosen colour in rgb, false when the user cancels or no
// user can reach a window (no display, or a platform that draws nowhere),
// unless the host's onColorPickerShown is set.
bool PickColorInWindow(Host& host, const char* prompt, uint8_t rgb[3]);

}  // namespace fh
