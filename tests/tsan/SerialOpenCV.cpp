// Linked into the test programs, filterhost and the plug-in bundle of the
// ThreadSanitizer build only. OpenCV's thread pool is not instrumented, so
// the sanitizer cannot see its hand-offs and would report every band of
// every parallel loop; here OpenCV's loops run on the calling thread. What this build checks is the threads of the
// host and the dialog (the main thread, the preview worker, the stop waits);
// the engine's own bands are checked byte for byte against the plain engine
// at every thread count by the engine's tests.
#include <opencv2/core/utility.hpp>

namespace {
const bool kSerialOpenCV = [] {
    cv::setNumThreads(1);
    return true;
}();
}  // namespace
