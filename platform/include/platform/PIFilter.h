// The host filter interface as this plug-in and our own host program see it:
// the filter record with its callbacks, host handles, descriptor parameters,
// the basic suite and the suites acquired through it, document and layer
// descriptions, channel ports and colour services.
//
// Both sides of the interface (the plug-in in host/ and the host program in
// filterhost/) are built from this one header, so the layout here is the
// layout of the calls.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int16_t OSErr;
typedef int32_t SPErr;
typedef int32_t Fixed;          // 16.16 fixed point
typedef unsigned char Boolean;
typedef char* Ptr;
typedef char** Handle;          // host handle: pointer to the host's master pointer
typedef uint32_t DescriptorKeyID;
typedef uint32_t DescriptorTypeID;
typedef uint32_t DescriptorClassID;
typedef uint32_t DescriptorEnumID;
typedef uint32_t DescriptorEnumTypeID;
typedef Handle PIDescriptorHandle;

// A four-character code as an int32 whose most significant byte is the
// first character: FourCC("NLys") == 0x4E4C7973.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// ---------------------------------------------------------------- results
enum : int16_t {
    noErr = 0,
    memFullErr = -108,
    userCanceledErr = -128,
    errMissingParameter = -1715,
    errWrongDataType = -1703,
    filterBadParameters = -30100,
    errPlugInHostInsufficient = -30900,
};
constexpr SPErr kSPNoError = 0;
constexpr SPErr kSPSuiteNotFoundError = 0x53214e66;  // 'S!Nf'
constexpr SPErr kSPBadParameterError = 0x50617221;   // 'Par!'

// ---------------------------------------------------------------- selectors
enum : int16_t {
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5,
};

// ---------------------------------------------------------------- image modes
enum : int16_t {
    plugInModeBitmap = 0,
    plugInModeGrayScale = 1,
    plugInModeIndexedColor = 2,
    plugInModeRGBColor = 3,
    plugInModeCMYKColor = 4,
    plugInModeHSLColor = 5,
    plugInModeHSBColor = 6,
    plugInModeMultichannel = 7,
    plugInModeDuotone = 8,
    plugInModeLabColor = 9,
    plugInModeGray16 = 10,
    plugInModeRGB48 = 11,
    plugInModeLab48 = 12,
    plugInModeCMYK64 = 13,
    plugInModeDeepMultichannel = 14,
    plugInModeDuotone16 = 15,
};

// ---------------------------------------------------------------- geometry
struct Rect {
    int16_t top, left, bottom, right;
};
struct VRect {
    int32_t top, left, bottom, right;
};
struct Point {
    int16_t v, h;
};
struct VPoint {
    int32_t v, h;
};

// ---------------------------------------------------------------- host handles
typedef Handle (*NewPIHandleProc)(int32_t size);
typedef void (*DisposePIHandleProc)(Handle h);
typedef int32_t (*GetPIHandleSizeProc)(Handle h);
typedef OSErr (*SetPIHandleSizeProc)(Handle h, int32_t newSize);
typedef Ptr (*LockPIHandleProc)(Handle h, Boolean moveHigh);
typedef void (*UnlockPIHandleProc)(Handle h);

struct HandleProcs {
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    NewPIHandleProc newProc;
    DisposePIHandleProc disposeProc;
    GetPIHandleSizeProc getSizeProc;
    SetPIHandleSizeProc setSizeProc;
    LockPIHandleProc lockProc;
    UnlockPIHandleProc unlockProc;
};

// ---------------------------------------------------------------- descriptors
// Keys and their types inside a descriptor.
enum : uint32_t {
    typeInteger = FourCC("long"),
    typeFloat = FourCC("doub"),
    typeBoolean = FourCC("bool"),
    typeChar = FourCC("TEXT"),
    typeEnumerated = FourCC("enum"),
    typeObject = FourCC("Objc"),
};

typedef struct PIOpaqueReadDescriptor* PIReadDescriptor;
typedef struct PIOpaqueWriteDescriptor* PIWriteDescriptor;

typedef PIReadDescriptor (*OpenReadDescriptorProc)(PIDescriptorHandle descriptor,
                                                   const DescriptorKeyID* expectedKeys);
typedef OSErr (*CloseReadDescriptorProc)(PIReadDescriptor reader);
typedef Boolean (*GetKeyProc)(PIReadDescriptor reader, DescriptorKeyID* key, DescriptorTypeID* type,
                              int32_t* flags);
