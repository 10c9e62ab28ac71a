#include "filterhost/Host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Bundle.h"

namespace fh {

struct HandleBlock {
    char* ptr = nullptr;  // the master pointer: a Handle points here
    int32_t size = 0;
    int32_t locks = 0;
};

namespace {

Host* gHost = nullptr;

struct CurrentScope {
    Host* previous;
    explicit CurrentScope(Host* h) : previous(gHost) { gHost = h; }
    ~CurrentScope() { gHost = previous; }
};

std::string SuiteId(const char* name, int32_t version) {
    return std::string(name ? name : "") + "/" + std::to_string(version);
}

bool RectEmpty(const VRect& r) { return r.bottom <= r.top || r.right <= r.left; }

VRect Widen(const Rect& r) { return VRect{r.top, r.left, r.bottom, r.right}; }

Rect Narrow(const VRect& r) {
    return Rect{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    const auto slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string tmp = path + ".XXXXXX";
    std::vector<char> t(tmp.begin(), tmp.end());
    t.push_back('\0');
    const int fd = ::mkstemp(t.data());
    if (fd < 0) {
        *error = "cannot write into '" + dir + "': " + std::strerror(errno);
        return false;
    }
    tmp = t.data();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            *error = "cannot write '" + path + "': " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += size_t(w);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = "cannot write '" + path + "': " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool MakeParentFolders(const std::string& path) {
    for (size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos; ++pos) {
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Descriptor readers and writers handed out through the descriptor procs.
struct Reader {
    Descriptor d;
    size_t next = 0;
    long current = -1;
};
struct Writer {
    Descriptor d;
};

DescriptorTypeID TypeOf(const Value& v) {
    switch (v.type) {
        case Value::Type::Integer: return typeInteger;
        case Value::Type::Float: return typeFloat;
        case Value::Type::Boolean: return typeBoolean;
        case Value::Type::String: return typeChar;
    }
    return typeInteger;
}

}  // namespace

Host* CurrentHost() { return gHost; }

HostScope::HostScope(Host& host) : previous_(gHost) { gHost = &host; }
HostScope::~HostScope() { gHost = previous_; }

SPErr Host::DefaultActionGet(const Reference& ref, Descriptor* out) const {
    static const uint32_t kPrpr = FourCC("Prpr"), kLyr = FourCC("Lyr "), kVsbl = FourCC("Vsbl"),
                          kNm = FourCC("Nm  "), kTrgt = FourCC("Trgt");
    if (!out || ref.size() != 2 || ref[0].form != ReferencePart::Form::Property || ref[0].desiredClass != kPrpr ||
        ref[1].desiredClass != kLyr)
        return errMissingParameter;
    const ReferencePart& which = ref[1];
    const bool target = which.form == ReferencePart::Form::Enumerated && which.enumValue == kTrgt;
    bool visible = targetVisible;
    std::string name = targetLayerName;
    if (!target) {
        if (which.form != ReferencePart::Form::Name) return errMissingParameter;
        bool found = which.name == targetLayerName;
        for (const Layer& l : layers)
            if (!found && l.name == which.name) {
                found = true;
                visible = l.visible;
                name = l.name;
            }
        if (!found) return errMissingParameter;
    }
    if (ref[0].property == kVsbl) out->Put(kVsbl, Value::Bool(visible));
    else if (ref[0].property == kNm) out->Put(kNm, Value::Str(name));
    else return errMissingParameter;
    return kSPNoError;
}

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

// ---------------------------------------------------------------- registry file
bool Registry::Load(const std::string& path, std::string* error) {
    entries.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return true;
        *error = "cannot read registry '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(ss.str()), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = "registry '" + path + "' is not a registry file";
        return false;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        Descriptor d;
        std::string derr;
        const std::string text = QJsonDocument(it.value().toArray()).toJson().toStdString();
        if (!it.value().isArray() || !Descriptor::FromJson(text, &d, &derr)) {
            *error = "registry '" + path + "': entry '" + it.key().toStdString() + "': " + derr;
            return false;
        }
        entries[it.key().toStdString()] = Entry{std::move(d), true};
    }
    return true;
}

bool Registry::Save(const std::string& path, std::string* error) const {
    QJsonObject root;
    for (const auto& kv : entries) {
        if (!kv.second.persistent) continue;
        root[QString::fromStdString(kv.first)] =
            QJsonDocument::fromJson(QByteArray::fromStdString(kv.second.descriptor.ToJson())).array();
    }
    if (!MakeParentFolders(path)) {
        *error = "cannot create the folder of registry '" + path + "': " + std::strerror(errno);
        return false;
    }
    return WriteFileAtomically(path, QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString(), error);
}

// ---------------------------------------------------------------- callbacks
struct HostCallbacks {
    static Host* H() { return gHost; }

    // Handles
    static Handle NewHandle(int32_t size) { return H() ? H()->NewHandle(size) : nullptr; }
    static void DisposeHandle(Handle h) {
        if (H()) H()->DisposeHandle(h);
    }
    static int32_t GetSize(Handle h) { return H() ? H()->HandleSize(h) : 0; }
    static OSErr SetSize(Handle h, int32_t size) {
        Host* host = H();
        if (!host || size < 0) return filterBadParameters;
        auto it = host->handles_.find(h);
        if (it == host->handles_.end()) return filterBadParameters;
        char* p = static_cast<char*>(std::realloc(it->second->ptr, size_t(std::max(size, 1))));
        if (!p) return memFullErr;
        if (size > it->second->size) std::memset(p + it->second->size, 0, size_t(size - it->second->size));
        it->second->ptr = p;
        it->second->size = size;
        return noErr;
    }
    static Ptr Lock(Handle h, Boolean) { return H() ? H()->LockHandle(h) : nullptr; }
    static void Unlock(Handle h) {
        Host* host = H();
        if (!host) return;
        auto it = host->handles_.find(h);
        if (it != host->handles_.end() && it->second->locks > 0) --it->second->locks;
    }

    // Progress and abort
    static void Progress(int32_t done, int32_t total) {
        if (H() && H()->onProgress) H()->onProgress(done, total);
    }
    static Boolean Abort() { return (H() && H()->onAbort && H()->onAbort()) ? 1 : 0; }
    static OSErr Advance() { return H() ? H()->AdvanceState() : OSErr(filterBadParameters); }

    // Descriptor procs
    static PIReadDescriptor OpenRead(PIDescriptorHandle h, const DescriptorKeyID*) {
        Host* host = H();
        if (!host || !h) return nullptr;
        auto it = host->handles_.find(h);
        if (it == host->handles_.end()) return nullptr;
        auto* r = new Reader;
        if (!Descriptor::Deserialize(reinterpret_cast<const uint8_t*>(it->second->ptr), size_t(it->second->size),
                                     &r->d)) {
            delete r;
            return nullptr;
        }
        return reinterpret_cast<PIReadDescriptor>(r);
    }
    static OSErr CloseRead(PIReadDescriptor token) {
        delete reinterpret_cast<Reader*>(token);
        return noErr;
    }
    static Boolean GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescriptorTypeID* type, int32_t* flags) {
        auto* r = reinterpret_cast<Reader*>(token);
        if (!r || r->next >= r->d.items.size()) return 0;
        r->current = long(r->next++);
        const auto& kv = r->d.items[size_t(r->current)];
        if (key) *key = kv.first;
        if (type) *type = TypeOf(kv.second);
        if (flags) *flags = 0;
        return 1;
    }
    static const Value* Current(PIReadDescriptor token) {
        auto* r = reinterpret_cast<Reader*>(token);
        if (!r || r->current < 0) return nullptr;
        return &r->d.items[size_t(r->current)].second;
    }
    static OSErr GetInteger(PIReadDescriptor token, int32_t* v) {
        const Value* c = Current(token);
        if (!c || !v) return errMissingParameter;
        if (c->type != Value::Type::Integer) return errWrongDataType;
        *v = c->i;
        return noErr;
    }
    static OSErr GetFloat(PIReadDescriptor token, double* v) {
        const Value* c = Current(token);
        if (!c || !v) return errMissingParameter;
        if (c->type != Value::Type::Float) return errWrongDataType;
        *v = c->f;
        return noErr;
    }
    static OSErr GetBoolean(PIReadDescriptor token, Boolean* v) {
        const Value* c = Current(token);
        if (!c || !v) return errMissingParameter;
        if (c->type != Value::Type::Boolean) return errWrongDataType;
        *v = c->b ? 1 : 0;
        return noErr;
    }
    static PIWriteDescriptor OpenWrite() { return reinterpret_cast<PIWriteDescriptor>(new Writer); }
    static OSErr CloseWrite(PIWriteDescriptor token, PIDescriptorHandle* out) {
        auto* w = reinterpret_cast<Writer*>(token);
        if (!w) return errMissingParameter;
        OSErr err = noErr;
        if (out) {
            const std::vector<uint8_t> bytes = w->d.Serialize();
            Handle h = NewHandle(int32_t(bytes.size()));
            if (h) {
                std::memcpy(*h, bytes.data(), bytes.size());
                *out = h;
            } else {
                *out = nullptr;
                err = memFullErr;
            }
        }
        delete w;
        return err;
    }
    static OSErr PutInteger(PIWriteDescriptor token, DescriptorKeyID key, int32_t v) {
        auto* w = reinterpret_cast<Writer*>(token);
        if (!w) return errMissingParameter;
        w->d.Put(key, Value::Int(v));
        return noErr;
    }
    static OSErr PutFloat(PIWriteDescriptor token, DescriptorKeyID key, const double* v) {
        auto* w = reinterpret_cast<Writer*>(token);
        if (!w || !v) return errMissingParameter;
        w->d.Put(key, Value::Flt(*v));
        return noErr;
    }
    static OSErr PutBoolean(PIWriteDescriptor token, DescriptorKeyID key, Boolean v) {
        auto* w = reinterpret_cast<Writer*>(token);
        if (!w) return errMissingParameter;
        w->d.Put(key, Value::Bool(v != 0));
        return noErr;
    }

    // Basic suite
    static SPErr Acquire(const char* name, int32_t version, const void** suite);
    static SPErr Release(const char* name, int32_t version) {
        if (H() && H()->acquired_ > 0) --H()->acquired_;
        return kSPNoError;
    }
    static Boolean IsEqual(const char* a, const char* b) { return (a && b && std::strcmp(a, b) == 0) ? 1 : 0; }
    static SPErr Allocate(size_t size, void** block) {
        if (!block) return kSPBadParameterError;
        *block = std::malloc(size ? size : 1);
        return *block ? kSPNoError : SPErr(memFullErr);
    }
    static SPErr Free(void* block) {
        std::free(block);
        return kSPNoError;
    }
    static SPErr Reallocate(void* block, size_t size, void** out) {
        if (!out) return kSPBadParameterError;
        void* p = std::realloc(block, size ? size : 1);
        if (!p) return SPErr(memFullErr);
        *out = p;
        return kSPNoError;
    }
    static SPErr Undefined() { return kSPBadParameterError; }

    // Registry suite
    static SPErr RegRegister(const char* key, PIActionDescriptor d, Boolean persistent) {
        Host* host = H();
        auto* desc = reinterpret_cast<Descriptor*>(d);
        if (!host || !key || !desc || !host->descriptors_.count(desc)) return kSPBadParameterError;
        host->registry.entries[key] = Registry::Entry{*desc, persistent != 0};
        return kSPNoError;
    }
    static SPErr RegErase(const char* key) {
        if (!H() || !key) return kSPBadParameterError;
        H()->registry.entries.erase(key);
        return kSPNoError;
    }
    static SPErr RegGet(const char* key, PIActionDescriptor* out) {
        Host* host = H();
        if (!host || !key || !out) return kSPBadParameterError;
        *out = nullptr;
        auto it = host->registry.entries.find(key);
        if (it == host->registry.entries.end()) return kSPNoError;
        auto* d = new Descriptor(it->second.descriptor);
        host->descriptors_.insert(d);
        *out = reinterpret_cast<PIActionDescriptor>(d);
        return kSPNoError;
    }

    // Action descriptor suite
    static Descriptor* D(PIActionDescriptor d) {
        auto* desc = reinterpret_cast<Descriptor*>(d);
        return (H() && desc && H()->descriptors_.count(desc)) ? desc : nullptr;
    }
    static SPErr DMake(PIActionDescriptor* out) {
        if (!H() || !out) return kSPBadParameterError;
        auto* d = new Descriptor;
        H()->descriptors_.insert(d);
        *out = reinterpret_cast<PIActionDescriptor>(d);
        return kSPNoError;
    }
    static SPErr DFree(PIActionDescriptor d) {
        Descriptor* desc = D(d);
        if (!desc) return kSPBadParameterError;
        H()->descriptors_.erase(desc);
        delete desc;
        return kSPNoError;
    }
    static SPErr DGetType(PIActionDescriptor d, DescriptorKeyID key, DescriptorTypeID* type) {
        Descriptor* desc = D(d);
        if (!desc || !type) return kSPBadParameterError;
        const Value* v = desc->Find(key);
        if (!v) return errMissingParameter;
        *type = TypeOf(*v);
        return kSPNoError;
    }
    static SPErr DGetKey(PIActionDescriptor d, uint32_t index, DescriptorKeyID* key) {
        Descriptor* desc = D(d);
        if (!desc || !key) return kSPBadParameterError;
        if (index >= desc->items.size()) return errMissingParameter;
        *key = desc->items[index].first;
        return kSPNoError;
    }
    static SPErr DHasKey(PIActionDescriptor d, DescriptorKeyID key, Boolean* has) {
        Descriptor* desc = D(d);
        if (!desc || !has) return kSPBadParameterError;
        *has = desc->Find(key) ? 1 : 0;
        return kSPNoError;
    }
    static SPErr DGetCount(PIActionDescriptor d, uint32_t* count) {
        Descriptor* desc = D(d);
        if (!desc || !count) return kSPBadParameterError;
        *count = uint32_t(desc->items.size());
        return kSPNoError;
    }
    static SPErr DClear(PIActionDescriptor d) {
        Descriptor* desc = D(d);
        if (!desc) return kSPBadParameterError;
        desc->items.clear();
        return kSPNoError;
    }
    static SPErr DPut(PIActionDescriptor d, DescriptorKeyID key, Value v) {
        Descriptor* desc = D(d);
        if (!desc) return kSPBadParameterError;
        desc->Put(key, std::move(v));
        return kSPNoError;
    }
    static SPErr DPutInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t v) { return DPut(d, key, Value::Int(v)); }
    static SPErr DPutFloat(PIActionDescriptor d, DescriptorKeyID key, double v) { return DPut(d, key, Value::Flt(v)); }
    static SPErr DPutBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean v) {
        return DPut(d, key, Value::Bool(v != 0));
    }
    static SPErr DPutString(PIActionDescriptor d, DescriptorKeyID key, const char* s) {
        if (!s) return kSPBadParameterError;
        return DPut(d, key, Value::Str(s));
    }
    static const Value* DValue(PIActionDescriptor d, DescriptorKeyID key, Value::Type type, SPErr* err) {
        Descriptor* desc = D(d);
        if (!desc) {
            *err = kSPBadParameterError;
            return nullptr;
        }
        const Value* v = desc->Find(key);
        if (!v) {
            *err = errMissingParameter;
            return nullptr;
        }
        if (v->type != type) {
            *err = errWrongDataType;
            return nullptr;
        }
        *err = kSPNoError;
        return v;
    }
    static SPErr DGetInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t* out) {
        SPErr err;
        const Value* v = DValue(d, key, Value::Type::Integer, &err);
        if (v && out) *out = v->i;
        return out ? err : kSPBadParameterError;
    }
    static SPErr DGetFloat(PIActionDescriptor d, DescriptorKeyID key, double* out) {
        SPErr err;
        const Value* v = DValue(d, key, Value::Type::Float, &err);
        if (v && out) *out = v->f;
        return out ? err : kSPBadParameterError;
    }
    static SPErr DGetBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean* out) {
        SPErr err;
        const Value* v = DValue(d, key, Value::Type::Boolean, &err);
        if (v && out) *out = v->b ? 1 : 0;
        return out ? err : kSPBadParameterError;
    }
    static SPErr DGetStringLength(PIActionDescriptor d, DescriptorKeyID key, uint32_t* len) {
        SPErr err;
        const Value* v = DValue(d, key, Value::Type::String, &err);
        if (v && len) *len = uint32_t(v->s.size());
        return len ? err : kSPBadParameterError;
    }
    static SPErr DGetString(PIActionDescriptor d, DescriptorKeyID key, char* out, uint32_t max) {
        SPErr err;
        const Value* v = DValue(d, key, Value::Type::String, &err);
        if (!out || max == 0) return kSPBadParameterError;
        if (v) {
            const size_t n = std::min<size_t>(v->s.size(), max - 1);
            std::memcpy(out, v->s.data(), n);
            out[n] = '\0';
        }
        return err;
    }

    // Action reference suite
    static Reference* R(PIActionReference r) {
        auto* ref = reinterpret_cast<Reference*>(r);
        return (H() && ref && H()->references_.count(ref)) ? ref : nullptr;
    }
    static SPErr RMake(PIActionReference* out) {
        if (!H() || !out) return kSPBadParameterError;
        auto* r = new Reference;
        H()->references_.insert(r);
        *out = reinterpret_cast<PIActionReference>(r);
        return kSPNoError;
    }
    static SPErr RFree(PIActionReference r) {
        Reference* ref = R(r);
        if (!ref) return kSPBadParameterError;
        H()->references_.erase(ref);
        delete ref;
        return kSPNoError;
    }
    static SPErr RPutName(PIActionReference r, DescriptorClassID cls, const char* name) {
        Reference* ref = R(r);
        if (!ref || !name) return kSPBadParameterError;
        ReferencePart p;
        p.form = ReferencePart::Form::Name;
        p.desiredClass = cls;
        p.name = name;
        ref->push_back(p);
        return kSPNoError;
    }
    static SPErr RPutIndex(PIActionReference r, DescriptorClassID cls, uint32_t index) {
        Reference* ref = R(r);
        if (!ref) return kSPBadParameterError;
        ReferencePart p;
        p.form = ReferencePart::Form::Index;
        p.desiredClass = cls;
        p.index = index;
        ref->push_back(p);
        return kSPNoError;
    }
    static SPErr RPutEnumerated(PIActionReference r, DescriptorClassID cls, DescriptorEnumTypeID type,
                                DescriptorEnumID value) {
        Reference* ref = R(r);
        if (!ref) return kSPBadParameterError;
        ReferencePart p;
        p.form = ReferencePart::Form::Enumerated;
        p.desiredClass = cls;
        p.enumType = type;
        p.enumValue = value;
        ref->push_back(p);
        return kSPNoError;
    }
    static SPErr RPutProperty(PIActionReference r, DescriptorClassID cls, DescriptorKeyID key) {
        Reference* ref = R(r);
        if (!ref) return kSPBadParameterError;
        ReferencePart p;
        p.form = ReferencePart::Form::Property;
        p.desiredClass = cls;
        p.property = key;
        ref->push_back(p);
        return kSPNoError;
    }

    // Basic action control suite
    static SPErr ControlGet(PIActionDescriptor* result, PIActionReference r) {
        Host* host = H();
        Reference* ref = R(r);
        if (!host || !ref || !result) return kSPBadParameterError;
        *result = nullptr;
        Descriptor d;
        const SPErr err = host->onActionGet ? host->onActionGet(*ref, &d) : host->DefaultActionGet(*ref, &d);
        if (err != kSPNoError) return err;
        auto* out = new Descriptor(std::move(d));
        host->descriptors_.insert(out);
        *result = reinterpret_cast<PIActionDescriptor>(out);
        return kSPNoError;
    }
};

