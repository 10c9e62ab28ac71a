// The registry, action descriptor, action reference and basic action
// control suites, and the host's own answers to the plug-in's layer and
// application queries.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "HostSuites.h"

namespace fh {

// Backs the plug-in's descriptor, reference and registry calls with heap objects whose addresses
// serve as opaque handles. A handle is looked up in the current host's descriptors_ or references_
// set before it is dereferenced, and DFree or RFree takes it out again and deletes the object.
// Plain values live in the Descriptor itself, while nested objects live in the host's objects_ map
// under the Descriptor's address, so the descriptor calls keep the two in step. ControlGet takes a
// finished reference, finds who answers it and hands the answer back as a new descriptor.
SPErr Host::DefaultActionGet(const Reference& ref, Descriptor* out) const {
    static const uint32_t kPrpr = FourCC("Prpr"), kLyr = FourCC("Lyr "), kVsbl = FourCC("Vsbl"),
                          kNm = FourCC("Nm  "), kTrgt = FourCC("Trgt");
    // The parts come in the order the plug-in put them: RPutProperty with Prpr and the wanted key
    // first, then the layer through RPutEnumerated or RPutName. The size is tested before ref[0]
    // and ref[1] are read.
    if (!out || ref.size() != 2 || ref[0].form != ReferencePart::Form::Property || ref[0].desiredClass != kPrpr ||
        ref[1].desiredClass != kLyr)
        return errMissingParameter;
    const ReferencePart& which = ref[1];
    // The enumeration's type is not looked at, only its value.
    const bool target = which.form == ReferencePart::Form::Enumerated && which.enumValue == kTrgt;
    bool visible = targetVisible;
    std::string name = targetLayerName;
    if (!target) {
        if (which.form != ReferencePart::Form::Name) return errMissingParameter;
        // The target's own name wins over a layer of the same name, and among equal names in
        // layers the first one answers, because found stops further matches.
        bool found = which.name == targetLayerName;
        for (const Layer& l : layers)
            if (!found && l.name == which.name) {
                found = true;
                visible = l.visible;
                name = l.name;
            }
        if (!found) return errMissingParameter;
    }
    // One property is answered per call, so out gets a single key.
    if (ref[0].property == kVsbl) out->Put(kVsbl, Value::Bool(visible));
    else if (ref[0].property == kNm) out->Put(kNm, Value::Str(name));
    else return errMissingParameter;
    return kSPNoError;
}

SPErr HostCallbacks::RegRegister(const char* key, PIActionDescriptor d, Boolean persistent) {
    Host* host = H();
    auto* desc = reinterpret_cast<Descriptor*>(d);
    if (!host || !key || !desc || !host->descriptors_.count(desc)) return kSPBadParameterError;
    // The entry takes a copy, so the plug-in may change or free its descriptor afterwards.
    // Registering a key again replaces the earlier entry.
    host->registry.entries[key] = Registry::Entry{*desc, persistent != 0};
    return kSPNoError;
}

SPErr HostCallbacks::RegErase(const char* key) {
    if (!H() || !key) return kSPBadParameterError;
    H()->registry.entries.erase(key);
    // Entries that could not be read on loading are held apart in unread; the key must leave both
    // places to be gone. Erasing an unknown key still succeeds.
    H()->registry.unread.erase(key);
    return kSPNoError;
}

SPErr HostCallbacks::RegGet(const char* key, PIActionDescriptor* out) {
    Host* host = H();
    if (!host || !key || !out) return kSPBadParameterError;
    *out = nullptr;
    auto it = host->registry.entries.find(key);
    // A key that is not registered is no error: the caller gets kSPNoError and a null descriptor,
    // and has to test for null.
    if (it == host->registry.entries.end()) return kSPNoError;
    // Each call makes a new copy under a new handle, which the caller releases with DFree. Changes
    // to it reach the registry only through RegRegister.
    auto* d = new Descriptor(it->second.descriptor);
    host->descriptors_.insert(d);
    *out = reinterpret_cast<PIActionDescriptor>(d);
    return kSPNoError;
}

// Turns a handle into its Descriptor by looking for the address in the set, without reading the
// memory behind it. The result is null when there is no host or the address is not registered; a
// non-null result also tells the caller that H() may be used.
Descriptor* HostCallbacks::D(PIActionDescriptor d) {
    auto* desc = reinterpret_cast<Descriptor*>(d);
    return (H() && desc && H()->descriptors_.count(desc)) ? desc : nullptr;
}

SPErr HostCallbacks::DMake(PIActionDescriptor* out) {
    if (!H() || !out) return kSPBadParameterError;
    auto* d = new Descriptor;
    H()->descriptors_.insert(d);
    *out = reinterpret_cast<PIActionDescriptor>(d);
    return kSPNoError;
}

SPErr HostCallbacks::DFree(PIActionDescriptor d) {
    Descriptor* desc = D(d);
    if (!desc) return kSPBadParameterError;
    H()->descriptors_.erase(desc);
    // The map is keyed by address, so an entry left behind would give its objects to a later
    // Descriptor allocated at the same place.
    H()->objects_.erase(desc);
    delete desc;
    return kSPNoError;
}

// The subscript adds an empty list when there is none, so this serves for writing. Lookups go
// through find instead and leave the map as it is.
std::vector<std::pair<uint32_t, DescriptorObject>>& HostCallbacks::Objects(const Descriptor* d) {
    return H()->objects_[d];
}

// Relies on the caller having checked the descriptor with D, since H() is used untested. The
// pointer leads into the stored list and holds only until that list changes.
const DescriptorObject* HostCallbacks::FindObject(const Descriptor* d, uint32_t key) {
    auto it = H()->objects_.find(d);
    if (it == H()->objects_.end()) return nullptr;
    for (const auto& kv : it->second)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

void HostCallbacks::EraseObject(const Descriptor* d, uint32_t key) {
    auto it = H()->objects_.find(d);
    if (it == H()->objects_.end()) return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), [key](const auto& kv) { return kv.first == key; }),
               list.end());
}

