// The About dialog, the manual and web links, opened pages intercepted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dialog/About.h"
#include "dialog/AboutDialog.h"
#include "dialog/Alerts.h"
#include "dialog/App.h"
#include "dialog/ImgButton.h"
#include "dialog/MainDialog.h"
#include "dialog/Slider.h"
#include "dialog/tests/DialogTestSupport.h"
#include "filterhost/Host.h"
#include "host/Plugin.h"
#include "platform/Bundle.h"
#include "settings/Paths.h"
#include "settings/update/Update.h"

// Receives the URLs the code asks the system to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace {


// An update server on 127.0.0.1 that answers each request with `body` and
// becomes the plug-in's update server.
class ReplyServer {
public:
    explicit ReplyServer(QByteArray body) : body_(std::move(body)) {
        EXPECT_TRUE(server_.listen(QHostAddress(QHostAddress::LocalHost), 0));
        address = "127.0.0.1:" + std::to_string(server_.serverPort());
        SetUpdateServer(address.c_str());
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server_.nextPendingConnection();
            auto head = std::make_shared<QByteArray>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, head] {
                const bool answered = head->contains("\r\n\r\n");
                head->append(s->readAll());
                if (answered || !head->contains("\r\n\r\n")) return;
                ++requests;
                s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body_);
                s->disconnectFromHost();
            });
        });
    }
    // The update page the browser is sent to.
    QUrl UpdatePage() const {
        return QUrl::fromEncoded(QByteArray::fromStdString(
            "http://" + address + "/RegServer/updates/tonqd/getupdates.php?vers=m1%2E0&sys=CS5x64"));
    }

    std::string address;
    int requests = 0;

private:
    QTcpServer server_;
    QByteArray body_;
};

// What the test does once the About window's modal run has started.
std::function<void(AboutControllerTNQ*)> gDriveAbout;
int gAboutRuns = 0;

void StartDriving(AboutControllerTNQ* c) {
    ++gAboutRuns;
    QTimer::singleShot(0, c, [c] {
        if (gDriveAbout) gDriveAbout(c);
    });
    // Never hang: a run the driver did not end is ended here.
    QTimer::singleShot(30000, c, [c] {
        if (c->running()) c->aboutWindow->done(99);
    });
}

// The host runs the filter with its dialog on a small picture; the dialog
// does what dialogmainTNQ::onModalRunStarts sets up.
void RunFilterWithTheDialog() {
    fh::Host host;
    host.SetEntryPoint(PluginMain);
    host.document = fh::MakeDocument(plugInModeRGBColor, 40, 30, false);
    host.playInfo = plugInDialogDisplay;
    host.RunFilter();
}

