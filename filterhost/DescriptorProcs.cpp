// The filter record's descriptor procedures: reading the played-back
// action's keys and writing the action the plug-in records.
#include <cstring>
#include <vector>

#include "HostSuites.h"

namespace fh {

DescriptorTypeID TypeOf(const Value& v) {
    switch (v.type) {
        case Value::Type::Integer: return typeInteger;
        case Value::Type::Float: return typeFloat;
        case Value::Type::Boolean: return typeBoolean;
        case Value::Type::String: return typeChar;
    }
    return typeInteger;
}

// Only a handle listed in the host's own table is read; others give null. Deserialize copies the
// strings too, so the reader no longer depends on the handle's memory once it is open. The key
// list argument is not used.
PIReadDescriptor HostCallbacks::OpenRead(PIDescriptorHandle h, const DescriptorKeyID*) {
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

// Ends the reader's life; a null token is harmless because delete accepts null.
OSErr HostCallbacks::CloseRead(PIReadDescriptor token) {
    delete reinterpret_cast<Reader*>(token);
    return noErr;
}

// Moves to the next item and makes it the one the Get calls read, so GetKey comes before each
// value. After the last item it returns 0 and leaves the current item in place. Each output
// pointer may be null.
Boolean HostCallbacks::GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescriptorTypeID* type, int32_t* flags) {
    auto* r = reinterpret_cast<Reader*>(token);
    if (!r || r->next >= r->d.items.size()) return 0;
    r->current = long(r->next++);
    const auto& kv = r->d.items[size_t(r->current)];
    if (key) *key = kv.first;
    if (type) *type = TypeOf(kv.second);
    if (flags) *flags = 0;
    return 1;
}

// The pointer leads into the reader's own list and dies with it in CloseRead.
const Value* HostCallbacks::Current(PIReadDescriptor token) {
    auto* r = reinterpret_cast<Reader*>(token);
    if (!r || r->current < 0) return nullptr;
    return &r->d.items[size_t(r->current)].second;
}

// Reading does not advance, so after errWrongDataType the caller can try another getter on the
// same item. No conversion between types takes place.
OSErr HostCallbacks::GetInteger(PIReadDescriptor token, int32_t* v) {
    const Value* c = Current(token);
    if (!c || !v) return errMissingParameter;
    if (c->type != Value::Type::Integer) return errWrongDataType;
    *v = c->i;
    return noErr;
}

OSErr HostCallbacks::GetFloat(PIReadDescriptor token, double* v) {
    const Value* c = Current(token);
    if (!c || !v) return errMissingParameter;
    if (c->type != Value::Type::Float) return errWrongDataType;
    *v = c->f;
    return noErr;
}

OSErr HostCallbacks::GetBoolean(PIReadDescriptor token, Boolean* v) {
    const Value* c = Current(token);
    if (!c || !v) return errMissingParameter;
    if (c->type != Value::Type::Boolean) return errWrongDataType;
    *v = c->b ? 1 : 0;
    return noErr;
}

PIWriteDescriptor HostCallbacks::OpenWrite() { return reinterpret_cast<PIWriteDescriptor>(new Writer); }

// The writer is deleted whether or not the handle could be made, so the token is dead after this
// call. A null out simply discards what was recorded.
OSErr HostCallbacks::CloseWrite(PIWriteDescriptor token, PIDescriptorHandle* out) {
    auto* w = reinterpret_cast<Writer*>(token);
    if (!w) return errMissingParameter;
    OSErr err = noErr;
    if (out) {
        const std::vector<uint8_t> bytes = w->d.Serialize();
        // Even an empty descriptor serializes to 8 bytes, so the size asked for is never zero.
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

// Writing the same key again replaces the earlier value through Descriptor::Put and keeps its
// place in the order.
OSErr HostCallbacks::PutInteger(PIWriteDescriptor token, DescriptorKeyID key, int32_t v) {
    auto* w = reinterpret_cast<Writer*>(token);
    if (!w) return errMissingParameter;
    w->d.Put(key, Value::Int(v));
    return noErr;
}

OSErr HostCallbacks::PutFloat(PIWriteDescriptor token, DescriptorKeyID key, const double* v) {
    auto* w = reinterpret_cast<Writer*>(token);
    if (!w || !v) return errMissingParameter;
    w->d.Put(key, Value::Flt(*v));
    return noErr;
}

OSErr HostCallbacks::PutBoolean(PIWriteDescriptor token, DescriptorKeyID key, Boolean v) {
    auto* w = reinterpret_cast<Writer*>(token);
    if (!w) return errMissingParameter;
    // Any nonzero byte is stored as true, and GetBoolean later hands it back as 1.
    w->d.Put(key, Value::Bool(v != 0));
    return noErr;
}

}  // namespace fh
