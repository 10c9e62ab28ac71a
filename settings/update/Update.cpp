// The update check over HTTP and the persistence of its flags.
#include "settings/update/Update.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings/Hooks.h"
#include "settings/Paths.h"
#include "settings/SettingsText.h"

#ifndef TONQUIL_UPDATE_SERVER
#define TONQUIL_UPDATE_SERVER ""
#endif

DownloadStatus gDownloadStatus = {0, {0}};

ReadStreamRef readStreamRef = nullptr;
char* FromURL = nullptr;
char* FromURLPtr = nullptr;
int32_t FromURLSize = 0;
NetworkTimerRef gNetworkTimeoutTimerRef = nullptr;
uint8_t _LaunchCheckUpdates = 0;

namespace {

uint8_t _NotAlreadyCheckUpdates = 0;
std::string sUpdateServer = TONQUIL_UPDATE_SERVER;
int sTimeoutMs = kNetworkTimeoutMs;
// The request the inactivity timer watches (the timer's user data).
void* sTimerStream = nullptr;
// The URL of the last request, kept until the next one starts.
QUrl sLastURL;
// The request in flight has ended with a whole, successful reply: only such
// a reply is parsed.
bool sReplyUsable = false;

void SetMessage(const char* text) {
    std::snprintf(gDownloadStatus.Message, sizeof gDownloadStatus.Message, "%s", text);
}

QNetworkAccessManager* Manager() {
    static QNetworkAccessManager* manager = nullptr;
    if (!manager) manager = new QNetworkAccessManager();
    return manager;
}

QTimer* TimeoutTimer() {
    if (!gNetworkTimeoutTimerRef) {
        gNetworkTimeoutTimerRef = new QTimer();
        gNetworkTimeoutTimerRef->setSingleShot(true);
        QObject::connect(gNetworkTimeoutTimerRef, &QTimer::timeout,
                         [] { NetworkTimeoutTimerProc(gNetworkTimeoutTimerRef, sTimerStream); });
    }
    return gNetworkTimeoutTimerRef;
}

// Hands every byte the request has buffered to the event handler, as long
// as that request is still the one in flight.
void DrainReply(QNetworkReply* reply) {
    while (readStreamRef == reply && reply->bytesAvailable() > 0)
        ReadStreamClientCallBack(reply, kStreamEventHasBytesAvailable, nullptr);
}

// HTTP status failures end the stream normally (their bodies are not
// parsed): only transport failures count as a stream error.
bool IsTransportError(QNetworkReply::NetworkError e) {
    if (e == QNetworkReply::NoError) return false;
    const int code = int(e);
    const bool httpStatus = (code >= 201 && code < 300) || (code >= 401 && code < 500);
    return !httpStatus;
}

// A reply is whole when the network layer saw no failure and, with a
// declared length, all of it arrived (the layer decodes a compressed body,
// whose length is then no longer the declared one); it is successful with
// an HTTP status of 2xx.
bool ReplyIsWholeAndSuccessful(QNetworkReply* reply) {
    if (reply->error() != QNetworkReply::NoError) return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) return false;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (length.isValid() && (encoding.isEmpty() || encoding == "identity")) {
        if (!FromURL || qint64(FromURLPtr - FromURL) != length.toLongLong()) return false;
    }
    return true;
}

void ReplyFinished(QNetworkReply* reply) {
    if (readStreamRef != reply) return;
    DrainReply(reply);
    if (readStreamRef != reply) return;
    sReplyUsable = ReplyIsWholeAndSuccessful(reply);
    ReadStreamClientCallBack(reply,
                             IsTransportError(reply->error()) ? kStreamEventErrorOccurred : kStreamEventEndEncountered,
                             nullptr);
}

// Closes and drops a request object without handing anything on.
void DisposeStream(QNetworkReply* reply) {
    if (!reply) return;
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
}