// Makes a new handle from values and objects taken by value, so nothing is shared with their
// source. The caller of the suite owns the handle and frees it with DFree.
PIActionDescriptor HostCallbacks::Hand(Descriptor values, std::vector<std::pair<uint32_t, DescriptorObject>> objects) {
    auto* d = new Descriptor(std::move(values));
    H()->descriptors_.insert(d);
    if (!objects.empty()) H()->objects_[d] = std::move(objects);
    return reinterpret_cast<PIActionDescriptor>(d);
}

SPErr HostCallbacks::DGetType(PIActionDescriptor d, DescriptorKeyID key, DescriptorTypeID* type) {
    Descriptor* desc = D(d);
    if (!desc || !type) return kSPBadParameterError;
    if (FindObject(desc, key)) {
        *type = typeObject;
        return kSPNoError;
    }
    const Value* v = desc->Find(key);
    if (!v) return errMissingParameter;
    *type = TypeOf(*v);
    return kSPNoError;
}

// Keys count the plain values first, in the order written, then the objects.
SPErr HostCallbacks::DGetKey(PIActionDescriptor d, uint32_t index, DescriptorKeyID* key) {
    Descriptor* desc = D(d);
    if (!desc || !key) return kSPBadParameterError;
    if (index < desc->items.size()) {
        *key = desc->items[index].first;
        return kSPNoError;
    }
    auto it = H()->objects_.find(desc);
    // Does not wrap, since smaller indexes returned above. With 3 plain values and 2 objects,
    // index 3 gives k = 0, the first object, and index 5 gives k = 2, which is past the end.
    const size_t k = index - desc->items.size();
    if (it == H()->objects_.end() || k >= it->second.size()) return errMissingParameter;
    *key = it->second[k].first;
    return kSPNoError;
}

SPErr HostCallbacks::DHasKey(PIActionDescriptor d, DescriptorKeyID key, Boolean* has) {
    Descriptor* desc = D(d);
    if (!desc || !has) return kSPBadParameterError;
    *has = (desc->Find(key) || FindObject(desc, key)) ? 1 : 0;
    return kSPNoError;
}

// Counts plain values and objects together, the same range of indexes that DGetKey accepts.
SPErr HostCallbacks::DGetCount(PIActionDescriptor d, uint32_t* count) {
    Descriptor* desc = D(d);
    if (!desc || !count) return kSPBadParameterError;
    auto it = H()->objects_.find(desc);
    *count = uint32_t(desc->items.size() + (it == H()->objects_.end() ? 0 : it->second.size()));
    return kSPNoError;
}

