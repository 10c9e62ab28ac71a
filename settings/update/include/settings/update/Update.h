// The update check: an HTTP GET of the maker's update script, whose reply
// says whether a newer version of the plug-in or new presets exist. The
// answer is kept in gUpdateFlags and persisted in the per-user folder.
//
// Everything here runs on the main thread: the request and its inactivity
// timer are served by the main event loop, also while a modal dialog runs.
#pragma once

#include <cstdint>
#include <string>

#include "settings/UpdateFlags.h"

class QNetworkReply;
class QTimer;


// The outcome of the last request (kDownload... codes) and the text of the
// last failure that had one.
struct DownloadStatus {
    int32_t Code;
    char Message[64];
};
extern DownloadStatus gDownloadStatus;

enum : int32_t {
    kDownloadComplete = 1,
    kDownloadLaunching = -16,
    kDownloadStarting = -14,
    kDownloadCancelled = -99,
    kDownloadBufferFull = -100,
    kDownloadReadFailed = -101,
    kDownloadNoBuffer = -102,
    kDownloadStreamError = -103,
    kDownloadTimedOut = -105,
};

// Stream events handed to ReadStreamClientCallBack.
enum : int {
    kStreamEventOpenCompleted = 1,
    kStreamEventHasBytesAvailable = 2,
    kStreamEventErrorOccurred = 8,
    kStreamEventEndEncountered = 16,
};

typedef QNetworkReply* ReadStreamRef;
typedef QTimer* NetworkTimerRef;

// Size of the reply buffer; the reply text holds at most one byte less.
constexpr int32_t kDownloadBufferSize = 1048576;
// Inactivity time-out of a request.
constexpr int kNetworkTimeoutMs = 15000;

// Download state (main thread only).
extern ReadStreamRef readStreamRef;          // the request in flight; null when idle
extern char* FromURL;                        // the reply buffer; null when idle
extern char* FromURLPtr;                     // where the next bytes go
extern int32_t FromURLSize;                  // bytes of FromURL still free
extern NetworkTimerRef gNetworkTimeoutTimerRef;  // the inactivity timer
extern uint8_t _LaunchCheckUpdates;          // the request in flight is an update check

// The automatic check, at most once per load of the plug-in.
void LayersInit();
// The manual check.
void CHECKUPDATES();
// Cancels a request in flight and starts the update request (none without
// a server).
void _PluginUnlockAndFreeHandles();
// The update request's URL.
std::string PrepareRequest();
// Form encoding: letters and digits stay, white space becomes '+', every
// other byte %XX. The result is allocated with new[]; free it with delete[].
char* URLEncode1(const char* text);
// Starts an HTTP GET of url; does nothing while a request is in flight.
void DownloadURL(const std::string& url);
// The request's event handler.
void ReadStreamClientCallBack(ReadStreamRef stream, int event, void* context);
// The inactivity timer's procedure; userData is the request it watches.
void NetworkTimeoutTimerProc(NetworkTimerRef timer, void* userData);
// Closes the request and hands its reply on.
void TerminateDownload(ReadStreamRef stream);
// Cancels the request in flight, if any.
void ClickStopConnect();
// Sets gUpdateFlags from a reply text, then tells the dialog (settings/Hooks.h).
void PostProcessUPDATES(const char* reply);

// The plug-in's version text, the system tag and the OS name of the request.
#define kUpdateVersionText "m1.0"
#define kUpdateSysText "CS5x64"
#define kUpdateOSText "Mac"
#define kUpdateScriptPath "/RegServer/updates/tonqd/getupdates.php"

// The update server's host (and optional ":port"), set at build time by the
// TONQUIL_UPDATE_SERVER cache variable; tests point it at their own server.
// Empty when none is set: then no check makes a request (no name is looked
// up) and no update page is opened.
const char* UpdateServer();
void SetUpdateServer(const char* hostAndPort);
bool HasUpdateServer();
// "http://" + the update server + the script's path.
std::string UpdateScriptAddress();
// The inactivity time-out; tests make it short.
void SetNetworkTimeoutMs(int ms);
int NetworkTimeoutMs();
