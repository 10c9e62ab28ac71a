// Handles, progress and abort, and the basic suite the plug-in acquires
// the other suites through.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HostSuites.h"
#include "filterhost/Layers.h"

namespace fh {

// Joins name and version with a slash, so "X" with version 3 gives "X/3"; a null name counts as
// empty. Acquire looks this string up in disabledSuites, so entries there need exactly this form.
std::string SuiteId(const char* name, int32_t version) {
    return std::string(name ? name : "") + "/" + std::to_string(version);
}

Handle HostCallbacks::NewHandle(int32_t size) { return H() ? H()->NewHandle(size) : nullptr; }

void HostCallbacks::DisposeHandle(Handle h) {
    if (H()) H()->DisposeHandle(h);
}

int32_t HostCallbacks::GetSize(Handle h) { return H() ? H()->HandleSize(h) : 0; }

OSErr HostCallbacks::SetSize(Handle h, int32_t size) {
    Host* host = H();
    if (!host || size < 0) return filterBadParameters;
    // Looking the handle up first rejects one this host did not create or has already disposed of,
    // before it is dereferenced.
    auto it = host->handles_.find(h);
    if (it == host->handles_.end()) return filterBadParameters;
    // A size of 0 still asks for one byte, because realloc with size zero may free the block and
    // return null. On failure the old block and its recorded size stay in force.
    char* p = static_cast<char*>(std::realloc(it->second->ptr, size_t(std::max(size, 1))));
    if (!p) return memFullErr;
    // Growing from 10 to 16 bytes clears the last 6, matching the zeroed memory that
    // Host::NewHandle gives out.
    if (size > it->second->size) std::memset(p + it->second->size, 0, size_t(size - it->second->size));
    it->second->ptr = p;
    it->second->size = size;
    return noErr;
}

Ptr HostCallbacks::Lock(Handle h, Boolean) { return H() ? H()->LockHandle(h) : nullptr; }

void HostCallbacks::Unlock(Handle h) {
    Host* host = H();
    if (!host) return;
    auto it = host->handles_.find(h);
    // The count stops at zero, so a surplus unlock cannot drive it negative.
    if (it != host->handles_.end() && it->second->locks > 0) --it->second->locks;
}

void HostCallbacks::Progress(int32_t done, int32_t total) {
    if (H() && H()->onProgress) H()->onProgress(done, total);
}

Boolean HostCallbacks::Abort() { return (H() && H()->onAbort && H()->onAbort()) ? 1 : 0; }

OSErr HostCallbacks::Advance() { return H() ? H()->AdvanceState() : OSErr(filterBadParameters); }

SPErr HostCallbacks::Release(const char* name, int32_t version) {
    // Undoes one count made by Acquire; the name and version play no part.
    if (H() && H()->acquired_ > 0) --H()->acquired_;
    return kSPNoError;
}

Boolean HostCallbacks::IsEqual(const char* a, const char* b) { return (a && b && std::strcmp(a, b) == 0) ? 1 : 0; }

SPErr HostCallbacks::Allocate(size_t size, void** block) {
    if (!block) return kSPBadParameterError;
    *block = std::malloc(size ? size : 1);
    return *block ? kSPNoError : SPErr(memFullErr);
}

SPErr HostCallbacks::Free(void* block) {
    std::free(block);
    return kSPNoError;
}

SPErr HostCallbacks::Reallocate(void* block, size_t size, void** out) {
    if (!out) return kSPBadParameterError;
    // If realloc fails, the caller still owns the old block and *out is left unwritten.
    void* p = std::realloc(block, size ? size : 1);
    if (!p) return SPErr(memFullErr);
    *out = p;
    return kSPNoError;
}

SPErr HostCallbacks::Undefined() { return kSPBadParameterError; }

SPErr HostCallbacks::Acquire(const char* name, int32_t version, const void** suite) {
    Host* host = H();
    if (!host || !name || !suite) return kSPBadParameterError;
    *suite = nullptr;
    // Tested before the names are matched, so a listed suite is reported as not found even though
    // the host implements it.
    if (host->disabledSuites.count(SuiteId(name, version))) return kSPSuiteNotFoundError;
    const std::string n = name;
    const void* s = nullptr;
    if (n == kPSDescriptorRegistrySuite && version == 1) s = RegistrySuite();
    else if (n == kPSActionDescriptorSuite && (version == 5 || version == 2)) s = DescriptorSuite();
    else if (n == kPSActionReferenceSuite && (version == 3 || version == 2)) s = ReferenceSuite();
    else if (n == kPSBasicActionControlSuite && version == 3) s = ControlSuite();
    else if (n == kPSChannelPortsSuite && version == 2) s = ChannelPortsSuite();
    else if (n == kPSColorSpaceSuite && version == 1) s = ColorSpaceSuite();
    if (!s) return kSPSuiteNotFoundError;
    *suite = s;
    // Counted on success only, to be balanced by one Release.
    ++host->acquired_;
    return kSPNoError;
}

}  // namespace fh
