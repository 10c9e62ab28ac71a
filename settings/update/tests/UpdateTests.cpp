// The update check against a server of the test's own on 127.0.0.1.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/Paths.h"
#include "settings/SettingsText.h"
#include "settings/update/Update.h"

namespace {

// Owns the application object whose event loop serves the tests. DownloadURL returns early when
// there is no QCoreApplication instance, so without this environment each check would end before
// it made a request.
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QCoreApplication takes argc by reference and keeps using argv, so these are static and
        // outlive SetUp.
        static int argc = 1;
        static char name[] = "test_update";
        static char* argv[] = {name, nullptr};
        // An instance that already exists is used as it is. app_ then stays null, and TearDown has
        // nothing to destroy.
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QCoreApplication> app_;
};
// The initializer registers the environment during static initialization, before the tests run.
// Googletest takes ownership of the object, so it must not be deleted here.
const auto* const kAppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// Polls the event loop until the condition holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& condition, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        // The wait runs the event loop, which both sides need: the test's server and the code
        // under test share this thread. A plain sleep would stall them both until the deadline.
        QTest::qWait(5);
    }
    return true;
}

// A small HTTP server on 127.0.0.1. Each request's head is recorded and
// handed to `respond` together with its socket and its number (0 first).
class TestServer {
public:
    using Responder = std::function<void(QTcpSocket*, int index)>;

    // Port 0 lets the system pick a free port, which Address() then reports, so parallel runs
    // don't collide. The check is an EXPECT because a fatal assertion returns from its function
    // and can't be used in a constructor.
    explicit TestServer(Responder respond) : respond_(std::move(respond)) {
        EXPECT_TRUE(server_.listen(QHostAddress(QHostAddress::LocalHost), 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // Each connection has its own head buffer, kept alive by the lambda that captures
                // it, because a request head may arrive in several pieces.
                auto head = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, head] {
                    // Once a request has been answered, the buffer holds only the end marker, so
                    // this test drops whatever the connection sends later. A connection therefore
                    // yields at most one recorded head and one call of respond_.
                    if (head->endsWith("\r\n\r\n")) return;
                    head->append(s->readAll());
                    const int end = head->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    // The head is stored without its closing blank line and before respond_ runs,
                    // so the index is already its position in heads: the first request gets 1 - 1
                    // = 0.
                    heads.push_back(head->left(end));
                    *head = "\r\n\r\n";
                    respond_(s, int(heads.size()) - 1);
                });
            }
        });
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(server_.serverPort()); }
    std::string RequestLine(size_t i) const {
        const QByteArray& h = heads.at(i);
        return h.left(h.indexOf("\r\n")).toStdString();
    }

    std::vector<QByteArray> heads;

private:
    QTcpServer server_;
    Responder respond_;
};

// No Content-Length is declared, so the body ends where the connection closes, and
// ReplyIsWholeAndSuccessful has no length to compare. Tests that need a declared length write
// their own head.
QByteArray Head(const char* status = "200 OK") {
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
}

// Sends a whole reply and closes the connection.
TestServer::Responder Whole(const QByteArray& body, const char* status = "200 OK") {
    // The body is copied into the responder, but status is captured as a bare pointer. It must
    // outlive the server, as a string literal does. disconnectFromHost still sends the bytes
    // waiting to be written before it closes.
    return [body, status](QTcpSocket* s, int) {
        s->write(Head(status) + body);
        s->disconnectFromHost();
    };
}

// Sends the head and the start of a body, then nothing more.
TestServer::Responder Stalled(const QByteArray& body) {
    // The socket stays open, so the reply never finishes by itself. Such a request ends through
    // the time-out or a cancel.
    return [body](QTcpSocket* s, int) { s->write(Head() + body); };
}

bool Idle() { return readStreamRef == nullptr; }

