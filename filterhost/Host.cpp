/*
 * Plays the image editor's part for a filter plug-in: it loads the bundle, fills the record the
 * plug-in reads, calls its entry point with one selector after another and serves the pixel
 * rectangles it asks for. RunFilter drives a run through ResetRecord, the opening selectors, a
 * loop of AdvanceState and continue, and then finish; LoadBundle must have succeeded first. The
 * plug-in can also call AdvanceState itself through the record, and request_ remembers what was
 * last served for both paths. Pixels are read from document and written to output_, which replaces
 * document only after a successful finish.
 */
#include "filterhost/Host.h"

#include "HostSuites.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Bundle.h"

namespace fh {

namespace {

// The callbacks take no host argument, so the host at work has to be found through this pointer.
// It is one global for the whole process, not one per thread, so plug-in calls must not overlap on
// different threads.
Host* gHost = nullptr;

// Restores the earlier host rather than null, so a call nested inside another host's call leaves
// the outer one current again.
struct CurrentScope {
    Host* previous;
    explicit CurrentScope(Host* h) : previous(gHost) { gHost = h; }
    ~CurrentScope() { gHost = previous; }
};

// Inverted rectangles count as empty too: top 5 with bottom 3 has no rows.
bool RectEmpty(const VRect& r) { return r.bottom <= r.top || r.right <= r.left; }

VRect Widen(const Rect& r) { return VRect{r.top, r.left, r.bottom, r.right}; }

// Only the low 16 bits survive: 40000 becomes -25536. ResetRecord passes the full values in big_
// when options.bigDocument is set.
Rect Narrow(const VRect& r) {
    return Rect{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
}

}  // namespace

Host* CurrentHost() { return gHost; }

HostScope::HostScope(Host& host) : previous_(gHost) { gHost = &host; }
HostScope::~HostScope() { gHost = previous_; }

// The number is always appended, so 0 gives "success (0)" and a code without a case can still be
// told apart.
std::string ResultName(int16_t result) {
    const char* name = nullptr;
    switch (result) {
        case 0: name = "success"; break;
        case memFullErr: name = "out of memory"; break;
        case userCanceledErr: name = "cancelled"; break;
        case errMissingParameter: name = "missing parameter"; break;
        case errWrongDataType: name = "wrong data type"; break;
        case filterBadParameters: name = "bad parameters"; break;
        case errPlugInHostInsufficient: name = "host insufficient"; break;
        default: name = "error"; break;
    }
    return std::string(name) + " (" + std::to_string(result) + ")";
}

// These tables live inside the host and the record holds their addresses, so the host must stay
// alive and in place while a plug-in uses it. The second number in each of the three Procs tables
// equals the count of functions after it and has to change with them.
Host::Host() {
    handleProcs_ = HandleProcs{1,
                               6,
                               HostCallbacks::NewHandle,
                               HostCallbacks::DisposeHandle,
                               HostCallbacks::GetSize,
                               HostCallbacks::SetSize,
                               HostCallbacks::Lock,
                               HostCallbacks::Unlock};
    readProcs_ = ReadDescriptorProcs{1,          6,
                                     HostCallbacks::OpenRead, HostCallbacks::CloseRead,
                                     HostCallbacks::GetKey,   HostCallbacks::GetInteger,
                                     HostCallbacks::GetFloat, HostCallbacks::GetBoolean};
    writeProcs_ = WriteDescriptorProcs{1,
                                       5,
                                       HostCallbacks::OpenWrite,
                                       HostCallbacks::CloseWrite,
                                       HostCallbacks::PutInteger,
                                       HostCallbacks::PutFloat,
                                       HostCallbacks::PutBoolean};
    basic_ = SPBasicSuite{HostCallbacks::Acquire,  HostCallbacks::Release,    HostCallbacks::IsEqual,
                          HostCallbacks::Allocate, HostCallbacks::Free,       HostCallbacks::Reallocate,
                          HostCallbacks::Undefined};
}

Host::~Host() {
    // Frees the data of handles nobody disposed of; erasing a map entry releases the block but not
    // the memory its ptr refers to.
    for (auto& kv : handles_) std::free(kv.second->ptr);
    for (Descriptor* d : descriptors_) delete d;
    for (Reference* r : references_) delete r;
    if (library_) ::dlclose(library_);
}

// Needs a non-null error. The current library and entry point are replaced only after every check
// has passed, so a failed load leaves the earlier plug-in usable.
bool Host::LoadBundle(const std::string& bundleDir, std::string* error) {
    const std::string plist = bundleDir + "/Contents/Info.plist";
    const std::string exe = InfoPlistString(plist, "CFBundleExecutable");
    if (exe.empty()) {
        *error = "'" + bundleDir + "' is not a plug-in bundle (no Contents/Info.plist naming an executable)";
        return false;
    }
    std::string entryName = InfoPlistString(plist, "FilterEntryPoint");
    if (entryName.empty()) entryName = "PluginMain";
    const std::string lib = bundleDir + "/Contents/MacOS/" + exe;
    // RTLD_NOW resolves the plug-in's symbols here, so an unresolved one fails with a message
    // instead of in the middle of a run. RTLD_LOCAL keeps its symbols from being used by libraries
    // loaded later.
    void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = ::dlerror();
        *error = "cannot load plug-in '" + lib + "': " + (e ? e : "unknown error");
        return false;
    }
    auto entry = reinterpret_cast<PluginMainProc>(::dlsym(handle, entryName.c_str()));
    if (!entry) {
        *error = "plug-in '" + lib + "' has no entry point '" + entryName + "'";
        ::dlclose(handle);
        return false;
    }
    // Loading the same bundle twice works as well: dlopen counts references, so closing the old
    // handle leaves the new one loaded.
    if (library_) ::dlclose(library_);
    library_ = handle;
    entry_ = entry;
    return true;
}

Handle Host::NewHandle(int32_t size) {
    if (size < 0) return nullptr;
    auto block = std::make_unique<HandleBlock>();
    block->ptr = static_cast<char*>(std::calloc(size_t(std::max(size, 1)), 1));
    if (!block->ptr) return nullptr;
    block->size = size;
    // The handle is the address of the block's ptr field. The block sits on the heap by itself, so
    // that address holds while the map grows and while SetSize moves the data; it also serves as
    // the map key.
    Handle h = &block->ptr;
    handles_[h] = std::move(block);
    return h;
}

void Host::DisposeHandle(Handle h) {
    auto it = handles_.find(h);
    if (it == handles_.end()) return;
    std::free(it->second->ptr);
    handles_.erase(it);
}

Ptr Host::LockHandle(Handle h) {
    auto it = handles_.find(h);
    if (it == handles_.end()) return nullptr;
    // Locking only counts; the data pointer is the same one the handle already leads to.
    ++it->second->locks;
    return it->second->ptr;
}

int32_t Host::HandleSize(Handle h) const {
    auto it = handles_.find(h);
    return it == handles_.end() ? 0 : it->second->size;
}

void Host::ResetRecord() {
    // The parameters handle is carried across the wipe, so what a plug-in stored there in one run
    // is still available in the next.
    const Handle params = record_.parameters;
    record_ = FilterRecord{};
    big_ = BigDocumentStruct{};
    descParams_ = PIDescriptorParameters{};
    request_ = Request{};

    const Document& d = document;
    record_.serialNumber = 0;
    record_.abortProc = HostCallbacks::Abort;
    record_.progressProc = HostCallbacks::Progress;
    record_.parameters = params;
    // Sizes are capped at the 16-bit limit, so a width of 40000 is reported as 32767 here and in
    // full in imageSize32 below.
    record_.imageSize = Point{int16_t(std::min(d.height, 32767)), int16_t(std::min(d.width, 32767))};
    record_.planes = int16_t(d.planes);
    const VRect filter{0, 0, d.height, d.width};
    record_.filterRect = Narrow(filter);
    record_.maxSpace = options.maxSpace;
    record_.imageMode = d.mode;
    record_.wholeSize = record_.imageSize;
    record_.advanceState = HostCallbacks::Advance;
    record_.handleProcs = &handleProcs_;
    // Rates are 16.16 fixed point, so 1 is stored as 65536; AdvanceState shifts right by 16 to get
    // the whole number back.
    record_.inputRate = record_.maskRate = FixedFromInt(1);
    record_.depth = d.depth;
    record_.sSPBasic = &basic_;
    // Static because the record keeps this address after the function returns.
    static char kMaskByte = char(255);
    record_.maskData = options.withMaskData ? &kMaskByte : nullptr;
    record_.haveMask = options.withMaskData ? 1 : 0;

    descParams_.descriptorParametersVersion = 1;
    descParams_.playInfo = playInfo;
    descParams_.recordInfo = plugInDialogOptional;
    descParams_.readDescriptorProcs = &readProcs_;
    descParams_.writeDescriptorProcs = &writeProcs_;
    if (playDescriptor) {
        const std::vector<uint8_t> bytes = playDescriptor->Serialize();
        // The serialized copy goes into a host handle, which TakeDescriptor later reads back and
        // disposes of.
        Handle h = NewHandle(int32_t(bytes.size()));
        if (h) std::memcpy(*h, bytes.data(), bytes.size());
        descParams_.descriptor = h;
    }
    record_.descriptorParameters = &descParams_;

    if (options.documentInfo) {
        docInfo_.Build(layers, document, targetLayerName, targetVisible, options.documentMinVersion,
                       options.documentMaxVersion);
        record_.documentInfo = docInfo_.Desc();
    }
    if (options.readPixels) {
        channelPortProcs_ = ChannelPortProcs{1, 1, HostReadPixels};
        record_.channelPortProcs = &channelPortProcs_;
    }
    if (options.colorServices) record_.colorServices = HostColorServices;

    if (options.bigDocument) {
        big_.imageSize32 = VPoint{d.height, d.width};
        big_.filterRect32 = filter;
        big_.wholeSize32 = big_.imageSize32;
        record_.bigDocumentData = &big_;
    }
    // Starting from a copy means pixels the plug-in never writes keep their original values. The
    // flag stays false until Commit has accepted some output.
    output_ = CopyDocument(document);
    outputReady_ = false;
}

// Selects input for 0, output for 1 and mask for any other value. The 32-bit rectangles count only
// when the plug-in has set its flag in bigDocumentData; otherwise the 16-bit ones are widened.
VRect Host::CurrentRect(int which) const {
    const bool big = record_.bigDocumentData && record_.bigDocumentData->PluginUsing32BitCoordinates;
    switch (which) {
        case 0: return big ? big_.inRect32 : Widen(record_.inRect);
        case 1: return big ? big_.outRect32 : Widen(record_.outRect);
        default: return big ? big_.maskRect32 : Widen(record_.maskRect);
    }
}

bool Host::RectsEmpty() const {
    return RectEmpty(CurrentRect(0)) && RectEmpty(CurrentRect(1)) && RectEmpty(CurrentRect(2));
}

// Writes the output buffer of a full-resolution request into the result
// (an output served from the result's own rows is there already).
void Host::Commit() {
    // Output of a reduced-rate request is dropped, since its coordinates are scaled and do not
    // address pixels of output_.
    if (!request_.valid || request_.inputRate != FixedFromInt(1) || RectEmpty(request_.outRect)) return;
    if (request_.outInPlace) {
        outputReady_ = true;
        return;
    }
    if (request_.out.empty()) return;
    const int bps = output_.bytesPerSample();
    const VRect r = request_.outRect;
    const int np = request_.outHiPlane - request_.outLoPlane + 1;
    // Clips to the picture: columns -2 to 10 over a width of 8 give x0 = 0 and x1 = 8, and the
    // source then starts two pixels into the buffer row.
    const int32_t x0 = std::max<int32_t>(r.left, 0), x1 = std::min<int32_t>(r.right, output_.width);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        if (y < 0 || y >= output_.height || x0 >= x1) continue;
        const uint8_t* src = request_.out.data() + size_t(y - r.top) * size_t(request_.outRowBytes);
        uint8_t* dst = output_.row(y);
        if (np == output_.planes) {  // whole pixels: the row's run in one copy
            std::memcpy(dst + size_t(x0) * np * bps, src + size_t(x0 - r.left) * np * bps,
                        size_t(x1 - x0) * np * bps);
            continue;
        }
        // Only the requested planes are overwritten. With 3 planes, outLoPlane 1 and one byte per
        // sample, pixel 4 is written at byte 4 * 3 + 1 = 13 and its neighbours stay as they were.
        for (int32_t x = x0; x < x1; ++x)
            std::memcpy(dst + (size_t(x) * output_.planes + request_.outLoPlane) * bps,
                        src + size_t(x - r.left) * np * bps, size_t(np * bps));
    }
    outputReady_ = true;
}