namespace {
const PSDescriptorRegistryProcs kRegistrySuite = {HostCallbacks::RegRegister, HostCallbacks::RegErase,
                                                  HostCallbacks::RegGet};
const PSActionDescriptorProcs kDescriptorSuite = {
    HostCallbacks::DMake,        HostCallbacks::DFree,        HostCallbacks::DGetType,
    HostCallbacks::DGetKey,      HostCallbacks::DHasKey,      HostCallbacks::DGetCount,
    HostCallbacks::DClear,       HostCallbacks::DPutInteger,  HostCallbacks::DPutFloat,
    HostCallbacks::DPutBoolean,  HostCallbacks::DPutString,   HostCallbacks::DGetInteger,
    HostCallbacks::DGetFloat,    HostCallbacks::DGetBoolean,  HostCallbacks::DGetStringLength,
    HostCallbacks::DGetString};
const PSActionReferenceProcs kReferenceSuite = {HostCallbacks::RMake, HostCallbacks::RFree,
                                                HostCallbacks::RPutName, HostCallbacks::RPutIndex,
                                                HostCallbacks::RPutEnumerated, HostCallbacks::RPutProperty};
const PSBasicActionControlProcs kControlSuite = {HostCallbacks::ControlGet};
}  // namespace

SPErr HostCallbacks::Acquire(const char* name, int32_t version, const void** suite) {
    Host* host = H();
    if (!host || !name || !suite) return kSPBadParameterError;
    *suite = nullptr;
    if (host->disabledSuites.count(SuiteId(name, version))) return kSPSuiteNotFoundError;
    const std::string n = name;
    const void* s = nullptr;
    if (n == kPSDescriptorRegistrySuite && version == 1) s = &kRegistrySuite;
    else if (n == kPSActionDescriptorSuite && (version == 5 || version == 2)) s = &kDescriptorSuite;
    else if (n == kPSActionReferenceSuite && (version == 3 || version == 2)) s = &kReferenceSuite;
    else if (n == kPSBasicActionControlSuite && version == 3) s = &kControlSuite;
    else if (n == kPSChannelPortsSuite && version == 2) s = ChannelPortsSuite();
    else if (n == kPSColorSpaceSuite && version == 1) s = ColorSpaceSuite();
    if (!s) return kSPSuiteNotFoundError;
    *suite = s;
    ++host->acquired_;
    return kSPNoError;
}

