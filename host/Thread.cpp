/*
 * Offers handle-based thread calls on top of pthreads. CreateThread allocates a ThreadRecord that
 * is also the handle, and Trampoline runs the body on the new thread and then raises the finished
 * flag that waiting callers poll. Cancellation is cooperative: a request only sets a flag, and the
 * body ends when a cancellation point throws ThreadCancelled up to Trampoline. Each handle needs
 * one CloseHandle, because the record is freed only when both the thread and the handle have let
 * go.
 */
#include "host/Thread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include "host/Interface.h"
#include "host/Plugin.h"

struct ThreadRecord {
    pthread_t thread{};
    LPTHREAD_START_ROUTINE start = nullptr;
    void* argument = nullptr;
    std::atomic<bool> finished{false};        // set by the thread as its last act
    std::atomic<bool> cancelRequested{false};
    bool joined = false;                      // touched only by the handle's owner
    std::atomic<int> references{2};           // the handle and the thread
};

namespace {

// Guards _threadFinished; initialised once.
std::mutex l_mutex;
uint8_t _threadFinished = 1;

// Null on a thread that CreateThread did not start, which makes the cancellation points do nothing
// there.
thread_local ThreadRecord* tCurrent = nullptr;

void SetThreadFinished(uint8_t v) {
    std::lock_guard<std::mutex> lock(l_mutex);
    _threadFinished = v;
}

void Release(ThreadRecord* r) {
    // fetch_sub returns the count before the decrement, so 1 marks the last holder, whichever side
    // that is.
    if (r->references.fetch_sub(1) == 1) delete r;
}

void* Trampoline(void* p) {
    auto* r = static_cast<ThreadRecord*>(p);
    tCurrent = r;
    try {
        r->start(r->argument);
    } catch (const ThreadCancelled&) {
        // Ended at a cancellation point.
    } catch (...) {
        std::fprintf(stderr, "thread body ended by an exception\n");
    }
    SetThreadFinished(1);
    tCurrent = nullptr;
    r->finished.store(true);
    Release(r);
    return nullptr;
}

void Join(ThreadRecord* r) {
    if (r->joined) return;
    pthread_join(r->thread, nullptr);
    r->joined = true;
}

}  // namespace

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* argument, uint32_t, uint32_t*) {
    auto* r = new (std::nothrow) ThreadRecord;
    if (!r) {
        DebugAlert("Cannot Create Thread!");
        return nullptr;
    }
    r->start = start;
    r->argument = argument;
    // Cleared before the thread starts: done later, it could overwrite the 1 that a short body has
    // already set.
    SetThreadFinished(0);
    if (pthread_create(&r->thread, nullptr, Trampoline, r) != 0) {
        // No thread exists to drop the second reference, so the record is deleted directly.
        delete r;
        SetThreadFinished(1);
        DebugAlert("Cannot Create Thread!");
        return nullptr;
    }
    return r;
}

int32_t GetExitCodeThread(HANDLE h, uint32_t* code) {
    const bool gone = !h || h->finished.load();
    if (code) *code = gone ? 1u : 0u;
    return 1;
}

int32_t WaitForSingleObject(HANDLE h, uint32_t ms) {
    if (!h) return WAIT_FAILED;
    const auto begin = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(ms);
    while (!h->finished.load()) {
        // With ms 0 an unfinished thread gives WAIT_TIMEOUT without any sleep.
        if (std::chrono::steady_clock::now() - begin >= limit) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return WAIT_OBJECT_0;
}

int32_t TerminateThread(HANDLE h, uint32_t) {
    if (!h) return 1;
    h->cancelRequested.store(true);
    // Blocks until the body returns or reaches a cancellation point; the handle must still be
    // closed afterwards.
    Join(h);
    SetThreadFinished(1);
    return 1;
}

int32_t CloseHandle(HANDLE h) {
    if (!h) return 1;
    if (!h->joined) {
        if (h->finished.load())
            Join(h);
        else {
            // A running thread is left to end by itself, and its own reference keeps the record
            // alive until Trampoline releases it.
            pthread_detach(h->thread);
            h->joined = true;
        }
    }
    Release(h);
    return 1;
}

void SIGNAL_THREAD_IS_FINISHED() {
    if (!DialogActive || !tCurrent) return;
    SetThreadFinished(1);
    throw ThreadCancelled{};
}

int32_t WaitForSingleObject1(HANDLE, uint32_t) {
    std::lock_guard<std::mutex> lock(l_mutex);
    return 0;
}

void ThreadTestCancel() {
    if (tCurrent && tCurrent->cancelRequested.load()) throw ThreadCancelled{};
}

bool ThreadCancelRequested() { return tCurrent && tCurrent->cancelRequested.load(); }