// Empties the descriptor but keeps the handle valid; the objects have to be erased separately
// because they are not stored in it.
SPErr HostCallbacks::DClear(PIActionDescriptor d) {
    Descriptor* desc = D(d);
    if (!desc) return kSPBadParameterError;
    desc->items.clear();
    H()->objects_.erase(desc);
    return kSPNoError;
}

// The typed put calls all end here, so the removal of an object under the same key is done in one
// place.
SPErr HostCallbacks::DPut(PIActionDescriptor d, DescriptorKeyID key, Value v) {
    Descriptor* desc = D(d);
    if (!desc) return kSPBadParameterError;
    EraseObject(desc, key);  // a key holds one value
    desc->Put(key, std::move(v));
    return kSPNoError;
}

SPErr HostCallbacks::DPutObject(PIActionDescriptor d, DescriptorKeyID key, DescriptorClassID cls,
                                PIActionDescriptor value) {
    Descriptor* desc = D(d);
    Descriptor* obj = D(value);
    if (!desc || !obj) return kSPBadParameterError;
    DescriptorObject o;
    o.cls = cls;
    o.values = *obj;
    // The nested objects are copied along with the values, and before desc is touched, so a
    // descriptor put into itself stores its state from before the call. The caller still owns the
    // value handle.
    if (auto it = H()->objects_.find(obj); it != H()->objects_.end()) o.objects = it->second;
    // The counterpart of EraseObject in DPut: a plain value under this key must go, or DGetKey and
    // DGetCount would report the key twice.
    desc->items.erase(std::remove_if(desc->items.begin(), desc->items.end(),
                                     [key](const auto& kv) { return kv.first == key; }),
                      desc->items.end());
    auto& list = Objects(desc);
    for (auto& kv : list)
        if (kv.first == key) {
            // Replacing in place keeps the object's position, and with it its place among the
            // objects in DGetKey.
            kv.second = std::move(o);
            return kSPNoError;
        }
    list.emplace_back(key, std::move(o));
    return kSPNoError;
}

SPErr HostCallbacks::DGetObject(PIActionDescriptor d, DescriptorKeyID key, DescriptorClassID* cls,
                                PIActionDescriptor* value) {
    Descriptor* desc = D(d);
    if (!desc || !value) return kSPBadParameterError;
    *value = nullptr;
    const DescriptorObject* o = FindObject(desc, key);
    // Tells a key that holds a plain value (wrong type) from one that is absent (missing).
    if (!o) return desc->Find(key) ? SPErr(errWrongDataType) : SPErr(errMissingParameter);
    // The class is optional: a caller that does not need it may pass null.
    if (cls) *cls = o->cls;
    *value = Hand(o->values, o->objects);
    return kSPNoError;
}

SPErr HostCallbacks::DPutInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t v) { return DPut(d, key, Value::Int(v)); }

SPErr HostCallbacks::DPutFloat(PIActionDescriptor d, DescriptorKeyID key, double v) { return DPut(d, key, Value::Flt(v)); }

SPErr HostCallbacks::DPutBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean v) {
    return DPut(d, key, Value::Bool(v != 0));
}

SPErr HostCallbacks::DPutString(PIActionDescriptor d, DescriptorKeyID key, const char* s) {
    if (!s) return kSPBadParameterError;
    return DPut(d, key, Value::Str(s));
}

// Shared lookup of the typed getters. It sets *err on every path and returns non-null exactly when
// *err is kSPNoError. Types must match as stored: an Integer read through DGetFloat gives
// errWrongDataType, with no conversion.
const Value* HostCallbacks::DValue(PIActionDescriptor d, DescriptorKeyID key, Value::Type type, SPErr* err) {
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

SPErr HostCallbacks::DGetInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t* out) {
    SPErr err;
    const Value* v = DValue(d, key, Value::Type::Integer, &err);
    if (v && out) *out = v->i;
    // A null out is reported as a bad parameter whatever the lookup found. When the lookup fails,
    // *out keeps its old value.
    return out ? err : kSPBadParameterError;
}

SPErr HostCallbacks::DGetFloat(PIActionDescriptor d, DescriptorKeyID key, double* out) {
    SPErr err;
    const Value* v = DValue(d, key, Value::Type::Float, &err);
    if (v && out) *out = v->f;
    return out ? err : kSPBadParameterError;
}