// ---------------------------------------------------------------- Host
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
    for (auto& kv : handles_) std::free(kv.second->ptr);
    for (Descriptor* d : descriptors_) delete d;
    for (Reference* r : references_) delete r;
    if (library_) ::dlclose(library_);
}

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
    ++it->second->locks;
    return it->second->ptr;
}

int32_t Host::HandleSize(Handle h) const {
    auto it = handles_.find(h);
    return it == handles_.end() ? 0 : it->second->size;
}

void Host::ResetRecord() {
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
    record_.imageSize = Point{int16_t(std::min(d.height, 32767)), int16_t(std::min(d.width, 32767))};
    record_.planes = int16_t(d.planes);
    const VRect filter{0, 0, d.height, d.width};
    record_.filterRect = Narrow(filter);
    record_.maxSpace = options.maxSpace;
    record_.imageMode = d.mode;
    record_.wholeSize = record_.imageSize;
    record_.advanceState = HostCallbacks::Advance;
    record_.handleProcs = &handleProcs_;
    record_.inputRate = record_.maskRate = FixedFromInt(1);
    record_.depth = d.depth;
    record_.sSPBasic = &basic_;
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
    output_ = document;
    outputReady_ = false;
}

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

// Writes the output buffer of a full-resolution request into the result.
void Host::Commit() {
    if (!request_.valid || request_.inputRate != FixedFromInt(1) || RectEmpty(request_.outRect) ||
        request_.out.empty())
        return;
    const int bps = output_.bytesPerSample();
    const VRect r = request_.outRect;
    const int np = request_.outHiPlane - request_.outLoPlane + 1;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        if (y < 0 || y >= output_.height) continue;
        const uint8_t* src = request_.out.data() + size_t(y - r.top) * size_t(request_.outRowBytes);
        uint8_t* dst = output_.row(y);
        for (int32_t x = r.left; x < r.right; ++x) {
            if (x < 0 || x >= output_.width) continue;
            std::memcpy(dst + (size_t(x) * output_.planes + request_.outLoPlane) * bps,
                        src + size_t(x - r.left) * np * bps, size_t(np * bps));
        }
    }
    outputReady_ = true;
}