OSErr Host::AdvanceState() {
    // A pass still being timed here means the plug-in asked for its next rectangle from inside its
    // entry point. Stopping the clock first keeps the host's own copying out of the figure.
    if (passRunning_) {
        passMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - passStart_).count();
        passRunning_ = false;
    }
    // Must come before request_ is replaced below, because the buffer with the plug-in's last
    // output belongs to it.
    Commit();

    Request req;
    req.inRect = CurrentRect(0);
    req.outRect = CurrentRect(1);
    req.maskRect = CurrentRect(2);
    req.inLoPlane = record_.inLoPlane;
    req.inHiPlane = record_.inHiPlane;
    req.outLoPlane = record_.outLoPlane;
    req.outHiPlane = record_.outHiPlane;
    req.inputRate = record_.inputRate;
    req.inputPadding = record_.inputPadding;
    req.outputPadding = record_.outputPadding;

    char line[256];
    std::snprintf(line, sizeof line, "advanceState in=%d,%d,%d,%d out=%d,%d,%d,%d rate=%d", req.inRect.top,
                  req.inRect.left, req.inRect.bottom, req.inRect.right, req.outRect.top, req.outRect.left,
                  req.outRect.bottom, req.outRect.right, req.inputRate);
    log_.push_back(line);

    const Document& src = document;
    const int bps = src.bytesPerSample();
    // A rate of 2 arrives as 131072 and becomes 2; zero, negative and fractional rates below one
    // become 1, so coordinates are never multiplied by zero.
    const int32_t rate = std::max<int32_t>(1, req.inputRate >> 16);

    // A full-rate request for every plane of a rectangle inside the picture,
    // with no slack after the rows, is served from the documents' own rows:
    // the input from the document (which the plug-in only reads), the output
    // from the result, which the plug-in then writes in place.
    auto servedInPlace = [&](const VRect& r, int16_t lo, int16_t hi, const Document& from) {
        // The row size must also fit the 32-bit row byte count handed to the plug-in.
        return options.rowsInPlace && rate == 1 && !RectEmpty(r) && lo == 0 && hi == from.planes - 1 &&
               options.extraRowBytes == 0 &&
               r.left >= 0 && r.top >= 0 && r.right <= from.width && r.bottom <= from.height &&
               from.rowBytes() <= size_t(INT32_MAX);
    };
    auto rowsOf = [&](Document& from, const VRect& r, uint8_t** data, int32_t* rowBytes) {
        *data = from.row(r.top) + size_t(r.left) * size_t(from.planes) * size_t(bps);
        *rowBytes = int32_t(from.rowBytes());
    };

    // Fills a buffer for a rectangle in scaled coordinates; pixels outside
    // the image take the padding value.
    auto fill = [&](const VRect& r, int16_t lo, int16_t hi, int16_t padding, const Document& from,
                    std::vector<uint8_t>* buf, int32_t* rowBytes) -> OSErr {
        buf->clear();
        *rowBytes = 0;
        if (RectEmpty(r)) return noErr;
        // Planes are inclusive at both ends, so 0 to 2 means three. This check runs only for
        // non-empty rectangles.
        if (lo < 0 || hi < lo || hi >= from.planes) return filterBadParameters;
        const int np = hi - lo + 1;
        // Widened to 64 bits before subtracting, so extreme coordinates cannot overflow.
        const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
        // For example, 100 pixels of 3 planes at 2 bytes take 600 bytes, plus any extra slack from
        // the options.
        const int64_t rb = w * np * bps + options.extraRowBytes;
        if (rb <= 0 || rb > INT32_MAX || h * rb > int64_t(1) << 40) return memFullErr;
        try {
            buf->assign(size_t(h * rb), 0);
        } catch (const std::bad_alloc&) {
            return memFullErr;
        }
        *rowBytes = int32_t(rb);
        // One pixel of the buffer: from the picture, or the padding outside it.
        auto pixel = [&](uint8_t* px, int64_t sy, int64_t sx) -> OSErr {
            int64_t cy = sy, cx = sx;
            const bool outside = sy < 0 || sx < 0 || sy >= from.height || sx >= from.width;
            if (outside) {
                if (padding == plugInWantsEdgeReplication) {
                    // Takes the nearest picture pixel: with a width of 100, column 103 reads
                    // column 99.
                    cy = std::clamp<int64_t>(sy, 0, from.height - 1);
                    cx = std::clamp<int64_t>(sx, 0, from.width - 1);
                } else if (padding >= 0) {
                    for (int c = 0; c < np; ++c) {
                        if (bps == 2) {
                            // Scales 0..255 to 0..32768 for 16-bit samples: 255 gives 32768 and
                            // 128 gives 16448.
                            const uint16_t v = uint16_t((padding * 32768 + 127) / 255);
                            std::memcpy(px + 2 * c, &v, 2);
                        } else {
                            px[c] = uint8_t(padding);
                        }
                    }
                    return noErr;
                } else {
                    // Other negative values are refused, but only once a pixel outside is met; a
                    // rectangle wholly inside accepts any padding.
                    return filterBadParameters;
                }
            }
            std::memcpy(px, from.row(int32_t(cy)) + (size_t(cx) * from.planes + lo) * bps, size_t(np * bps));
            return noErr;
        };
        for (int64_t yy = 0; yy < h; ++yy) {
            uint8_t* dst = buf->data() + size_t(yy * rb);
            // Reduced requests pick single pixels without averaging: at rate 2, row 10 of the
            // request reads picture row 20.
            const int64_t sy = (r.top + yy) * rate;
            const bool rowInside = sy >= 0 && sy < from.height;
            for (int64_t xx = 0; xx < w;) {
                const int64_t sx = (r.left + xx) * rate;
                // With a width of 100 and columns -5 to 105, five pixels are padded one by one,
                // the next 100 are copied at once and the last five are padded again.
                if (rate == 1 && np == from.planes && rowInside && sx >= 0 && sx < from.width) {
                    // The run of whole pixels inside the picture in one copy.
                    const int64_t n = std::min<int64_t>(w - xx, from.width - sx);
                    std::memcpy(dst + size_t(xx * np * bps), from.row(int32_t(sy)) + size_t(sx * np * bps),
                                size_t(n * np * bps));
                    xx += n;
                    continue;
                }
                if (const OSErr e = pixel(dst + size_t(xx * np * bps), sy, sx); e != noErr) return e;
                ++xx;
            }
        }
        return noErr;
    };

    OSErr err = noErr;
    // Either way inData ends up pointing at the first requested pixel, or null for an empty
    // rectangle, so the plug-in need not know which route was taken.
    if (servedInPlace(req.inRect, req.inLoPlane, req.inHiPlane, src)) {
        rowsOf(document, req.inRect, &req.inData, &req.inRowBytes);
    } else {
        err = fill(req.inRect, req.inLoPlane, req.inHiPlane, req.inputPadding, src, &req.in, &req.inRowBytes);
        req.inData = req.in.empty() ? nullptr : req.in.data();
    }
    if (err == noErr && servedInPlace(req.outRect, req.outLoPlane, req.outHiPlane, output_)) {
        rowsOf(output_, req.outRect, &req.outData, &req.outRowBytes);
        req.outInPlace = true;
    } else if (err == noErr) {
        // The buffer is filled from output_, not the source, so pixels the plug-in leaves alone go
        // back unchanged in Commit and earlier passes are kept.
        err = fill(req.outRect, req.outLoPlane, req.outHiPlane, req.outputPadding, output_, &req.out,
                   &req.outRowBytes);
        req.outData = req.out.empty() ? nullptr : req.out.data();
    }
    // Forgets the request and clears the record's pointers, so that nothing refers to buffers
    // about to be released.
    if (err != noErr) {
        request_ = Request{};
        record_.inData = record_.outData = nullptr;
        record_.inRowBytes = record_.outRowBytes = 0;
        return err;
    }
    req.valid = true;
    // Moving a vector keeps its storage, so the data pointers taken above stay valid. The record
    // only borrows them, until the next request replaces this one.
    request_ = std::move(req);
    record_.inData = request_.inData;
    record_.inRowBytes = request_.inRowBytes;
    record_.outData = request_.outData;
    record_.outRowBytes = request_.outRowBytes;
    // Only full-rate requests with an output are timed, so a reduced-rate pass does not affect
    // passMs_.
    if (rate == 1 && !RectEmpty(request_.outRect)) {
        passStart_ = std::chrono::steady_clock::now();
        passRunning_ = true;
    }
    return noErr;
}