typedef OSErr (*GetIntegerProc)(PIReadDescriptor reader, int32_t* value);
typedef OSErr (*GetFloatProc)(PIReadDescriptor reader, double* value);
typedef OSErr (*GetBooleanProc)(PIReadDescriptor reader, Boolean* value);

struct ReadDescriptorProcs {
    int16_t readDescriptorProcsVersion;
    int16_t numReadDescriptorProcs;
    OpenReadDescriptorProc openReadDescriptorProc;
    CloseReadDescriptorProc closeReadDescriptorProc;
    GetKeyProc getKeyProc;
    GetIntegerProc getIntegerProc;
    GetFloatProc getFloatProc;
    GetBooleanProc getBooleanProc;
};

typedef PIWriteDescriptor (*OpenWriteDescriptorProc)();
typedef OSErr (*CloseWriteDescriptorProc)(PIWriteDescriptor writer, PIDescriptorHandle* descriptor);
typedef OSErr (*PutIntegerProc)(PIWriteDescriptor writer, DescriptorKeyID key, int32_t value);
typedef OSErr (*PutFloatProc)(PIWriteDescriptor writer, DescriptorKeyID key, const double* value);
typedef OSErr (*PutBooleanProc)(PIWriteDescriptor writer, DescriptorKeyID key, Boolean value);

struct WriteDescriptorProcs {
    int16_t writeDescriptorProcsVersion;
    int16_t numWriteDescriptorProcs;
    OpenWriteDescriptorProc openWriteDescriptorProc;
    CloseWriteDescriptorProc closeWriteDescriptorProc;
    PutIntegerProc putIntegerProc;
    PutFloatProc putFloatProc;
    PutBooleanProc putBooleanProc;
};

// playInfo: what the host asks of this run.
enum : int16_t {
    plugInDialogDontDisplay = 0,
    plugInDialogDisplay = 1,
    plugInDialogSilent = 2,
};
// recordInfo: what the plug-in tells the host about recording.
enum : int16_t {
    plugInDialogOptional = 0,
    plugInDialogRequired = 1,
    plugInDialogNone = 2,
};

struct PIDescriptorParameters {
    int16_t descriptorParametersVersion;
    int16_t playInfo;
    int16_t recordInfo;
    PIDescriptorHandle descriptor;
    WriteDescriptorProcs* writeDescriptorProcs;
    ReadDescriptorProcs* readDescriptorProcs;
};

// ---------------------------------------------------------------- basic suite
struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, int32_t version);
    Boolean (*IsEqual)(const char* token1, const char* token2);
    SPErr (*AllocateBlock)(size_t size, void** block);
    SPErr (*FreeBlock)(void* block);
    SPErr (*ReallocateBlock)(void* block, size_t newSize, void** newblock);
    SPErr (*Undefined)();
};

// ---------------------------------------------------------------- action suites
typedef struct PIOpaqueActionDescriptor* PIActionDescriptor;
typedef struct PIOpaqueActionReference* PIActionReference;

#define kPSDescriptorRegistrySuite "61e608b0-40fd-11d1-8da3-00c04fd5f7ee"
#define kPSActionDescriptorSuite "df135115-c769-11d0-8079-00c04fd7ec47"
#define kPSActionReferenceSuite "df135117-c769-11d0-8079-00c04fd7ec47"
#define kPSBasicActionControlSuite "3eb7c480-8797-11d1-8da7-00c04fd5f7ee"
#define kPSChannelPortsSuite "Photoshop ChannelPorts Suite for Plug-ins"
#define kPSColorSpaceSuite "Photoshop ColorSpace Suite for Plug-ins"

struct PSDescriptorRegistryProcs {
    SPErr (*Register)(const char* key, PIActionDescriptor descriptor, Boolean isPersistent);
    SPErr (*Erase)(const char* key);
    SPErr (*Get)(const char* key, PIActionDescriptor* descriptor);
};