// Gives each test a temporary per-user folder, cleared flags and a cleared status. The server
// setting is global and is not reset here, so a test that starts a check must set its own server
// first.
class Update : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        const QByteArray path = QDir(folder_.path()).absolutePath().toUtf8() + "/";
        // The strict comparison leaves room for the terminating zero, which the copy below
        // includes through its + 1.
        ASSERT_LT(size_t(path.size()), sizeof SupportPath);
        std::memcpy(SupportPath, path.constData(), size_t(path.size()) + 1);
        gUpdateFlags = {0, 0};
        gDownloadStatus = {0, {0}};
        // Ten seconds is half of WaitUntil's default deadline, so a request that gets no answer
        // ends as kDownloadTimedOut before the polling gives up.
        SetNetworkTimeoutMs(10000);
    }
    void TearDown() override {
        // A request the test left in flight is cancelled here, so its signals can't reach the next
        // test. SupportPath is emptied because its folder is removed together with the fixture.
        ClickStopConnect();
        SupportPath[0] = 0;
    }
    std::string FlagFile() const { return folder_.path().toStdString() + "/" kUpdateFlagFileName; }
    bool FlagFileExists() const { return QFile::exists(QString::fromStdString(FlagFile())); }
    // Starts a manual check against `server` and waits until it has ended.
    void CheckAgainst(const TestServer& server) {
        SetUpdateServer(server.Address().c_str());
        CHECKUPDATES();
        // The request starts synchronously while its reply arrives through the event loop, so it
        // must still be in flight here. A failed ASSERT leaves only this helper, and the calling
        // test carries on.
        ASSERT_NE(readStreamRef, nullptr);
        ASSERT_TRUE(WaitUntil(Idle));
    }

    QTemporaryDir folder_;
};

TEST(UpdateRequest, UrlEncodingAndRequestUrl) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"m1.0", "m1%2E0"},         {"Mac", "Mac"},          {"a b", "a+b"},
        {"\t\n\v\f\r", "+++++"},    {"", ""},                {"a&b=c", "a%26b%3Dc"},
        {"\xC3\xA9", "%C3%A9"},     {"%", "%25"},
    };
    for (const Case& c : cases) {
        // The buffer grows by two bytes for each character that is not a letter or digit. For
        // "m1.0" that is 4 + 1 + 2 = 7 bytes, just enough for the six characters of "m1%2E0" and
        // the final zero.
        char* e = URLEncode1(c.in);
        EXPECT_STREQ(e, c.out) << c.in;
        delete[] e;
    }
    // The setting is saved and put back at the end, because the next test compares it with the
    // build's value and may run in the same process.
    const std::string configured = UpdateServer();
    SetUpdateServer("127.0.0.1:8080");
    EXPECT_EQ(PrepareRequest(),
              "http://127.0.0.1:8080/RegServer/updates/tonqd/getupdates.php"
              "?request=checkupdates&sys=CS5x64&vers=m1%2E0&os=Mac");
    SetUpdateServer(configured.c_str());
}

TEST(UpdateRequest, DefaultServerIsTheBuildSetting) {
    EXPECT_STREQ(UpdateServer(), TONQUIL_UPDATE_SERVER_CONFIGURED);
    const std::string server = UpdateServer();
    EXPECT_EQ(UpdateScriptAddress(), "http://" + server + "/RegServer/updates/tonqd/getupdates.php");
}