class About : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureApplication());
        // A home of this test's own: the per-user folder and its flag file.
        ASSERT_TRUE(home_.isValid());
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
        SetAlertSink([this](const std::string& text, bool) {
            alerts.push_back(text);
            return false;
        });
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        gUpdateFlags = {0, 0};
        gDownloadStatus = {0, {0}};
        AboutControllerTNQ::onModalRunStarts = StartDriving;
        gAboutRuns = 0;
    }
    void TearDown() override {
        ClickStopConnect();
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
        AboutControllerTNQ::onModalRunStarts = nullptr;
        gDriveAbout = nullptr;
        SetAlertSink(nullptr);
        qputenv("HOME", savedHome_);
    }
    void WriteFlagFile(const char* text) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(FlagFolder())));
        QFile f(QString::fromStdString(FlagFolder() + kUpdateFlagFileName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    std::string FlagFolder() const {
        return QDir::homePath().toStdString() + "/Library/Application Support/com.kestrova/";
    }

    UrlRecorder recorder;
    std::vector<std::string> alerts;
    QTemporaryDir home_;
    QByteArray savedHome_;
};

TEST_F(About, UpdateButtonCaptionFollowsTheFlagsWhenTheWindowIsBuilt) {
    struct Case {
        UpdateFlags flags;
        const char* caption;
    } cases[] = {{{0, 0}, "Check Updates"}, {{1, 0}, "Get Updates"}, {{0, 1}, "Get Updates"}, {{2, 3}, "Get Updates"}};
    for (const Case& c : cases) {
        gUpdateFlags = c.flags;
        LoadAboutController();
        ASSERT_NE(aboutController, nullptr);
        EXPECT_EQ(aboutController->iUpdatesBtn->MyCaption().toStdString(), c.caption);
        EXPECT_EQ(aboutController->iCloseBtn->MyCaption().toStdString(), "Close");
    }
}

TEST_F(About, UpdateButtonCaptionFollowsTheFlagsTheWindowOpensWith) {
    // The window is built with the flags known then (none, from the host's
    // About entry before any filter run) and opens with the persisted ones.
    struct Case {
        const char* file;
        UpdateFlags built;
        const char* caption;
    } cases[] = {
        {"srVN 1 ;\n", {0, 0}, "Get Updates"},
        {"srPN 2 ;\n", {0, 0}, "Get Updates"},
        {"srVN 0 ;\nsrPN 0 ;\n", {1, 0}, "Check Updates"},
        {"srVN 0 ;\nsrPN 0 ;\n", {0, 0}, "Check Updates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        gUpdateFlags = c.built;
        LoadAboutController();
        WriteFlagFile(c.file);
        std::string caption;
        gDriveAbout = [&](AboutControllerTNQ* a) {
            caption = a->iUpdatesBtn->MyCaption().toStdString();
            QTest::mouseClick(a->iCloseBtn, Qt::LeftButton);
        };
        fh::Host host;
        host.SetEntryPoint(PluginMain);
        EXPECT_EQ(host.RunAbout(), 0);
        EXPECT_EQ(caption, c.caption);
    }
    EXPECT_EQ(gAboutRuns, 4);
}

TEST_F(About, UpdateReplyRefreshesTheOpenDialogsCaption) {
    // The update server finds a new version, then none.
    struct Step {
        const char* reply;
        const char* caption;
    } steps[] = {{"newversion: 3; newpresets: 0;", "Get Updates"}, {"newversion: 0; newpresets: 0;", "Check Updates"}};
    gUpdateFlags = {0, 0};
    LoadAboutController();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.reply);
        ReplyServer server(s.reply);
        std::string caption;
        gDriveAbout = [&](AboutControllerTNQ* c) {
            QTest::mouseClick(c->iUpdatesBtn, Qt::LeftButton);
            EXPECT_TRUE(dialogtest::WaitFor([] { return readStreamRef == nullptr; }));
            EXPECT_GE(server.requests, 1);
            caption = c->iUpdatesBtn->MyCaption().toStdString();
            QTest::mouseClick(c->iCloseBtn, Qt::LeftButton);
        };
        EXPECT_EQ(ShowAboutDlg(), 0);
        EXPECT_EQ(caption, s.caption);
    }
}

TEST_F(About, WithoutAServerTheUpdateButtonAsksNothingAndOpensNothing) {
    SetUpdateServer("");
    bool drove = false;
    gDriveAbout = [&](AboutControllerTNQ* c) {
        drove = true;
        EXPECT_FALSE(c->iUpdatesBtn->isEnabled());  // shown greyed: nothing to ask
        QTest::mouseClick(c->iUpdatesBtn, Qt::LeftButton);
        EXPECT_TRUE(recorder.urls.empty()) << recorder.urls.front().toString().toStdString();
        EXPECT_EQ(readStreamRef, nullptr);
        EXPECT_EQ(gDownloadStatus.Code, 0);  // no request was begun
        EXPECT_TRUE(c->running());
        QTest::mouseClick(c->iCloseBtn, Qt::LeftButton);
    };
    EXPECT_EQ(ShowAboutDlg(), 0);
    EXPECT_TRUE(drove);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    SetUpdateServer("127.0.0.1:9");
}

