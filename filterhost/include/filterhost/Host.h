// Our host program's core: it loads a plug-in bundle as an image editor
// does, keeps a document, a persistent registry and the records' handles,
// and calls the plug-in's entry point with the filter selectors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "filterhost/Descriptor.h"
#include "filterhost/Document.h"
#include "filterhost/Layers.h"
#include "platform/PIFilter.h"

class QWidget;

namespace fh {

class StagedFile;

// The host's persistent descriptor registry. The file is shared by every
// plug-in the host runs: what it holds of others is written back as it was.
struct Registry {
    struct Entry {
        Descriptor descriptor;
        bool persistent = false;
    };
    std::map<std::string, Entry> entries;
    // The entries' text as the file held it: an entry whose values are still
    // those is written back in it.
    std::map<std::string, std::string> asRead;
    // Entries the descriptor reader cannot read (another plug-in's kinds of
    // value): kept out of the plug-ins' reach and written back as they are.
    struct Unread {
        std::string json;    // the entry's text as the file held it
        std::string reason;  // why it is not read
    };
    std::map<std::string, Unread> unread;
    // The file Load found the path to name: the path, or where its link leads.
    std::string file;

    // A missing file is an empty registry; a file that is no JSON object is
    // an error. A path that is a symbolic link names the file it leads to.
    bool Load(const std::string& path, std::string* error);
    // Persistent entries only, through a temporary file and a rename.
    bool Save(const std::string& path, std::string* error) const;
    // The same file written under a temporary name beside the file the path
    // names (the target of a link, which stays); the caller puts it in place
    // (StagedFile::Commit).
    bool Stage(const std::string& path, StagedFile* file, std::string* error) const;
};

// One part of an action reference.
struct ReferencePart {
    enum class Form { Name, Index, Enumerated, Property } form = Form::Name;
    uint32_t desiredClass = 0;
    std::string name;
    uint32_t index = 0;
    uint32_t enumType = 0, enumValue = 0;
    uint32_t property = 0;
};
using Reference = std::vector<ReferencePart>;

// An object value of a descriptor handed out through the action descriptor
// suite: its class, its plain values and its own objects, by key.
struct DescriptorObject {
    uint32_t cls = 0;
    Descriptor values;
    std::vector<std::pair<uint32_t, DescriptorObject>> objects;
};

// What the host says about itself when a plug-in asks for the application
// (a reference to the class `capp` by the enumerated value `Ordn`/`Trgt`):
// the boolean under the key named "limited", and the object `HstV` whose
// integer `VrsM` is the host's major version.
struct ApplicationInfo {
    bool limited = false;
    std::optional<int32_t> majorVersion = 1;  // none: the answer has no `HstV`
};

// The colour a user picks in the host's colour picker, or the picker cancelled.
struct ColorChoice {
    bool cancel = false;
    int16_t space = plugIncolorServicesRGBSpace;  // the space the colour is given in
    int16_t components[4] = {0, 0, 0, 0};         // 0..255 each
};

// What a host request delivered: the buffers live until the next request.
struct Request {
    VRect inRect{}, outRect{}, maskRect{};
    int16_t inLoPlane = 0, inHiPlane = -1, outLoPlane = 0, outHiPlane = -1;
    Fixed inputRate = 0x10000;
    int16_t inputPadding = 0, outputPadding = 0;
    std::vector<uint8_t> in, out;  // copies, unless served from the documents' rows
    uint8_t* inData = nullptr;     // what the plug-in is handed: into the copies or the documents
    uint8_t* outData = nullptr;
    int32_t inRowBytes = 0, outRowBytes = 0;
    bool outInPlace = false;  // outData points into the result's rows: nothing to commit
    bool valid = false;
};

struct HostOptions {
    int32_t maxSpace = 1000000000;  // the memory allowance offered to the plug-in
    bool bigDocument = true;        // offer 32-bit coordinates
    int32_t extraRowBytes = 0;      // bytes of slack at the end of every buffer row
    bool rowsInPlace = true;        // full-rate requests inside the picture get the documents' own rows
    bool withMaskData = false;      // a selection mask is present (maskData not null)
    // What the host offers a filter that reads layers and converts colours;
    // a test takes each away by clearing it.
    bool documentInfo = true;       // the document description (documentInfo)
    bool readPixels = true;         // the read-pixels procedure (channelPortProcs)
    bool colorServices = true;      // the colour-services procedure
    int32_t documentMinVersion = 0; // version range of the document description
    int32_t documentMaxVersion = 2;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // dlopen the bundle's library and find the entry point its Info.plist names.
    bool LoadBundle(const std::string& bundleDir, std::string* error);
    // Call an entry point linked into this process instead.
    void SetEntryPoint(PluginMainProc entry) { entry_ = entry; }

    Document document;  // the document the filter runs on; the result replaces it
    Registry registry;
    HostOptions options;

    // The descriptor handed to Start (a played-back action) and play-info.
    std::optional<Descriptor> playDescriptor;
    int16_t playInfo = plugInDialogDontDisplay;
    // The descriptor the plug-in wrote at Finish.
    std::optional<Descriptor> recorded;