SPErr HostCallbacks::DGetBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean* out) {
    SPErr err;
    const Value* v = DValue(d, key, Value::Type::Boolean, &err);
    if (v && out) *out = v->b ? 1 : 0;
    return out ? err : kSPBadParameterError;
}

// Gives the length in bytes without the terminating zero, so a buffer for DGetString needs one
// byte more to hold the whole text.
SPErr HostCallbacks::DGetStringLength(PIActionDescriptor d, DescriptorKeyID key, uint32_t* len) {
    SPErr err;
    const Value* v = DValue(d, key, Value::Type::String, &err);
    if (v && len) *len = uint32_t(v->s.size());
    return len ? err : kSPBadParameterError;
}

SPErr HostCallbacks::DGetString(PIActionDescriptor d, DescriptorKeyID key, char* out, uint32_t max) {
    SPErr err;
    const Value* v = DValue(d, key, Value::Type::String, &err);
    // Must come before the copy: with max at 0, max - 1 would wrap to a huge unsigned number and
    // leave no limit.
    if (!out || max == 0) return kSPBadParameterError;
    if (v) {
        // Longer text is cut without an error. A 5-byte string with max 4 gives n = 3: three bytes
        // and the zero.
        const size_t n = std::min<size_t>(v->s.size(), max - 1);
        std::memcpy(out, v->s.data(), n);
        out[n] = '\0';
    }
    return err;
}

// The same check as D, against the set of references.
Reference* HostCallbacks::R(PIActionReference r) {
    auto* ref = reinterpret_cast<Reference*>(r);
    return (H() && ref && H()->references_.count(ref)) ? ref : nullptr;
}

SPErr HostCallbacks::RMake(PIActionReference* out) {
    if (!H() || !out) return kSPBadParameterError;
    auto* r = new Reference;
    H()->references_.insert(r);
    *out = reinterpret_cast<PIActionReference>(r);
    return kSPNoError;
}

SPErr HostCallbacks::RFree(PIActionReference r) {
    Reference* ref = R(r);
    if (!ref) return kSPBadParameterError;
    H()->references_.erase(ref);
    delete ref;
    return kSPNoError;
}

SPErr HostCallbacks::RPutName(PIActionReference r, DescriptorClassID cls, const char* name) {
    Reference* ref = R(r);
    if (!ref || !name) return kSPBadParameterError;
    ReferencePart p;
    p.form = ReferencePart::Form::Name;
    p.desiredClass = cls;
    p.name = name;
    ref->push_back(p);
    return kSPNoError;
}

// DefaultActionGet does not resolve layers by index, so such a reference is answered only by a
// host that sets onActionGet.
SPErr HostCallbacks::RPutIndex(PIActionReference r, DescriptorClassID cls, uint32_t index) {
    Reference* ref = R(r);
    if (!ref) return kSPBadParameterError;
    ReferencePart p;
    p.form = ReferencePart::Form::Index;
    p.desiredClass = cls;
    p.index = index;
    ref->push_back(p);
    return kSPNoError;
}