TEST_F(About, ModalRunLabelsLinkUpdatesAndClose) {
    // The persisted flags the window reads when it opens.
    WriteFlagFile(";flags\nsrVN 1 ;\nsrPN 0 ;\n");
    // The update server answers that the new version is gone again.
    ReplyServer server("newversion: 0; newpresets: 0;");

    bool drove = false;
    gDriveAbout = [&](AboutControllerTNQ* c) {
        drove = true;
        EXPECT_TRUE(c->aboutWindow->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), static_cast<QWidget*>(c->aboutWindow));
        EXPECT_EQ(c->iVerion->text().toStdString(), "m1.0 (64Bit)");
        EXPECT_TRUE(c->iUpdatesBtn->isVisible());
        EXPECT_TRUE(c->iUpdatesBtn->isEnabled());
        // Paths and flags were read as the window opened.
        EXPECT_NE(std::strstr(SupportPath, "/Library/Application Support/com.kestrova/"), nullptr);
        EXPECT_EQ(gUpdateFlags.NewVersion, 1);

        QTest::mouseClick(c->iLinkBtn, Qt::LeftButton);
        ASSERT_EQ(recorder.urls.size(), 1u);
        EXPECT_EQ(recorder.urls[0], QUrl(kKestrovaHomeURL));

        QTest::mouseClick(c->iUpdatesBtn, Qt::LeftButton);
        ASSERT_EQ(recorder.urls.size(), 2u);
        EXPECT_EQ(recorder.urls[1], server.UpdatePage());
        EXPECT_NE(readStreamRef, nullptr);
        EXPECT_TRUE(dialogtest::WaitFor([] { return readStreamRef == nullptr; }));
        EXPECT_EQ(server.requests, 1);
        EXPECT_EQ(gDownloadStatus.Code, kDownloadComplete);
        EXPECT_EQ(gUpdateFlags.NewVersion, 0);
        // The dialog stays open after both.
        EXPECT_TRUE(c->aboutWindow->isVisible());
        EXPECT_TRUE(c->running());

        QTest::mouseClick(c->iCloseBtn, Qt::LeftButton);
    };
    EXPECT_EQ(ShowAboutDlg(), 0);
    EXPECT_TRUE(drove);
    EXPECT_EQ(gAboutRuns, 1);
    ASSERT_NE(aboutController, nullptr);
    EXPECT_FALSE(aboutController->aboutWindow->isVisible());
    EXPECT_TRUE(alerts.empty()) << alerts.front();

    // A second opening reuses the controller; the close box ends the run too.
    AboutControllerTNQ* first = aboutController;
    gDriveAbout = [](AboutControllerTNQ* c) { c->aboutWindow->close(); };
    EXPECT_EQ(ShowAboutDlg(), 0);
    EXPECT_EQ(aboutController, first);
    EXPECT_EQ(gAboutRuns, 2);
}