TEST_F(Update, ParserTable) {
    // 102400 sevens would overflow any integer type. TakeReplyValue stops accumulating once the
    // value exceeds 255, so it goes 7, 77, 777 and stays there, and the flag becomes 255.
    const std::string digits(100 * 1024, '7');
    // A row gives the reply, the flags before and after, and whether the flags were saved. In
    // "newversions: 3; newversion: 4;" the 's' after the key is a key character, so the first
    // entry is passed over and the second gives 4. In "newversion 1" the key matches but no ':'
    // follows, so parsing stops and the flag keeps its 5.
    struct Case {
        std::string reply;
        UpdateFlags before;
        UpdateFlags after;
        bool saved;
    } cases[] = {
        {"newversion: 1; newpresets: 0;", {0, 5}, {1, 0}, true},
        {"line\nnewversion: 2;\n", {0, 5}, {2, 5}, true},
        {"status: ok\r\n  newpresets :\t4 ;", {0, 0}, {0, 4}, true},
        {"xx;newpresets: 1", {3, 0}, {3, 1}, true},   // the last entry needs no ';'
        // Whole keys at the start of an entry, each with its own ':'.
        {"nonewversionhere; fakenewpresets: 3;", {1, 2}, {1, 2}, false},
        {"xx newpresets: 1", {3, 0}, {3, 0}, false},
        {"newversions: 3; newversion: 4;", {0, 0}, {4, 0}, true},
        {"other: newversion: 3;", {1, 0}, {1, 0}, false},
        {"newversion: 1; newversion: 2;", {0, 0}, {1, 0}, true},
        // A malformed entry leaves its flag as it is, in memory and on disk.
        {"newversion 1", {5, 5}, {5, 5}, false},
        {"newversion 1; newpresets: 2", {5, 5}, {5, 2}, true},
        {"newversion: 1; newpresets", {0, 5}, {1, 5}, true},
        {"newversion: ;", {5, 0}, {5, 0}, false},
        {"newversion: 12abc;", {0, 0}, {12, 0}, true},
        // Values beyond a flag's range: the nearest end.
        {"newversion: 256;", {5, 5}, {255, 5}, true},
        {"newversion:   -1;", {7, 0}, {0, 0}, true},
        {"newversion: 2147483648;", {5, 0}, {255, 0}, true},
        {"newversion: 0000000000000000000003;", {0, 0}, {3, 0}, true},
        {"newversion: " + digits, {5, 5}, {255, 5}, true},
        {"newpresets: " + digits + ";newversion: 4", {0, 5}, {4, 255}, true},
        {"", {5, 6}, {5, 6}, false},
    };
    for (const Case& c : cases) {
        // The file is removed before each row, so finding it afterwards means that this row's
        // reply caused a save.
        std::remove(FlagFile().c_str());
        gUpdateFlags = c.before;
        // PostProcessUPDATES returns at once when the mark is 0 and clears it when it runs, so
        // every row has to set it again.
        _LaunchCheckUpdates = 1;
        PostProcessUPDATES(c.reply.c_str());
        // Shortened so that a failure message doesn't print the replies of 100 KiB.
        const std::string shown = c.reply.substr(0, 40);
        EXPECT_EQ(gUpdateFlags.NewVersion, c.after.NewVersion) << shown;
        EXPECT_EQ(gUpdateFlags.NewPresets, c.after.NewPresets) << shown;
        EXPECT_EQ(_LaunchCheckUpdates, 0) << shown;
        EXPECT_EQ(FlagFileExists(), c.saved) << shown;
    }
    // A reply that does not belong to an update check is not parsed.
    gUpdateFlags = {0, 0};
    _LaunchCheckUpdates = 0;
    PostProcessUPDATES("newversion: 1;");
    EXPECT_EQ(gUpdateFlags.NewVersion, 0);
}