SPErr HostCallbacks::RPutEnumerated(PIActionReference r, DescriptorClassID cls, DescriptorEnumTypeID type, DescriptorEnumID value) {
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

SPErr HostCallbacks::RPutProperty(PIActionReference r, DescriptorClassID cls, DescriptorKeyID key) {
    Reference* ref = R(r);
    if (!ref) return kSPBadParameterError;
    ReferencePart p;
    p.form = ReferencePart::Form::Property;
    p.desiredClass = cls;
    p.property = key;
    ref->push_back(p);
    return kSPNoError;
}

// Recognises a reference to the running application: a single enumerated part whose class, type
// and value all match.
bool IsApplicationReference(const Reference& ref) {
    return ref.size() == 1 && ref[0].form == ReferencePart::Form::Enumerated &&
           ref[0].desiredClass == FourCC("capp") && ref[0].enumType == FourCC("Ordn") &&
           ref[0].enumValue == FourCC("Trgt");
}

SPErr HostCallbacks::ControlGet(PIActionDescriptor* result, PIActionReference r) {
    Host* host = H();
    Reference* ref = R(r);
    if (!host || !ref || !result) return kSPBadParameterError;
    *result = nullptr;
    Descriptor d;
    std::vector<std::pair<uint32_t, DescriptorObject>> objects;
    SPErr err = kSPNoError;
    // When set, this hook answers every reference, the application's included, and the built-in
    // answers are not consulted.
    if (host->onActionGet) {
        err = host->onActionGet(*ref, &d);
    } else if (IsApplicationReference(*ref)) {
        // The key comes from the same function that ControlStringIDToTypeID uses, so the plug-in
        // finds the value under the id it gets for this string.
        d.Put(TypeIDOfString("limited"), Value::Bool(host->application.limited));
        // Without a major version the answer simply lacks the version object.
        if (host->application.majorVersion) {
            DescriptorObject version;
            version.cls = FourCC("HstV");
            version.values.Put(FourCC("VrsM"), Value::Int(*host->application.majorVersion));
            objects.emplace_back(FourCC("HstV"), std::move(version));
        }
    } else {
        err = host->DefaultActionGet(*ref, &d);
    }
    // On failure no handle is made and *result stays null, so the caller has nothing to free.
    if (err != kSPNoError) return err;
    *result = Hand(std::move(d), std::move(objects));
    return kSPNoError;
}

// A four-character string goes through KeyFromString to become its own code; any other string gets
// the next free number on first use and the same one afterwards.
DescriptorTypeID TypeIDOfString(const std::string& stringID) {
    if (stringID.size() == 4) {
        uint32_t key = 0;
        KeyFromString(stringID, &key);
        return key;
    }
    // Numbers no four-character code takes: their first byte is not printable.
    static std::map<std::string, DescriptorTypeID> assigned;
    auto it = assigned.find(stringID);
    if (it != assigned.end()) return it->second;
    // The first such string gets 0x00010000, the second 0x00010001. The table is static and shared
    // by all hosts of the process, so a number depends on the order of asking and means nothing in
    // another run.
    const DescriptorTypeID id = 0x00010000u + DescriptorTypeID(assigned.size());
    assigned.emplace(stringID, id);
    return id;
}

SPErr HostCallbacks::ControlStringIDToTypeID(const char* stringID, DescriptorTypeID* typeID) {
    if (!H() || !stringID || !*stringID || !typeID) return kSPBadParameterError;
    *typeID = TypeIDOfString(stringID);
    return kSPNoError;
}

namespace {
const PSDescriptorRegistryProcs kRegistrySuite = {HostCallbacks::RegRegister, HostCallbacks::RegErase,
                                                  HostCallbacks::RegGet};
// Filled by position, so the order must follow the members of the struct. The compiler does not
// catch every swap: DFree and DClear have the same signature, as do DHasKey and DGetBoolean.
const PSActionDescriptorProcs kDescriptorSuite = {
    HostCallbacks::DMake,        HostCallbacks::DFree,        HostCallbacks::DGetType,
    HostCallbacks::DGetKey,      HostCallbacks::DHasKey,      HostCallbacks::DGetCount,
    HostCallbacks::DClear,       HostCallbacks::DPutInteger,  HostCallbacks::DPutFloat,
    HostCallbacks::DPutBoolean,  HostCallbacks::DPutString,   HostCallbacks::DGetInteger,
    HostCallbacks::DGetFloat,    HostCallbacks::DGetBoolean,  HostCallbacks::DGetStringLength,
    HostCallbacks::DGetString,   HostCallbacks::DPutObject,   HostCallbacks::DGetObject};
const PSActionReferenceProcs kReferenceSuite = {HostCallbacks::RMake, HostCallbacks::RFree,
                                                HostCallbacks::RPutName, HostCallbacks::RPutIndex,
                                                HostCallbacks::RPutEnumerated, HostCallbacks::RPutProperty};
const PSBasicActionControlProcs kControlSuite = {HostCallbacks::ControlGet, HostCallbacks::ControlStringIDToTypeID};
}  // namespace

// These accessors return the addresses of constant tables that last as long as the program, so the
// pointers may be kept and are not freed.
const PSDescriptorRegistryProcs* RegistrySuite() { return &kRegistrySuite; }
const PSActionDescriptorProcs* DescriptorSuite() { return &kDescriptorSuite; }
const PSActionReferenceProcs* ReferenceSuite() { return &kReferenceSuite; }
const PSBasicActionControlProcs* ControlSuite() { return &kControlSuite; }

}  // namespace fh