TEST_F(About, HostAboutSelectorOpensTheDialogBeforeAnyFilterRun) {
    // Nothing of the plug-in has been looked up yet in this load, and no
    // About window has been made.
    delete aboutController;
    ASSERT_EQ(aboutController, nullptr);
    pluginBundle = nullptr;
    widgetBundle = nullptr;
    PluginPath[0] = 0;
    fh::Host host;
    host.SetEntryPoint(PluginMain);
    std::string version;
    gDriveAbout = [&](AboutControllerTNQ* c) {
        version = c->iVerion->text().toStdString();
        QTest::mouseClick(c->iCloseBtn, Qt::LeftButton);
    };
    EXPECT_EQ(host.RunAbout(), 0);
    EXPECT_EQ(gAboutRuns, 1);
    EXPECT_EQ(version, "m1.0 (64Bit)");
    // It found the bundle and the manual's folder by itself.
    EXPECT_NE(pluginBundle, nullptr);
    EXPECT_TRUE(QFile::exists(QString::fromUtf8(PluginPath) + "Help/" kManualFileName)) << PluginPath;
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

TEST_F(About, HelpAndF1OpenTheSameManualWhateverThePath) {
    const std::string odd = QDir::tempPath().toStdString() + "/Plug ins #2 100%?/\xC3\xA9t\xC3\xA9/Tonquil/";
    const std::string longPath = "/" + std::string(300, ' ') + "/Tonquil/";
    for (const std::string& folder : {odd, longPath}) {
        recorder.urls.clear();
        std::snprintf(PluginPath, sizeof PluginPath, "%s", folder.c_str());
        ShowHelp(0);
        ShowHelp(777);
        ASSERT_EQ(recorder.urls.size(), 2u) << folder;
        EXPECT_EQ(recorder.urls[0], recorder.urls[1]);
        EXPECT_TRUE(recorder.urls[0].isLocalFile());
        EXPECT_EQ(recorder.urls[0].toLocalFile().toStdString(), folder + "Help/TonquilManual.html");
    }
    // No product folder known, or not an absolute one: nothing is opened.
    recorder.urls.clear();
    for (const char* folder : {"", "Tonquil/"}) {
        std::snprintf(PluginPath, sizeof PluginPath, "%s", folder);
        ShowHelp(0);
    }
    EXPECT_TRUE(recorder.urls.empty());
    // The bundle's own product folder holds the manual.
    GetPaths();
    ShowHelp(0);
    ASSERT_EQ(recorder.urls.size(), 1u);
    EXPECT_TRUE(QFile::exists(recorder.urls[0].toLocalFile())) << recorder.urls[0].toString().toStdString();
}

TEST_F(About, ShowUrlOpensOnlyValidUrls) {
    struct Case {
        const char* text;
        bool opens;
    } cases[] = {
        {"https://www.kestrova.invalid/", true},
        {"http://127.0.0.1/a?b=c%2E", true},
        {"file:///tmp/a%20b.html", true},
        {"http://exa mple/ x", false},
        {"http://x/%zz", false},
        {"relative/page.html", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        recorder.urls.clear();
        ShowURL(c.text);
        EXPECT_EQ(recorder.urls.size(), c.opens ? 1u : 0u) << (c.text ? c.text : "(null)");
    }
    recorder.urls.clear();
    SetUpdateServer("updates.kestrova.invalid");
    ShowGetUpdateURL();
    ASSERT_EQ(recorder.urls.size(), 1u);
    EXPECT_EQ(recorder.urls[0].toString().toStdString(),
              "http://updates.kestrova.invalid/RegServer/updates/tonqd/getupdates.php?vers=m1.0&sys=CS5x64");
}

TEST_F(About, MainDialogButtonsShowTheNewVersionAndOpenWhatTheyShould) {
    // The automatic check of the first opening goes to a server of ours.
    ReplyServer server("newversion: 0;");
    // Start reads the persisted flags before the dialog opens.
    WriteFlagFile("srVN 1 ;\n");
    int openings = 0;
    bool drove = false;
    int flagAtOpen = -1;
    QImage imageAtOpen;
    gDriveAbout = [](AboutControllerTNQ* c) { QTest::mouseClick(c->iCloseBtn, Qt::LeftButton); };
    dialogmainTNQ::onModalRunStarts = [&](dialogmainTNQ* d) {
        ++openings;
        if (openings == 1) {
            flagAtOpen = gUpdateFlags.NewVersion;
            imageAtOpen = d->iAboutBtn->CurrentImage();
        }
        QTimer::singleShot(0, d, [&, d] {
            if (openings == 1) {
                // The automatic check runs at the first opening.
                EXPECT_TRUE(dialogtest::WaitFor([&] { return server.requests == 1 && readStreamRef == nullptr; }));
                const QImage plain = LoadBundleImage(pluginBundle, "quorvex_passive");
                const QImage fresh = LoadBundleImage(pluginBundle, "quorvex_passive_new");
                EXPECT_FALSE(plain.isNull());
                EXPECT_FALSE(fresh.isNull());
                EXPECT_NE(plain, fresh);
                // The dialog opened with the persisted new version; the
                // automatic check's reply then cleared it.
                EXPECT_EQ(flagAtOpen, 1);
                EXPECT_EQ(imageAtOpen, fresh);
                EXPECT_EQ(gUpdateFlags.NewVersion, 0);
                EXPECT_EQ(d->iAboutBtn->CurrentImage(), plain);

                // A reply that flags a new version gives the button its new look ...
                _LaunchCheckUpdates = 1;
                PostProcessUPDATES("newversion: 1;");
                EXPECT_EQ(d->iAboutBtn->CurrentImage(), fresh);
                // ... and a press opens the update page and checks again.
                recorder.urls.clear();
                QTest::mouseClick(d->iAboutBtn, Qt::LeftButton);
                EXPECT_EQ(gAboutRuns, 0);
                ASSERT_EQ(recorder.urls.size(), 1u);
                EXPECT_EQ(recorder.urls[0], server.UpdatePage());
                EXPECT_NE(readStreamRef, nullptr);
                EXPECT_TRUE(dialogtest::WaitFor([&] { return server.requests == 2 && readStreamRef == nullptr; }));
                // That reply cleared the flag: the plain look (the button is
                // active after the press), and a press opens the About dialog.
                EXPECT_EQ(gUpdateFlags.NewVersion, 0);
                EXPECT_EQ(d->iAboutBtn->iState, 0);
                EXPECT_EQ(d->iAboutBtn->CurrentImage(), LoadBundleImage(pluginBundle, "quorvex_active"));
                recorder.urls.clear();
                QTest::mouseClick(d->iAboutBtn, Qt::LeftButton);
                EXPECT_EQ(gAboutRuns, 1);
                EXPECT_TRUE(recorder.urls.empty());

                // Help, F1 and the cross-promotion button.
                QTest::mouseClick(d->iHelpBtn, Qt::LeftButton);
                QTest::keyClick(d->dialogMainWindow, Qt::Key_F1);
                QTest::mouseClick(d->iQXBtn, Qt::LeftButton);
                // F1 also while a value field is being edited.
                MyTextFieldTNQ* f = d->iValue->iText;
                f->setFocus();
                QTest::keyClicks(f, "7");
                QTest::keyClick(f, Qt::Key_F1);
                EXPECT_EQ(d->dialogMainWindow->FieldBeingEdited(), f);
                ASSERT_EQ(recorder.urls.size(), 4u);
                EXPECT_EQ(recorder.urls[3], recorder.urls[0]);
                EXPECT_TRUE(recorder.urls[0].isLocalFile());
                EXPECT_TRUE(recorder.urls[0].toLocalFile().endsWith("/Tonquil/Help/TonquilManual.html"));
                EXPECT_EQ(recorder.urls[1], recorder.urls[0]);
                EXPECT_EQ(recorder.urls[2], QUrl(kCrossPromotionURL));
                drove = true;
            }
            d->cancelPressed(nullptr);
        });
    };
    for (int i = 0; i < 2; ++i) RunFilterWithTheDialog();
    dialogmainTNQ::onModalRunStarts = nullptr;
    EXPECT_EQ(openings, 2);
    EXPECT_TRUE(drove);
    // The second opening started no automatic check.
    EXPECT_EQ(server.requests, 2);
}

TEST_F(About, MainDialogAboutButtonKeepsItsImageWhileItsDialogRuns) {
    WriteFlagFile("srVN 0 ;\n");
    // Counts the button's paints and what each drew.
    struct Paints : QObject {
        MyImgButtonTNQ* button = nullptr;
        std::vector<QImage> drawn;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (o == button && e->type() == QEvent::Paint) drawn.push_back(button->CurrentImage());
            return false;
        }
    } paints;
    bool drove = false;
    dialogmainTNQ::onModalRunStarts = [&](dialogmainTNQ* d) {
        QTimer::singleShot(0, d, [&, d] {
            ASSERT_TRUE(QTest::qWaitForWindowActive(d->dialogMainWindow));
            MyImgButtonTNQ* b = d->iAboutBtn;
            const QImage active = LoadBundleImage(pluginBundle, "quorvex_active");
            ASSERT_FALSE(active.isNull());
            paints.button = b;
            b->installEventFilter(&paints);
            gDriveAbout = [&](AboutControllerTNQ* c) {
                // The pointer is over the button that opened the dialog.
                EXPECT_FALSE(b->isEnabled());
                EXPECT_EQ(b->CurrentImage(), active);
                const QImage shot = b->grab().toImage();
                std::set<QRgb> colours;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x) colours.insert(shot.pixel(x, y));
                EXPECT_GT(colours.size(), 2u);
                EXPECT_TRUE(dialogtest::WaitFor([&] { return !paints.drawn.empty(); }));
                QTest::mouseClick(c->iCloseBtn, Qt::LeftButton);
            };
            QTest::mouseClick(b, Qt::LeftButton);
            EXPECT_EQ(gAboutRuns, 1);
            // Enabled again and drawn anew, with its image.
            const size_t before = paints.drawn.size();
            EXPECT_TRUE(b->isEnabled());
            EXPECT_TRUE(dialogtest::WaitFor([&] { return paints.drawn.size() > before; }));
            for (const QImage& img : paints.drawn) EXPECT_FALSE(img.isNull());
            b->removeEventFilter(&paints);
            drove = true;
            d->cancelPressed(nullptr);
        });
    };
    RunFilterWithTheDialog();
    dialogmainTNQ::onModalRunStarts = nullptr;
    EXPECT_TRUE(drove);
}

}  // namespace

#include "AboutTests.moc"