// Whether a byte may stand in a key: a key is a whole word.
bool IsKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One key of the reply into its flag. The reply is a list of entries
// "key: value", separated by ';' or line ends; the first entry that begins
// with the whole key decides. Its value is the integer after the key's own
// ':' (leading spaces and a sign allowed, the digits up to the first other
// character), brought into the flag's range: above it the largest flag
// value, below it 0. An entry without its ':' or without digits is
// malformed and leaves the flag unchanged, as does a reply without the key.
void TakeReplyValue(const char* reply, const char* key, uint8_t* flag) {
    const size_t keyLength = std::strlen(key);
    for (const char* entry = reply; *entry;) {
        const char* end = entry;
        while (*end && *end != ';' && *end != '\n' && *end != '\r') ++end;
        const char* p = entry;
        while (p < end && IsBlank(*p)) ++p;
        const bool isKey = size_t(end - p) >= keyLength && std::strncmp(p, key, keyLength) == 0 &&
                           (p + keyLength == end || !IsKeyChar(p[keyLength]));
        if (isKey) {
            p += keyLength;
            while (p < end && IsBlank(*p)) ++p;
            if (p == end || *p != ':') return;
            ++p;
            while (p < end && (IsBlank(*p) || *p == '\v' || *p == '\f')) ++p;
            bool negative = false;
            if (p < end && (*p == '+' || *p == '-')) negative = (*p++ == '-');
            const char* digits = p;
            unsigned value = 0;
            for (; p < end && *p >= '0' && *p <= '9'; ++p)
                if (value <= 255) value = value * 10 + unsigned(*p - '0');
            if (p == digits) return;
            *flag = negative ? 0 : uint8_t(value > 255 ? 255 : value);
            SaveUpdateFlags();
            return;
        }
        entry = *end ? end + 1 : end;
    }
}

}  // namespace

const char* UpdateServer() { return sUpdateServer.c_str(); }
void SetUpdateServer(const char* hostAndPort) { sUpdateServer = hostAndPort ? hostAndPort : ""; }
bool HasUpdateServer() { return !sUpdateServer.empty(); }
std::string UpdateScriptAddress() { return std::string("http://") + sUpdateServer + kUpdateScriptPath; }
void SetNetworkTimeoutMs(int ms) { sTimeoutMs = ms > 0 ? ms : kNetworkTimeoutMs; }
int NetworkTimeoutMs() { return sTimeoutMs; }

void LayersInit() {
    if (_NotAlreadyCheckUpdates) return;
    _NotAlreadyCheckUpdates = 1;
    _LaunchCheckUpdates = 1;
    _PluginUnlockAndFreeHandles();
}

void CHECKUPDATES() {
    _LaunchCheckUpdates = 1;
    _PluginUnlockAndFreeHandles();
}

void _PluginUnlockAndFreeHandles() {
    // Cancelling the request in flight parses its reply, which clears the
    // update-check mark; the check asked for now keeps its own mark.
    const uint8_t mark = _LaunchCheckUpdates;
    ClickStopConnect();
    // Without a server there is no one to ask: no request is made and no
    // name is looked up.
    if (!HasUpdateServer()) {
        _LaunchCheckUpdates = 0;
        return;
    }
    _LaunchCheckUpdates = mark;
    const std::string url = PrepareRequest();
    gDownloadStatus.Code = kDownloadLaunching;
    DownloadURL(url);
}

std::string PrepareRequest() {
    std::string url = UpdateScriptAddress();
    url += "?request=checkupdates";
    url += "&sys=" kUpdateSysText;
    char* vers = URLEncode1(kUpdateVersionText);
    url += "&vers=";
    url += vers;
    delete[] vers;
    char* os = URLEncode1(kUpdateOSText);
    url += "&os=";
    url += os;
    delete[] os;
    return url;
}

char* URLEncode1(const char* text) {
    if (!text) text = "";
    const size_t len = std::strlen(text);
    size_t others = 0;
    for (size_t i = 0; i < len; ++i)
        if (!std::isalnum(static_cast<unsigned char>(text[i]))) ++others;
    char* out = new char[len + 1 + 2 * others];
    static const char hex[] = "0123456789ABCDEF";
    char* o = out;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c)) {
            *o++ = char(c);
        } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
            *o++ = '+';
        } else {
            *o++ = '%';
            *o++ = hex[c >> 4];
            *o++ = hex[c & 15];
        }
    }
    *o = 0;
    return out;
}