struct PSActionDescriptorProcs {
    SPErr (*Make)(PIActionDescriptor* descriptor);
    SPErr (*Free)(PIActionDescriptor descriptor);
    SPErr (*GetType)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type);
    SPErr (*GetKey)(PIActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key);
    SPErr (*HasKey)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* hasKey);
    SPErr (*GetCount)(PIActionDescriptor descriptor, uint32_t* count);
    SPErr (*Clear)(PIActionDescriptor descriptor);
    SPErr (*PutInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    SPErr (*PutFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double value);
    SPErr (*PutBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean value);
    SPErr (*PutString)(PIActionDescriptor descriptor, DescriptorKeyID key, const char* cstr);
    SPErr (*GetInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    SPErr (*GetFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double* value);
    SPErr (*GetBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* value);
    SPErr (*GetStringLength)(PIActionDescriptor descriptor, DescriptorKeyID key, uint32_t* length);
    SPErr (*GetString)(PIActionDescriptor descriptor, DescriptorKeyID key, char* cstr, uint32_t maxLength);
    // An object value: a descriptor of its own with a class. PutObject keeps a
    // copy of `value`; GetObject hands out a new descriptor the caller frees.
    SPErr (*PutObject)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID type,
                       PIActionDescriptor value);
    SPErr (*GetObject)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* type,
                       PIActionDescriptor* value);
};

struct PSActionReferenceProcs {
    SPErr (*Make)(PIActionReference* reference);
    SPErr (*Free)(PIActionReference reference);
    SPErr (*PutName)(PIActionReference reference, DescriptorClassID desiredClass, const char* cstrValue);
    SPErr (*PutIndex)(PIActionReference reference, DescriptorClassID desiredClass, uint32_t value);
    SPErr (*PutEnumerated)(PIActionReference reference, DescriptorClassID desiredClass,
                           DescriptorEnumTypeID type, DescriptorEnumID value);
    SPErr (*PutProperty)(PIActionReference reference, DescriptorClassID desiredClass, DescriptorKeyID value);
};

struct PSBasicActionControlProcs {
    SPErr (*Get)(PIActionDescriptor* result, PIActionReference reference);
    // The key the host uses for a key known by name ("limited"), as four
    // characters or a number the host assigns while it runs.
    SPErr (*StringIDToTypeID)(const char* stringID, DescriptorTypeID* typeID);
};

// ---------------------------------------------------------------- pixels
struct PixelMemoryDesc {
    void* data;
    int32_t rowBits;
    int32_t colBits;
    int32_t bitOffset;
    int32_t depth;
};

struct PSScaling {
    VRect sourceRect;
    VRect destinationRect;
};

typedef struct PIOpaqueChannelReadPort* PIChannelPort;
typedef PIChannelPort ChannelReadPort;

struct PSChannelPortsSuite1 {
    SPErr (*CountLevels)(PIChannelPort port, int32_t* count);
    SPErr (*GetDepth)(PIChannelPort port, int32_t* depth);
    SPErr (*GetDataBounds)(PIChannelPort port, VRect* bounds);
    SPErr (*CanRead)(PIChannelPort port, Boolean* canRead);
    SPErr (*ReadPixelsFromLevel)(PIChannelPort port, int32_t level, VRect* rect,
                                 const PixelMemoryDesc* destination);
    // Reads scaling->sourceRect (document coordinates) resized to
    // scaling->destinationRect; only the part inside *writeRect (destination
    // coordinates, its top-left at the destination's bitOffset) is written,
    // and *writeRect becomes what was written.
    SPErr (*ReadScaledPixels)(PIChannelPort port, VRect* writeRect, const PSScaling* scaling,
                              const PixelMemoryDesc* destination);
};

// Reads a channel into a planar destination: scaling->sourceRect (document
// coordinates) resized to scaling->destinationRect; the part inside
// *writeRect (destination coordinates, whose top-left lands at the
// destination's bitOffset) is written and reported in *wroteRect. Without a
// scaling, or with two equal rectangles, destination coordinates are
// document coordinates.
typedef OSErr (*ReadPixelsProc)(ChannelReadPort port, const PSScaling* scaling, const VRect* writeRect,
                                const PixelMemoryDesc* destination, VRect* wroteRect);

struct ChannelPortProcs {
    int16_t channelPortProcsVersion;
    int16_t numChannelPortProcs;
    ReadPixelsProc readPixelsProc;
};

// Colour spaces of the colour services and the colour-space suite.
enum : int16_t {
    plugIncolorServicesRGBSpace = 0,
    plugIncolorServicesHSBSpace = 1,
    plugIncolorServicesCMYKSpace = 2,
    plugIncolorServicesLabSpace = 3,
    plugIncolorServicesGraySpace = 4,
    plugIncolorServicesHSLSpace = 5,
};
// As a result space of the choose selector: the space the user picked in,
// which the host reports back in resultSpace.
constexpr int16_t plugIncolorServicesChosenSpace = -1;
enum : int16_t {
    plugIncolorServicesChooseColor = 0,
    plugIncolorServicesConvertColor = 1,
};