TEST_F(Update, FlagFileRoundTripInSettingsLines) {
    // Two different values, so that flags swapped in the file or on loading would show.
    gUpdateFlags = {1, 2};
    SaveUpdateFlags();
    QFile f(QString::fromStdString(FlagFile()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(),
              ";Update flags of the Tonquil plug-in\n"
              "srVN 1 \t\t\t\t;New version available \n"
              "srPN 2 \t\t\t\t;New presets available \n");
    f.close();
    // Nothing but the flag file is left in the folder.
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{kUpdateFlagFileName});

    // Cleared first, so the values checked below can only come from the file.
    gUpdateFlags = {0, 0};
    LoadUpdateFlags();
    EXPECT_EQ(gUpdateFlags.NewVersion, 1);
    EXPECT_EQ(gUpdateFlags.NewPresets, 2);

    // A file holding one key sets only that flag.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("srPN 7 ;x\n");
    // Closing flushes QFile's write buffer, so that LoadUpdateFlags finds the text on disk.
    f.close();
    LoadUpdateFlags();
    EXPECT_EQ(gUpdateFlags.NewVersion, 1);
    EXPECT_EQ(gUpdateFlags.NewPresets, 7);

    // Stored values beyond a flag's range: the nearest end, never the low byte.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The low byte of 256 is 0 and that of -1 is 255. The expected 255 and 0 are the exact
    // opposite, so a plain narrowing to uint8_t would fail both checks.
    f.write("srVN 256 ;\nsrPN -1 ;\n");
    f.close();
    LoadUpdateFlags();
    EXPECT_EQ(gUpdateFlags.NewVersion, 255);
    EXPECT_EQ(gUpdateFlags.NewPresets, 0);
}

// LoadUpdateFlags has to turn down each of these without reading it through. Opening a FIFO
// normally blocks until a writer appears and /dev/zero has no end, so a regression may show as a
// hang instead of a failed expectation.
TEST_F(Update, FlagFileThatIsNoRegularFileOfASaneSizeIsNotRead) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
        {"folder", [](const std::string& p) { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(p))); }},
        {"over the cap", [](const std::string& p) {
             QFile f(QString::fromStdString(p));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // A valid first line of 9 bytes followed by as many blanks as the cap allows puts the
             // file 9 bytes over it. If the file were read anyway, NewVersion would become 1
             // instead of staying 3.
             f.write("srVN 1 ;\n");
             f.write(QByteArray(int(kSettingsFileMaxBytes), ' '));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's object has to go first. removeRecursively clears a folder, and
        // std::remove unlinks a file, a FIFO or the link itself, not the link's target.
        QDir(QString::fromStdString(FlagFile())).removeRecursively();
        std::remove(FlagFile().c_str());
        c.make(FlagFile());
        gUpdateFlags = {3, 4};
        LoadUpdateFlags();
        EXPECT_EQ(gUpdateFlags.NewVersion, 3);
        EXPECT_EQ(gUpdateFlags.NewPresets, 4);
    }
}

TEST_F(Update, NoFlagFileWithoutAnAbsolutePerUserFolder) {
    gUpdateFlags = {4, 4};
    // Saving with a proper folder shows that the file is normally written. It also leaves 4 on
    // disk, so a later load from this old file would turn the 9 into 4.
    SaveUpdateFlags();
    ASSERT_TRUE(FlagFileExists());
    for (const char* support : {"", "relative/", "./"}) {
        std::snprintf(SupportPath, sizeof SupportPath, "%s", support);
        gUpdateFlags = {9, 9};
        SaveUpdateFlags();
        LoadUpdateFlags();
        EXPECT_EQ(gUpdateFlags.NewVersion, 9) << support;
        EXPECT_TRUE(UpdateFlagFilePath().empty()) << support;
    }
    // The empty path and "./" would have put the file into the current folder, and "relative/"
    // into a folder below it.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(kUpdateFlagFileName)));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("relative/" kUpdateFlagFileName)));

    // A folder that cannot be written to: nothing happens, the flags stay.
    std::snprintf(SupportPath, sizeof SupportPath, "%s/missing/", folder_.path().toUtf8().constData());
    SaveUpdateFlags();
    LoadUpdateFlags();
    EXPECT_EQ(gUpdateFlags.NewVersion, 9);
}