OSErr Host::AdvanceState() {
    if (passRunning_) {
        passMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - passStart_).count();
        passRunning_ = false;
    }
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
    const int32_t rate = std::max<int32_t>(1, req.inputRate >> 16);

    // Fills a buffer for a rectangle in scaled coordinates; pixels outside
    // the image take the padding value.
    auto fill = [&](const VRect& r, int16_t lo, int16_t hi, int16_t padding, const Document& from,
                    std::vector<uint8_t>* buf, int32_t* rowBytes) -> OSErr {
        buf->clear();
        *rowBytes = 0;
        if (RectEmpty(r)) return noErr;
        if (lo < 0 || hi < lo || hi >= from.planes) return filterBadParameters;
        const int np = hi - lo + 1;
        const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
        const int64_t rb = w * np * bps + options.extraRowBytes;
        if (rb <= 0 || rb > INT32_MAX || h * rb > int64_t(1) << 40) return memFullErr;
        try {
            buf->assign(size_t(h * rb), 0);
        } catch (const std::bad_alloc&) {
            return memFullErr;
        }
        *rowBytes = int32_t(rb);
        for (int64_t yy = 0; yy < h; ++yy) {
            uint8_t* dst = buf->data() + size_t(yy * rb);
            const int64_t sy = (r.top + yy) * rate;
            for (int64_t xx = 0; xx < w; ++xx) {
                const int64_t sx = (r.left + xx) * rate;
                uint8_t* px = dst + size_t(xx * np * bps);
                int64_t cy = sy, cx = sx;
                const bool outside = sy < 0 || sx < 0 || sy >= from.height || sx >= from.width;
                if (outside) {
                    if (padding == plugInWantsEdgeReplication) {
                        cy = std::clamp<int64_t>(sy, 0, from.height - 1);
                        cx = std::clamp<int64_t>(sx, 0, from.width - 1);
                    } else if (padding >= 0) {
                        for (int c = 0; c < np; ++c) {
                            if (bps == 2)
                                reinterpret_cast<uint16_t*>(px)[c] = uint16_t((padding * 32768 + 127) / 255);
                            else
                                px[c] = uint8_t(padding);
                        }
                        continue;
                    } else {
                        return filterBadParameters;
                    }
                }
                std::memcpy(px, from.row(int32_t(cy)) + (size_t(cx) * from.planes + lo) * bps, size_t(np * bps));
            }
        }
        return noErr;
    };

    OSErr err = fill(req.inRect, req.inLoPlane, req.inHiPlane, req.inputPadding, src, &req.in, &req.inRowBytes);
    if (err == noErr)
        err = fill(req.outRect, req.outLoPlane, req.outHiPlane, req.outputPadding, output_, &req.out,
                   &req.outRowBytes);
    if (err != noErr) {
        request_ = Request{};
        record_.inData = record_.outData = nullptr;
        record_.inRowBytes = record_.outRowBytes = 0;
        return err;
    }
    req.valid = true;
    request_ = std::move(req);
    record_.inData = request_.in.empty() ? nullptr : request_.in.data();
    record_.inRowBytes = request_.inRowBytes;
    record_.outData = request_.out.empty() ? nullptr : request_.out.data();
    record_.outRowBytes = request_.outRowBytes;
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
    if (passRunning_) {
        passMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - passStart_).count();
        passRunning_ = false;
    }
    return result;
}