struct ColorServicesInfo {
    int32_t infoSize;
    int16_t selector;
    int16_t sourceSpace;
    int16_t resultSpace;
    Boolean resultGamutInfoValid;
    Boolean resultInGamut;
    int16_t colorComponents[4];
    const char* pickerPrompt;
};
typedef OSErr (*ColorServicesProc)(ColorServicesInfo* info);

typedef uint8_t Color8[4];
typedef uint16_t Color16[4];

struct PSColorSpaceSuite1 {
    SPErr (*Convert8)(int16_t inputCSpace, int16_t outputCSpace, Color8* colorArray, int16_t count);
    SPErr (*Convert16)(int16_t inputCSpace, int16_t outputCSpace, Color16* colorArray, int16_t count);
};

// ---------------------------------------------------------------- documents
struct ReadChannelDesc {
    int32_t minVersion;
    int32_t maxVersion;
    ReadChannelDesc* next;
    PIChannelPort port;
    VRect bounds;
    int32_t depth;
    const char* name;
    int16_t channelType;
    Boolean shown;
    Boolean target;
};

struct ReadLayerDesc {
    int32_t minVersion;
    int32_t maxVersion;
    ReadLayerDesc* next;
    ReadChannelDesc* compositeChannelsList;
    ReadChannelDesc* transparency;
    ReadChannelDesc* layerMask;
    const char* name;
    Boolean isVisible;
    uint8_t opacity;  // 0..255
};

struct ReadImageDocumentDesc {
    int32_t minVersion;
    int32_t maxVersion;
    int32_t imageMode;
    int32_t depth;
    VRect bounds;
    ReadChannelDesc* targetCompositeChannels;
    ReadChannelDesc* targetTransparency;
    ReadChannelDesc* mergedCompositeChannels;
    ReadChannelDesc* mergedTransparency;
    ReadChannelDesc* selection;
    ReadLayerDesc* layersDescriptor;
    int32_t targetLayerIndex;  // index in layersDescriptor, bottom-up; -1 when none
};

// ---------------------------------------------------------------- the filter record
struct BigDocumentStruct {
    int32_t PluginUsing32BitCoordinates;
    VPoint imageSize32;
    VRect filterRect32;
    VRect inRect32;
    VRect outRect32;
    VRect maskRect32;
    VPoint floatCoord32;
    VPoint wholeSize32;
};

typedef Boolean (*TestAbortProc)();
typedef void (*ProgressProc)(int32_t done, int32_t total);
typedef OSErr (*AdvanceStateProc)();

struct FilterRecord {
    int32_t serialNumber;
    TestAbortProc abortProc;
    ProgressProc progressProc;
    Handle parameters;

    Point imageSize;
    int16_t planes;
    Rect filterRect;

    int32_t maxSpace;
    int32_t bufferSpace;

    Rect inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    Rect outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;

    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;

    Boolean isFloating;
    Boolean haveMask;
    Rect maskRect;
    void* maskData;
    int32_t maskRowBytes;

    int16_t imageMode;
    Point floatCoord;
    Point wholeSize;

    AdvanceStateProc advanceState;
    HandleProcs* handleProcs;

    Fixed inputRate;
    Fixed maskRate;
    ColorServicesProc colorServices;

    int16_t inputPadding;
    int16_t outputPadding;
    int16_t maskPadding;

    PIDescriptorParameters* descriptorParameters;
    ChannelPortProcs* channelPortProcs;
    ReadImageDocumentDesc* documentInfo;
    SPBasicSuite* sSPBasic;
    void* plugInRef;
    int32_t depth;  // bits per sample; 0 is read as 8

    BigDocumentStruct* bigDocumentData;
};

// Paddings the host understands besides a plain value 0..255.
enum : int16_t {
    plugInWantsEdgeReplication = -1,
    plugInDoesNotWantPadding = -2,
    plugInWantsErrorOnBoundsException = -3,
};

// The About selector hands this record instead of a FilterRecord.
struct AboutRecord {
    void* platformData;
    SPBasicSuite* sSPBasic;
    void* plugInRef;
};

// The exported entry point.
extern "C" {
typedef void (*PluginMainProc)(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result);
}

constexpr Fixed FixedFromInt(int32_t v) { return Fixed(uint32_t(v) << 16); }
inline Fixed FixedFromDouble(double v) { return Fixed(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
inline double FixedToDouble(Fixed f) { return double(f) / 65536.0; }