TEST_F(Update, CompleteReplySetsTheFlagsAndSendsTheRequestLine) {
    TestServer server(Whole("status: ok\r\nnewversion: 1;\r\nnewpresets: 0;\r\n"));
    // NewPresets starts at 3, so the 0 expected below has to come from the reply.
    gUpdateFlags = {0, 3};
    CheckAgainst(server);
    EXPECT_EQ(gDownloadStatus.Code, kDownloadComplete);
    EXPECT_EQ(gUpdateFlags.NewVersion, 1);
    EXPECT_EQ(gUpdateFlags.NewPresets, 0);
    ASSERT_EQ(server.heads.size(), 1u);
    // The network layer writes the unreserved '.' of m1%2E0 plainly: both
    // forms are the same URL.
    EXPECT_EQ(server.RequestLine(0),
              "GET /RegServer/updates/tonqd/getupdates.php"
              "?request=checkupdates&sys=CS5x64&vers=m1.0&os=Mac HTTP/1.1");
    // The leading line end ties the match to the start of a header line.
    EXPECT_NE(server.heads[0].indexOf("\r\nHost: " + QByteArray::fromStdString(server.Address())), -1);
    EXPECT_EQ(FromURL, nullptr);

    // The persisted flags are what the reply said.
    gUpdateFlags = {0, 0};
    LoadUpdateFlags();
    EXPECT_EQ(gUpdateFlags.NewVersion, 1);
}

TEST_F(Update, ErrorRepliesAreNotParsedAndEmptyReplyChangesNothing) {
    // Qt reports 404 as error 203, 403 as 201 and 500 as 401. IsTransportError counts these ranges
    // as HTTP statuses, so the stream ends normally with kDownloadComplete, but sReplyUsable stays
    // false and the body is not parsed.
    for (const char* status : {"404 Not Found", "500 Internal Server Error", "403 Forbidden"}) {
        SCOPED_TRACE(status);
        TestServer failing(Whole("newversion: 1; newpresets: 1;", status));
        gUpdateFlags = {0, 2};
        CheckAgainst(failing);
        EXPECT_EQ(gDownloadStatus.Code, kDownloadComplete);
        EXPECT_EQ(gUpdateFlags.NewVersion, 0);
        EXPECT_EQ(gUpdateFlags.NewPresets, 2);
        EXPECT_FALSE(FlagFileExists());
        EXPECT_EQ(_LaunchCheckUpdates, 0);
    }

    // This reply is a successful one and does reach the parser, which finds no entry in it and
    // leaves both flags alone.
    TestServer empty(Whole(""));
    gUpdateFlags = {2, 3};
    CheckAgainst(empty);
    EXPECT_EQ(gDownloadStatus.Code, kDownloadComplete);
    EXPECT_EQ(gUpdateFlags.NewVersion, 2);
    EXPECT_EQ(gUpdateFlags.NewPresets, 3);
}

TEST_F(Update, RedirectIsFollowed) {
    // Qt follows the redirect inside the same QNetworkReply, so the code under test sees one
    // request, with the final status and body. The first answer closes its connection, so the
    // second request comes over a new one and gets index 1.
    TestServer server([](QTcpSocket* s, int index) {
        if (index == 0)
            s->write("HTTP/1.1 302 Found\r\nLocation: /moved/updates.txt\r\nContent-Length: 0\r\n"
                     "Connection: close\r\n\r\n");
        else
            s->write(Head() + "newversion: 5;");
        s->disconnectFromHost();
    });
    CheckAgainst(server);
    ASSERT_EQ(server.heads.size(), 2u);
    EXPECT_EQ(server.RequestLine(1), "GET /moved/updates.txt HTTP/1.1");
    EXPECT_EQ(gDownloadStatus.Code, kDownloadComplete);
    EXPECT_EQ(gUpdateFlags.NewVersion, 5);
}

TEST_F(Update, SilenceAfterTheHeadersTimesOutAndChangesNothing) {
    SetNetworkTimeoutMs(300);
    // The buffer already holds the complete entry "newversion: 3;" when the silence begins. The
    // flag still keeps its 7, because a request that times out never sets sReplyUsable.
    TestServer server(Stalled("newversion: 3; newpre"));
    gUpdateFlags = {7, 1};
    CheckAgainst(server);
    EXPECT_EQ(gDownloadStatus.Code, kDownloadTimedOut);
    EXPECT_STREQ(gDownloadStatus.Message, "Server request time out");
    EXPECT_EQ(gUpdateFlags.NewVersion, 7);
    EXPECT_EQ(gUpdateFlags.NewPresets, 1);
    EXPECT_FALSE(FlagFileExists());
}