int16_t Host::RunAbout() {
    CurrentScope scope(this);
    if (!entry_) return filterBadParameters;
    AboutRecord about{nullptr, &basic_, nullptr};
    int16_t result = 0;
    log_.push_back("selector 0");
    entry_(filterSelectorAbout, reinterpret_cast<FilterRecord*>(&about), &data_, &result);
    return result;
}

void Host::TakeDescriptor() {
    recorded.reset();
    if (!descParams_.descriptor) return;
    auto it = handles_.find(descParams_.descriptor);
    if (it != handles_.end()) {
        Descriptor d;
        if (Descriptor::Deserialize(reinterpret_cast<const uint8_t*>(it->second->ptr), size_t(it->second->size),
                                    &d))
            recorded = std::move(d);
    }
    DisposeHandle(descParams_.descriptor);
    descParams_.descriptor = nullptr;
}

Host::Outcome Host::RunFilter() {
    Outcome outcome;
    passMs_ = -1.0;
    ResetRecord();
    for (int16_t sel : {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart}) {
        const int16_t r = Call(sel);
        if (r != 0) {
            outcome.result = r;
            outcome.selector = sel;
            outcome.passMs = passMs_;
            TakeDescriptor();
            request_ = Request{};
            return outcome;
        }
    }
    // The pixel loop: while the plug-in leaves a rectangle set, serve it
    // (unless it is the request already served) and call Continue.
    for (int guard = 0; !RectsEmpty() && guard < 100000; ++guard) {
        const VRect in = CurrentRect(0), out = CurrentRect(1);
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
    Commit();
    request_ = Request{};
    record_.inData = record_.outData = nullptr;
    const int16_t r = Call(filterSelectorFinish);
    TakeDescriptor();
    outcome.passMs = passMs_;
    if (r != 0) {
        outcome.result = r;
        outcome.selector = filterSelectorFinish;
        return outcome;
    }
    if (outputReady_) document = output_;
    return outcome;
}

}  // namespace fh
