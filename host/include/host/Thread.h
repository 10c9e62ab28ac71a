// A small thread layer with Win32-style names over POSIX threads.
//
// Threads end cooperatively: TerminateThread asks the thread to end and joins
// it; the thread ends at its next cancellation point (ThreadTestCancel),
// which unwinds its stack with a ThreadCancelled exception. A thread body
// started here marks itself finished as its last act, so a finished thread
// is recognised at once and joined without waiting.
#pragma once

#include <cstddef>
#include <cstdint>

struct ThreadRecord;
typedef ThreadRecord* HANDLE;
typedef void* (*LPTHREAD_START_ROUTINE)(void*);

constexpr int32_t WAIT_OBJECT_0 = 0;
constexpr int32_t WAIT_TIMEOUT = 258;
constexpr int32_t WAIT_FAILED = -1;

// Starts start(argument) on a new joinable thread; attributes, stack size,
// flags and id are ignored. Null (after "Cannot Create Thread!") on failure.
HANDLE CreateThread(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE start, void* argument, uint32_t flags,
                    uint32_t* id);
// *code = 0 while the thread runs, 1 when it has finished or the handle is null. Returns 1.
int32_t GetExitCodeThread(HANDLE handle, uint32_t* code);
// Waits until the thread has finished or ms milliseconds of elapsed time have
// passed, polling every 100 microseconds: WAIT_OBJECT_0 or WAIT_TIMEOUT
// (WAIT_FAILED for a null handle).
int32_t WaitForSingleObject(HANDLE handle, uint32_t ms);
// Asks the thread to end at its next cancellation point and joins it. Returns 1.
int32_t TerminateThread(HANDLE handle, uint32_t exitCode);
// Releases the handle; a finished thread not yet joined is joined, a running
// one is detached. Returns 1; a null handle is allowed.
int32_t CloseHandle(HANDLE handle);

// For a thread body with the dialog open: marks the layer finished and ends
// the calling thread (through ThreadCancelled); otherwise returns.
void SIGNAL_THREAD_IS_FINISHED();
// Takes and releases the layer's mutex and returns 0 without waiting.
int32_t WaitForSingleObject1(HANDLE handle, uint32_t ms);

// Thrown at a cancellation point of a thread that was asked to end; caught
// at the bottom of every thread started here.
struct ThreadCancelled {};

// A cancellation point: throws ThreadCancelled when the calling thread was
// started here and has been asked to end; nothing otherwise.
void ThreadTestCancel();
// Whether the calling thread has been asked to end.
bool ThreadCancelRequested();