void DownloadURL(const std::string& urlText) {
    if (readStreamRef) return;
    gDownloadStatus.Code = kDownloadStarting;

    std::string url = urlText;
    if (url.compare(0, 4, "http") != 0) url.insert(0, "http://");
    if (url.size() < 12) return;
    if (!QCoreApplication::instance()) return;

    sLastURL = QUrl::fromEncoded(QByteArray(url.data(), int(url.size())), QUrl::StrictMode);
    if (!sLastURL.isValid() || sLastURL.host().isEmpty()) return;

    QNetworkRequest request(sLastURL);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = Manager()->get(request);
    if (!reply) return;
    readStreamRef = reply;
    sReplyUsable = false;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { DrainReply(reply); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] { ReplyFinished(reply); });

    FromURL = static_cast<char*>(std::malloc(kDownloadBufferSize));
    FromURLPtr = FromURL;
    if (FromURL) *FromURL = 0;
    FromURLSize = kDownloadBufferSize;

    sTimerStream = reply;
    TimeoutTimer()->start(sTimeoutMs);
}

void ReadStreamClientCallBack(ReadStreamRef stream, int event, void* context) {
    (void)context;
    switch (event) {
        case kStreamEventHasBytesAvailable: {
            if (FromURLSize < 2 || !FromURL) {
                TerminateDownload(stream);
                readStreamRef = nullptr;
                gDownloadStatus.Code = kDownloadBufferFull;
                return;
            }
            const qint64 n = stream->read(FromURLPtr, FromURLSize - 1);
            if (n > 0) {
                FromURLPtr += n;
                *FromURLPtr = 0;
                FromURLSize -= int32_t(n);
                TimeoutTimer()->start(sTimeoutMs);
            } else if (n == 0) {
                gDownloadStatus.Code = kDownloadComplete;
                TerminateDownload(stream);
                readStreamRef = nullptr;
            } else {
                TerminateDownload(stream);
                readStreamRef = nullptr;
                gDownloadStatus.Code = kDownloadReadFailed;
            }
            break;
        }
        case kStreamEventEndEncountered:
            gDownloadStatus.Code = FromURL ? kDownloadComplete : kDownloadNoBuffer;
            TerminateDownload(stream);
            readStreamRef = nullptr;
            break;
        case kStreamEventErrorOccurred:
            SetMessage("kCFStreamEventErrorOccurred. Try to switch off FireWall!");
            gDownloadStatus.Code = kDownloadStreamError;
            TerminateDownload(stream);
            readStreamRef = nullptr;
            break;
        default:
            break;
    }
}

void NetworkTimeoutTimerProc(NetworkTimerRef timer, void* userData) {
    (void)timer;
    // Only the request in flight can time out.
    if (!readStreamRef || userData != readStreamRef) return;
    gDownloadStatus.Code = kDownloadTimedOut;
    SetMessage("Server request time out");
    TerminateDownload(readStreamRef);
    readStreamRef = nullptr;
}

void TerminateDownload(ReadStreamRef stream) {
    if (gNetworkTimeoutTimerRef) gNetworkTimeoutTimerRef->stop();
    DisposeStream(stream);
    readStreamRef = nullptr;
    sTimerStream = nullptr;
    // The buffer is detached before the reply is handed on, so that whatever
    // the parser's redraw does cannot free it underneath.
    char* reply = FromURL;
    FromURL = nullptr;
    FromURLPtr = nullptr;
    FromURLSize = 0;
    // Only a whole, successful reply is parsed: one cut short (cancelled,
    // timed out, over the buffer, the connection lost) or an error page
    // changes nothing, and the request no longer counts as a check.
    const bool usable = sReplyUsable;
    sReplyUsable = false;
    if (_LaunchCheckUpdates) {
        if (reply && usable)
            PostProcessUPDATES(reply);
        else
            _LaunchCheckUpdates = 0;
    }
    std::free(reply);
}

void ClickStopConnect() {
    if (!readStreamRef) return;
    gDownloadStatus.Code = kDownloadCancelled;
    TerminateDownload(readStreamRef);
    readStreamRef = nullptr;
}

void PostProcessUPDATES(const char* reply) {
    if (!_LaunchCheckUpdates) return;
    _LaunchCheckUpdates = 0;
    if (!reply) reply = "";
    TakeReplyValue(reply, "newversion", &gUpdateFlags.NewVersion);
    TakeReplyValue(reply, "newpresets", &gUpdateFlags.NewPresets);
    tonquil::settings::UpdateFlagsChanged();
}