TEST_F(Update, OnlyAWholeReplyIsParsed) {
    // The body "newversion: 0;" is 14 bytes long, hexadecimal e. With a declared length of 14, or
    // a chunk of e and the closing chunk of 0, it is whole and the flag goes from 7 to 0. With 400
    // bytes declared, or a chunk of hexadecimal 40 (64 bytes), most of it is missing and the 7
    // stays.
    struct Case {
        const char* name;
        QByteArray reply;
        UpdateFlags after;
    } cases[] = {
        {"declared length received",
         "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\nnewversion: 0;", {0, 1}},
        {"connection closed before the declared length",
         "HTTP/1.1 200 OK\r\nContent-Length: 400\r\nConnection: close\r\n\r\nnewversion: 0;", {7, 1}},
        {"closed normally without a declared length",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nnewversion: 0;", {0, 1}},
        {"chunked, whole", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\ne\r\nnewversion: 0;\r\n0\r\n\r\n",
         {0, 1}},
        {"chunked, cut short",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n40\r\nnewversion: 0;", {7, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray reply = c.reply;
        TestServer server([reply](QTcpSocket* s, int) {
            s->write(reply);
            s->disconnectFromHost();
        });
        gUpdateFlags = {7, 1};
        CheckAgainst(server);
        EXPECT_EQ(gUpdateFlags.NewVersion, c.after.NewVersion);
        EXPECT_EQ(gUpdateFlags.NewPresets, c.after.NewPresets);
        EXPECT_EQ(_LaunchCheckUpdates, 0);
    }
}

TEST_F(Update, ByteArrivingInsideEachTimeOutNeverTimesOut) {
    // The four bytes of rest leave at about 600, 1200, 1800 and 2400 ms, and the connection closes
    // at about 3000 ms. That exceeds one time-out of 2000 ms, but each gap is well below it, and
    // each read restarts the timer.
    SetNetworkTimeoutMs(2000);
    // After the head, one byte every 600 ms; the whole reply takes longer
    // than one time-out.
    QTimer drip;
    QTcpSocket* client = nullptr;
    QByteArray rest = "7;  ";
    QObject::connect(&drip, &QTimer::timeout, [&] {
        if (!client) return;
        if (rest.isEmpty()) {
            drip.stop();
            client->disconnectFromHost();
            return;
        }
        client->write(rest.left(1));
        rest.remove(0, 1);
    });
    TestServer server([&](QTcpSocket* s, int) {
        s->write(Head() + "newversion: ");
        client = s;
        drip.start(600);
    });
    CheckAgainst(server);
    // An empty rest shows that the request lasted until the last byte had been sent.
    EXPECT_TRUE(rest.isEmpty());
    EXPECT_EQ(gDownloadStatus.Code, kDownloadComplete);
    EXPECT_EQ(gUpdateFlags.NewVersion, 7);
}

TEST_F(Update, CancelDuringTheReplyChangesNothing) {
    TestServer server(Stalled("newversion: 0;"));
    SetUpdateServer(server.Address().c_str());
    gUpdateFlags = {7, 0};
    CHECKUPDATES();
    // FromURL is null while no request runs, hence the first test. The callback writes a zero
    // after each read, so the partial text can be searched. The cancel thus comes with a complete
    // entry already in the buffer.
    ASSERT_TRUE(WaitUntil([] { return FromURL && std::strstr(FromURL, "0;"); }));
    ClickStopConnect();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(gDownloadStatus.Code, kDownloadCancelled);
    EXPECT_EQ(gUpdateFlags.NewVersion, 7);
    EXPECT_EQ(_LaunchCheckUpdates, 0);
    EXPECT_EQ(FromURL, nullptr);
    // A second stop has nothing to cancel.
    ClickStopConnect();
    EXPECT_EQ(gDownloadStatus.Code, kDownloadCancelled);
}

TEST_F(Update, ClosedPortIsAStreamError) {
    std::string address;
    {
        // Listening briefly yields a port number that was free. The probe closes at the end of
        // this block, so the connection is refused, which IsTransportError counts as a transport
        // failure.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
        address = "127.0.0.1:" + std::to_string(probe.serverPort());
    }
    gUpdateFlags = {1, 1};
    SetUpdateServer(address.c_str());
    CHECKUPDATES();
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(gDownloadStatus.Code, kDownloadStreamError);
    EXPECT_STREQ(gDownloadStatus.Message, "kCFStreamEventErrorOccurred. Try to switch off FireWall!");
    EXPECT_EQ(gUpdateFlags.NewVersion, 1);
    EXPECT_EQ(gUpdateFlags.NewPresets, 1);
}

TEST_F(Update, BodyAtAndOverTheDownloadLimit) {
    // A read takes at most FromURLSize - 1 bytes, keeping one for the final zero. A body of
    // 1048575 bytes fits and leaves FromURLSize at 1. With one byte more, the next event finds
    // less than 2 and ends the request with kDownloadBufferFull.
    struct Case {
        int size;
        int32_t code;
        uint8_t version;
        uint8_t presets;
    } cases[] = {{kDownloadBufferSize - 1, kDownloadComplete, 7, 12}, {kDownloadBufferSize, kDownloadBufferFull, 0, 0}};
    for (const Case& c : cases) {
        QByteArray body = "newversion: " + QByteArray::number(c.version) + ";";
        // ";newpresets: 12" is 15 characters, so the filler brings the body to exactly c.size. The
        // value sits at the very end: losing the last byte would give 1 instead of 12.
        body.append(QByteArray(c.size - body.size() - 15, 'x'));
        body.append(";newpresets: 12");
        ASSERT_EQ(body.size(), c.size);
        TestServer server(Whole(body));
        gUpdateFlags = {0, 0};
        CheckAgainst(server);
        EXPECT_EQ(gDownloadStatus.Code, c.code) << c.size;
        // Over the limit the reply is not whole: nothing changes.
        EXPECT_EQ(gUpdateFlags.NewVersion, c.version) << c.size;
        EXPECT_EQ(gUpdateFlags.NewPresets, c.presets) << c.size;
    }
}

TEST_F(Update, AutomaticCheckRunsOncePerLoad) {
    TestServer server(Whole("newversion: 0; newpresets: 2;"));
    SetUpdateServer(server.Address().c_str());
    // LayersInit starts a check only on its first call in the process, and nothing resets its
    // guard. This test therefore has to make that first call.
    LayersInit();
    ASSERT_NE(readStreamRef, nullptr);
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(gUpdateFlags.NewPresets, 2);
    LayersInit();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(gDownloadStatus.Code, kDownloadComplete);
    // The manual check still runs; the server has seen two requests in all.
    CheckAgainst(server);
    // One automatic and one manual request. A second run of the automatic check would have made it
    // three.
    EXPECT_EQ(server.heads.size(), 2u);
}

TEST_F(Update, WithoutAServerNoCheckMakesARequest) {
    // A build without a server starts with none.
    if (std::string(TONQUIL_UPDATE_SERVER_CONFIGURED).empty()) {
        EXPECT_FALSE(HasUpdateServer());
    }
    SetUpdateServer("");
    gUpdateFlags = {3, 4};
    // LayersInit may have used up its one check in an earlier test. It then returns at once, and
    // the expectations below hold just the same.
    for (void (*check)() : {&LayersInit, &CHECKUPDATES, &_PluginUnlockAndFreeHandles}) {
        gDownloadStatus = {0, {0}};
        _LaunchCheckUpdates = 0;
        check();
        // No request was begun: no stream, no reply buffer, no outcome, and
        // nothing left marked as a check.
        EXPECT_EQ(readStreamRef, nullptr);
        EXPECT_EQ(FromURL, nullptr);
        EXPECT_EQ(gDownloadStatus.Code, 0);
        EXPECT_EQ(_LaunchCheckUpdates, 0);
    }
    EXPECT_EQ(gUpdateFlags.NewVersion, 3);
    EXPECT_EQ(gUpdateFlags.NewPresets, 4);
    EXPECT_FALSE(FlagFileExists());
    // Once a server is set, a check asks it.
    TestServer server(Whole("newversion: 1;"));
    CheckAgainst(server);
    EXPECT_EQ(server.heads.size(), 1u);
    EXPECT_EQ(gUpdateFlags.NewVersion, 1);
}

TEST_F(Update, CheckStartedWhileOneIsInFlightIsNotLost) {
    // The first request gets a complete entry but no end, so it is still in flight when the second
    // check starts. The second request gets a whole reply.
    TestServer server([](QTcpSocket* s, int index) {
        if (index == 0) {
            s->write(Head() + "newversion: 1;");
            return;
        }
        s->write(Head() + "newversion: 2; newpresets: 3;");
        s->disconnectFromHost();
    });
    SetUpdateServer(server.Address().c_str());
    CHECKUPDATES();
    ASSERT_TRUE(WaitUntil([] { return FromURL && std::strstr(FromURL, "1;"); }));
    EXPECT_EQ(gUpdateFlags.NewVersion, 0);
    // Cancelling the first request clears _LaunchCheckUpdates, so _PluginUnlockAndFreeHandles
    // saves the mark before and restores it after. Without that, the second reply would arrive
    // unmarked and NewVersion would stay 0.
    CHECKUPDATES();
    // The cancelled request's partial reply changed nothing ...
    EXPECT_EQ(gUpdateFlags.NewVersion, 0);
    ASSERT_NE(readStreamRef, nullptr);
    ASSERT_TRUE(WaitUntil(Idle));
    // ... and the new request's reply was parsed.
    EXPECT_EQ(gDownloadStatus.Code, kDownloadComplete);
    EXPECT_EQ(gUpdateFlags.NewVersion, 2);
    EXPECT_EQ(gUpdateFlags.NewPresets, 3);
    EXPECT_EQ(server.heads.size(), 2u);
}

TEST_F(Update, StartsThatFailOrComeWhileBusy) {
    // Too short, not a URL, and a start while a request is in flight.
    for (const char* url : {"http://a", "x", "http://exa mple.invalid/ x"}) {
        gDownloadStatus.Code = 0;
        DownloadURL(url);
        EXPECT_EQ(gDownloadStatus.Code, kDownloadStarting) << url;
        EXPECT_TRUE(Idle()) << url;
        EXPECT_EQ(FromURL, nullptr) << url;
    }
    TestServer server(Stalled("newversion: 1;"));
    SetUpdateServer(server.Address().c_str());
    CHECKUPDATES();
    ReadStreamRef inFlight = readStreamRef;
    ASSERT_NE(inFlight, nullptr);
    // A value that is none of the status codes, so any write by the refused start would show.
    gDownloadStatus.Code = 42;
    DownloadURL(PrepareRequest());
    EXPECT_EQ(readStreamRef, inFlight);
    EXPECT_EQ(gDownloadStatus.Code, 42);
    // A URL without a scheme gets http:// in front of it.
    ClickStopConnect();
    // The cancel cleared the mark, and DownloadURL doesn't set it, so it is set by hand here. The
    // server never ends its reply, so this request runs until TearDown cancels it.
    _LaunchCheckUpdates = 1;
    DownloadURL(server.Address() + kUpdateScriptPath "?q=1");
    ASSERT_NE(readStreamRef, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return server.heads.size() == 2; }));
    EXPECT_EQ(server.RequestLine(1), "GET /RegServer/updates/tonqd/getupdates.php?q=1 HTTP/1.1");
}

}  // namespace
