// A host suite acquired through the basic suite of the current call for the
// length of a scope, and host errors as the int16 results the host expects.
#pragma once

#include <cstdint>

#include "host/Plugin.h"
#include "platform/PIFilter.h"

template <typename Suite>
class AcquiredSuite {
public:
    AcquiredSuite(const char* name, int32_t version) : name_(name), version_(version) {
        if (!sSPBasic || !sSPBasic->AcquireSuite) {
            error = errPlugInHostInsufficient;
            return;
        }
        const void* s = nullptr;
        error = sSPBasic->AcquireSuite(name, version, &s);
        if (error == kSPNoError) {
            suite = static_cast<const Suite*>(s);
            if (!suite) error = kSPSuiteNotFoundError;
        }
    }
    ~AcquiredSuite() {
        if (suite && sSPBasic && sSPBasic->ReleaseSuite) sSPBasic->ReleaseSuite(name_, version_);
    }
    AcquiredSuite(const AcquiredSuite&) = delete;
    AcquiredSuite& operator=(const AcquiredSuite&) = delete;

    const Suite* suite = nullptr;  // null when it could not be acquired
    SPErr error = kSPNoError;      // why not

private:
    const char* name_;
    int32_t version_;
};

// A suite error as an int16 result: a host result passes, anything else
// (the basic suite's four-character errors) means the host lacks the suite.
inline int16_t ToOSErr(SPErr e) {
    if (e == kSPNoError) return 0;
    if (e >= INT16_MIN && e < 0) return int16_t(e);
    return errPlugInHostInsufficient;
}