    // Callbacks of the run: progress and the user's abort.
    std::function<void(int32_t, int32_t)> onProgress;
    std::function<bool()> onAbort;
    // Answers the basic action control's Get for a reference (layer queries).
    std::function<SPErr(const Reference&, Descriptor*)> onActionGet;

    // Suites a test has taken away ("name/version").
    std::set<std::string> disabledSuites;

    // The layers under the target layer, bottom-up; `document` is the target.
    std::vector<Layer> layers;
    std::string targetLayerName = "Target";
    bool targetVisible = true;
    // Channels whose port answers "cannot read" ("layer/channel", the
    // transparency is channel -1).
    std::set<std::string> unreadableChannels;
    // Makes a channel read fail with the returned error (0 reads).
    std::function<SPErr(const std::string& layer, int32_t channel)> onReadChannel;
    // Makes a colour-space conversion fail with the returned error (0 converts).
    std::function<SPErr(int16_t from, int16_t to, int16_t count)> onColorConvert;
    // Runs before the colour services; a non-zero result is the answer.
    std::function<OSErr(ColorServicesInfo*)> onColorServices;
    // The choose selector's answer when set: a scripted user who picks this
    // colour or cancels. Without it the host shows its colour picker where a
    // user can reach it (a display, and not the offscreen platform) and
    // answers "cancelled" everywhere else.
    std::optional<ColorChoice> chooseColorAnswer;
    // Runs when the colour picker is shown (a test picks in it or closes it);
    // while set, the picker opens on any platform.
    std::function<void(QWidget* picker)> onColorPickerShown;
    // The answer to a reference to the application, unless onActionGet answers.
    ApplicationInfo application;
    // The host's own answer to a layer query when onActionGet is not set:
    // `Vsbl` of a layer by name, `Nm  ` of the target layer.
    SPErr DefaultActionGet(const Reference& ref, Descriptor* out) const;
    // The source behind a channel port of the current document description.
    const ChannelSource* FindChannel(PIChannelPort port) const { return docInfo_.Find(port); }

    struct Outcome {
        int16_t result = 0;
        int16_t selector = -1;   // the selector that failed, -1 when all returned 0
        double passMs = -1.0;    // time of the last full-resolution pass
    };
    // About alone.
    int16_t RunAbout();
    // Parameters, Prepare, Start, Continue..., Finish; stops at a non-zero result.
    Outcome RunFilter();
    // One selector with the current record (tests drive sequences themselves).
    int16_t Call(int16_t selector);
    // Prepares the filter record for the current document (done by RunFilter).
    void ResetRecord();

    FilterRecord& record() { return record_; }
    intptr_t& dataSlot() { return data_; }
    std::vector<std::string>& log() { return log_; }
    int outstandingSuites() const { return acquired_; }
    size_t liveHandles() const { return handles_.size(); }
    size_t liveDescriptors() const { return descriptors_.size(); }
    const Request& lastRequest() const { return request_; }

    // Handle procedures (also used by tests to look into the records).
    Handle NewHandle(int32_t size);
    void DisposeHandle(Handle h);
    Ptr LockHandle(Handle h);
    int32_t HandleSize(Handle h) const;

private:
    friend struct HostCallbacks;
    OSErr AdvanceState();
    void Commit();
    bool RectsEmpty() const;
    void TakeDescriptor();
    VRect CurrentRect(int which) const;

    PluginMainProc entry_ = nullptr;
    void* library_ = nullptr;
    FilterRecord record_{};
    BigDocumentStruct big_{};
    HandleProcs handleProcs_{};
    ReadDescriptorProcs readProcs_{};
    WriteDescriptorProcs writeProcs_{};
    PIDescriptorParameters descParams_{};
    SPBasicSuite basic_{};
    intptr_t data_ = 0;
    Request request_;
    Document output_;
    bool outputReady_ = false;
    int acquired_ = 0;
    std::vector<std::string> log_;
    std::map<Handle, std::unique_ptr<struct HandleBlock>> handles_;
    std::set<Descriptor*> descriptors_;
    std::set<Reference*> references_;
    // The object values of the descriptors handed out, by descriptor and key.
    std::map<const Descriptor*, std::vector<std::pair<uint32_t, DescriptorObject>>> objects_;
    std::chrono::steady_clock::time_point passStart_{};
    bool passRunning_ = false;
    double passMs_ = -1.0;
    DocumentInfoStore docInfo_;
    ChannelPortProcs channelPortProcs_{};
};

// Makes a host the one the callbacks serve outside a selector call (tests
// call the plug-in's host readers directly).
class HostScope {
public:
    explicit HostScope(Host& host);
    ~HostScope();
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    Host* previous_;
};

// The host serving the current call (callbacks carry no context).
Host* CurrentHost();

// A readable name for a result: "cancelled (-128)".
std::string ResultName(int16_t result);

}  // namespace fh