int16_t Host::Call(int16_t selector) {
    CurrentScope scope(this);
    int16_t result = 0;
    log_.push_back("selector " + std::to_string(selector));
    if (!entry_) return filterBadParameters;
    entry_(selector, &record_, &data_, &result);
    // Ends the pass served before this call, or during it, if the plug-in did not ask for another
    // rectangle. Each pass overwrites the figure, so the last one is what remains.
    if (passRunning_) {
        passMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - passStart_).count();
        passRunning_ = false;
    }
    return result;
}

int16_t Host::RunAbout() {
    CurrentScope scope(this);
    if (!entry_) return filterBadParameters;
    // For this selector the plug-in gets an AboutRecord through the same pointer argument, so no
    // filter record has to be set up beforehand.
    AboutRecord about{nullptr, &basic_, nullptr};
    int16_t result = 0;
    log_.push_back("selector 0");
    entry_(filterSelectorAbout, reinterpret_cast<FilterRecord*>(&about), &data_, &result);
    return result;
}

void Host::TakeDescriptor() {
    // Cleared first, so a missing, unknown or unreadable descriptor leaves recorded empty rather
    // than holding an earlier run's result.
    recorded.reset();
    if (!descParams_.descriptor) return;
    auto it = handles_.find(descParams_.descriptor);
    if (it != handles_.end()) {
        Descriptor d;
        if (Descriptor::Deserialize(reinterpret_cast<const uint8_t*>(it->second->ptr), size_t(it->second->size),
                                    &d))
            recorded = std::move(d);
    }
    // Disposed of only after its bytes have been read; a handle this host does not know is
    // ignored.
    DisposeHandle(descParams_.descriptor);
    descParams_.descriptor = nullptr;
}

Host::Outcome Host::RunFilter() {
    Outcome outcome;
    // Stays at -1 when the run never times a full-rate pass.
    passMs_ = -1.0;
    ResetRecord();
    for (int16_t sel : {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart}) {
        const int16_t r = Call(sel);
        if (r != 0) {
            outcome.result = r;
            outcome.selector = sel;
            outcome.passMs = passMs_;
            // A plug-in that stops early may already have left a descriptor, so it is collected
            // here too; finish is not called in this case.
            TakeDescriptor();
            request_ = Request{};
            return outcome;
        }
    }
    // The pixel loop: while the plug-in leaves a rectangle set, serve it
    // (unless it is the request already served) and call Continue.
    for (int guard = 0; !RectsEmpty() && guard < 100000; ++guard) {
        const VRect in = CurrentRect(0), out = CurrentRect(1);
        // If the plug-in called advanceState itself, its rectangles and rate already match
        // request_; serving them again would only repeat the work.
        const bool unchanged = request_.valid && std::memcmp(&in, &request_.inRect, sizeof in) == 0 &&
                               std::memcmp(&out, &request_.outRect, sizeof out) == 0 &&
                               record_.inputRate == request_.inputRate;
        if (!unchanged) {
            const OSErr e = AdvanceState();
            if (e != noErr) {
                outcome.result = e;
                outcome.selector = filterSelectorContinue;
                return outcome;
            }
        }
        const int16_t r = Call(filterSelectorContinue);
        if (r != 0) {
            outcome.result = r;
            outcome.selector = filterSelectorContinue;
            outcome.passMs = passMs_;
            request_ = Request{};
            return outcome;
        }
    }
    // The last rectangle's output may still sit in the request's buffer, so it is written before
    // that buffer is released.
    Commit();
    request_ = Request{};
    // These pointed into the request just released or into document rows, so finish must not see
    // them.
    record_.inData = record_.outData = nullptr;
    const int16_t r = Call(filterSelectorFinish);
    // Runs after finish, so a descriptor written during that call is collected as well.
    TakeDescriptor();
    outcome.passMs = passMs_;
    if (r != 0) {
        outcome.result = r;
        outcome.selector = filterSelectorFinish;
        return outcome;
    }
    // Reached only when every selector returned 0, so a failed or cancelled run leaves document as
    // it was. ResetRecord makes a new output_ for the next run.
    if (outputReady_) document = std::move(output_);  // the rows the plug-in wrote, without a copy
    return outcome;
}

}  // namespace fh
