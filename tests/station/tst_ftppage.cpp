// The "FTP" page against a real FTP server: profiles, browsing, downloads and uploads,
// remote delete, failures, and the drawn listing.

#include "station/frmprincipal.h"
#include "station/ftppage.h"
#include "station/inventariopage.h"

#include "catalogue/secretstore.h"
#include "ftpserver.h"
#include "inventoryfixture.h"
#include "slowkeyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QHeaderView>
#include <QLabel>
#include <QPaintEngine>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

using namespace zj8;

using Kind = ScriptedPrompts::Kind;

namespace {

// The exact text the page shows in an Inform prompt when a connection cannot be made, including
// its leading space; failedConnection compares it whole, so any change to the message must be made
// here too.
const QString kNoConnection =
    QStringLiteral(" Não foi possível estabelecer a conexão. Verifique os dados do servidor FTP");

// Builds deterministic bytes whose value depends on the offset: i = 1 gives 13, i = 509 gives
// (6617 + 1) & 0xff = 218. Because pattern(n) is always the first n bytes of pattern(m) for any m
// ≥ n, a shorter call is a true prefix of a longer one, which the download tests use as a
// half-finished earlier download.
QByteArray pattern(qint64 bytes)
{
    // Uninitialized skips zero-filling, since the loop below writes every byte.
    QByteArray data(bytes, Qt::Uninitialized);
    for (qint64 i = 0; i < bytes; ++i)
        data[i] = char((i * 13 + i / 509) & 0xff);
    return data;
}

// Reads a whole file for comparison; an unreadable or absent file yields the marker "<missing>"
// rather than an empty array, so a missing file never compares equal to an empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A secret as the credential store's D-Bus interface carries it.
struct StoreSecret {
    // The four fields are marshalled in this order as one D-Bus structure, so the order here, in
    // operator<< and in operator>> must stay the same.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

// Registers the struct with Qt's meta-type system so QVariant::fromValue can carry it in a D-Bus
// argument list; it has to sit outside any namespace.
Q_DECLARE_METATYPE(StoreSecret)

QDBusArgument& operator<<(QDBusArgument& out, const StoreSecret& secret) {
    // beginStructure and endStructure wrap the fields so D-Bus sees one structure rather than four
    // loose arguments.
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}

// The matching reader; each field is read in the order the writer used.
const QDBusArgument& operator>>(const QDBusArgument& in, StoreSecret& secret) {
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

namespace {

// Sends one blocking call to the secrets service on the session bus and waits up to 10000 ms; the
// result is either the reply or an error message, which callers tell apart by checking type().
QDBusMessage storeCall(const QString& path, const QString& interface, const QString& method,
                       const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

// Locks or unlocks the session's default keyring, as an operator's desktop does; the test
// session's keyring password unlocks it without a prompt.
bool setKeyringLocked(bool locked) {
    // ReadAlias maps the alias "default" to the collection's object path, the first reply
    // argument; the code does nothing further when that call fails.
    const QString root = QStringLiteral("/org/freedesktop/secrets");
    const QString service = QStringLiteral("org.freedesktop.Secret.Service");
    const QDBusMessage alias =
        storeCall(root, service, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    if (alias.type() != QDBusMessage::ReplyMessage)
        return false;
    const QDBusObjectPath collection = alias.arguments().at(0).value<QDBusObjectPath>();
    // Locking needs only the collection path, passed as a one-element list of paths.
    if (locked) {
        return storeCall(root, service, QStringLiteral("Lock"),
                         {QVariant::fromValue(QList<QDBusObjectPath>{collection})})
                   .type() == QDBusMessage::ReplyMessage;
    }
    // The struct must be registered with D-Bus before it can be marshalled in the unlock call
    // below.
    qDBusRegisterMetaType<StoreSecret>();
    // A "plain" session carries secrets unencrypted, so the password can go in the secret's value
    // as it stands; the session's object path is the second reply argument.
    const QDBusMessage session =
        storeCall(root, service, QStringLiteral("OpenSession"),
                  {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (session.type() != QDBusMessage::ReplyMessage)
        return false;
    const StoreSecret master{session.arguments().at(1).value<QDBusObjectPath>(),
                             {},
                             "zoravel-tests",
                             QStringLiteral("text/plain")};
    // The unlock goes through gnome-keyring's own interface, which takes the collection and the
    // master password as a secret.
    return storeCall(root,
                     QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                     QStringLiteral("UnlockWithMasterPassword"),
                     {QVariant::fromValue(collection), QVariant::fromValue(master)})
               .type() == QDBusMessage::ReplyMessage;
}

// Records what a painter writes, and where.
class TextRecorder : public QPaintDevice {
public:
    // One drawn text run and the point QPainter passed for it.
    struct Text {
        QString text;
        QPointF at;
    };
    QList<Text> texts;

    // paintEngine is const in QPaintDevice, which is why the engine member is mutable.
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    // Reports a 2000 by 100 device at 96 dpi and a ratio of 1, wide enough that every column of a
    // row lands on it; unlisted metrics get 100.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 2000;
        case PdmHeight:
            return 100;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Reported through the scale factor so the scaled ratio stays consistent with the
            // ratio of 1 above.
            return int(devicePixelRatioFScale());
        default:
            return 100;
        }
    }

private:
    // An engine that accepts every call and discards all drawing except text, so a test sees only
    // the strings a delegate paints and their positions.
    class Engine : public QPaintEngine {
    public:
        // Claiming every feature keeps QPainter from emulating any of them, so text arrives in
        // drawTextItem.
        explicit Engine(TextRecorder* recorder) : QPaintEngine(AllFeatures), r_(recorder) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawRects(const QRectF*, int) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            // Appends in drawing order; drawnRows relies on that order to know which column each
            // entry is.
            r_->texts.append({item.text(), at});
        }
        Type type() const override { return User; }

    private:
        TextRecorder* r_;
    };
    // Built with a pointer back to the recorder so drawTextItem can append to its texts list.
    mutable Engine engine_{this};
};

// A shown station whose three FTP accounts point at a real server.
struct FtpFixture : InventoryFixture {
    // The real server all three profiles point at; it is started by start() or directly by a test.
    FtpServer server;
    FtpPage* page = nullptr;

    // Writes the three profiles' settings and then shows the page. All three use the same server;
    // profile 1 logs in with the base user, profiles 2 and 3 with that user plus "2" or "3". Only
    // the first profile's password can be overridden, which is how failedConnection gets a wrong
    // password while profile 2 still works. bytesPerSecond of 0 passes no throttle to the server.
    void start(int bytesPerSecond = 0, const QString& pass1 = FtpServer::kPassword)
    {
        server.start(bytesPerSecond);
        const QString user = QString::fromLatin1(FtpServer::kUser);
        const QString pass = QString::fromLatin1(FtpServer::kPassword);
        store("server1", server.address());
        store("login1", user);
        store("pass1", pass1);
        store("server2", server.address());
        store("login2", user + "2");
        store("pass2", pass);
        store("server3", server.address());
        store("login3", user + "3");
        store("pass3", pass);
        showPage();
    }
    // Brings the inventory tab and its FTP sub-tab to the front so the page's widgets are visible
    // and take clicks, then keeps a pointer to the page; every helper below uses that pointer, so
    // this must run before them.
    void showPage()
    {
        show();
        ctl<QTabWidget>(*w, "PageControlSetup")->setCurrentWidget(ctl<QWidget>(*w, "TabInventario"));
        ctl<QTabWidget>(*w, "PCCopiaArquivo")->setCurrentWidget(ctl<QWidget>(*w, "TabFtp"));
        page = &w->inventory().ftp();
    }

    // Finds a child widget of the page by object name; it returns null when the name is absent.
    template <class T> T* get(const char* name) { return page->findChild<T*>(name); }
    QPushButton* conectar() { return get<QPushButton>("BtConectar"); }
    FtpListingBox* listing() { return get<FtpListingBox>("DirectoryListBox"); }
    QString status() const { return ctl<QLabel>(*w, "LblStatusPlay")->text(); }

    // Clicks the radio button for a 0-based profile; the names run RgFtpItem0 to RgFtpItem2.
    void chooseProfile(int profile)
    {
        QTest::mouseClick(get<QRadioButton>(qPrintable(QStringLiteral("RgFtpItem%1").arg(profile))),
                          Qt::LeftButton);
    }
    // "Playout I" on a server of the test's own, with any login: connected and listed.
    void connectToScripted(const QString& address)
    {
        // Overwrites only profile 1, so the other two profiles keep whatever start() or the base
        // fixture stored.
        store("server1", address);
        store("login1", "x");
        store("pass1", "y");
        showPage();
        connectProfile(0);
        settle();
    }
    // Returns once the button reads "Desconectar" and the client reports a connection; a failed
    // check ends only this helper.
    void connectProfile(int profile)
    {
        chooseProfile(profile);
        QTest::mouseClick(conectar(), Qt::LeftButton);
        QTRY_COMPARE(conectar()->text(), QStringLiteral("Desconectar"));
        QVERIFY(page->client().connected());
    }
    // Returns the index of the named entry among the page's parsed entries, or -1; the tests then
    // use that index as a listing row.
    int rowOf(const QString& name)
    {
        const QList<FtpEntry>& entries = page->directoryListing();
        for (int i = 0; i < entries.size(); ++i) {
            if (entries[i].name == name)
                return i;
        }
        return -1;
    }
    // Clicks the centre of the row's visual rectangle, as an operator would, and checks that the
    // widget took it as current.
    void clickRow(int row)
    {
        QVERIFY(row >= 0 && row < listing()->count());
        const QRect rect = listing()->visualRect(listing()->model()->index(row, 0));
        QTest::mouseClick(listing()->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(listing()->currentRow(), row);
    }
    // The single click comes first so the row is current before the double click arrives, as with
    // a real mouse.
    void doubleClickRow(int row)
    {
        clickRow(row);
        const QRect rect = listing()->visualRect(listing()->model()->index(row, 0));
        QTest::mouseDClick(listing()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Waits until the client has answered every command given so far.
    void settle() { QTRY_COMPARE_WITH_TIMEOUT(page->client().pending(), 0, 20000); }
    // Errors reach the scripted prompts as Confirm questions with an error icon, so this picks
    // those out; Inform prompts are kept apart and checked on their own.
    QList<ScriptedPrompts::Asked> errors() const
    {
        QList<ScriptedPrompts::Asked> out;
        for (const auto& asked : prompts.asked(Kind::Confirm)) {
            if (asked.icon == Icon::Error)
                out << asked;
        }
        return out;
    }
};

} // namespace

class TestFtpPage : public QObject {
    Q_OBJECT

private slots:
    // A fixed English locale keeps the numbers and dates the tests compare independent of the
    // machine's locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Each test function and each data row gets a fresh server, window and scripted prompts;
    // cleanup destroys them, so nothing carries over.
    void init() { fx_ = std::make_unique<FtpFixture>(); }
    void cleanup() { fx_.reset(); }

    // Each profile logs in with its own account; "Desconectar" closes and empties.
    void connectsWithEachProfile_data()
    {
        // The marker is a file only the given profile's login folder holds.
        QTest::addColumn<int>("profile");
        QTest::addColumn<QString>("marker");
        QTest::newRow("Playout I") << 0 << "perfil-1.txt";
        QTest::newRow("Playout II") << 1 << "perfil-2.txt";
        QTest::newRow("Rede") << 2 << "perfil-3.txt";
    }
    void connectsWithEachProfile()
    {
        QFETCH(int, profile);
        QFETCH(QString, marker);
        FtpFixture& fx = *fx_;
        // Files go under the home folder and its p2 and p3 subfolders; the test expects profiles 2
        // and 3 to see only their own subfolder.
        QDir(fx.server.home()).mkpath("p2");
        QDir(fx.server.home()).mkpath("p3");
        InventoryFixture::writeFile(fx.server.path("perfil-1.txt"), "1");
        InventoryFixture::writeFile(fx.server.path("p2/perfil-2.txt"), "2");
        InventoryFixture::writeFile(fx.server.path("p3/perfil-3.txt"), "3");
        fx.start();
        QCOMPARE(fx.conectar()->text(), QStringLiteral("Conectar"));
        QVERIFY(fx.conectar()->isEnabled());

        fx.connectProfile(profile);
        fx.settle();
        QVERIFY(fx.rowOf(marker) >= 0);
        // Profile 1 sees its marker plus the two subfolders, 3 rows; the others see just their
        // marker.
        QCOMPARE(fx.listing()->count(), profile == 0 ? 3 : 1);
        QCOMPARE(fx.status(), QStringLiteral("Transferencia completa.")); // the listing's end

        // A second press disconnects: the listing empties at once, while the status text follows
        // later, hence the retrying compare.
        QTest::mouseClick(fx.conectar(), Qt::LeftButton);
        QCOMPARE(fx.conectar()->text(), QStringLiteral("Conectar"));
        QCOMPARE(fx.listing()->count(), 0);
        QTRY_COMPARE(fx.status(), QStringLiteral("Desconectado"));
        QVERIFY(!fx.page->client().connected());
        QVERIFY(fx.prompts.asked(Kind::Inform).isEmpty());
    }

    // No profile, a wrong password, or no server: the message, the button disabled until a
    // profile is chosen again, and none selected.
    void failedConnection_data()
    {
        // A profile of -1 means no radio button is clicked at all.
        QTest::addColumn<int>("profile");
        QTest::addColumn<QString>("pass1");
        QTest::newRow("no profile chosen") << -1 << QString::fromLatin1(FtpServer::kPassword);
        QTest::newRow("wrong password") << 0 << QStringLiteral("errada");
    }
    void failedConnection()
    {
        QFETCH(int, profile);
        QFETCH(QString, pass1);
        FtpFixture& fx = *fx_;
        fx.start(0, pass1);
        if (profile >= 0)
            fx.chooseProfile(profile);
        QTest::mouseClick(fx.conectar(), Qt::LeftButton);
        // The retrying compare waits for the prompt while the connection attempt runs.
        QTRY_COMPARE(fx.prompts.asked(Kind::Inform).size(), 1);
        QCOMPARE(fx.prompts.asked(Kind::Inform)[0].text, kNoConnection);
        QVERIFY(!fx.conectar()->isEnabled());
        QCOMPARE(fx.conectar()->text(), QStringLiteral("Conectar"));
        // After the failure no profile stays chosen, for each of the three buttons.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!fx.get<QRadioButton>(qPrintable(QStringLiteral("RgFtpItem%1").arg(i)))
                         ->isChecked());
        QVERIFY(!fx.page->client().connected());

        // Profile 2 uses the correct password in both rows, so choosing it re-enables the button
        // and the next press connects.
        fx.chooseProfile(1);
        QVERIFY(fx.conectar()->isEnabled());
        QTest::mouseClick(fx.conectar(), Qt::LeftButton);
        QTRY_COMPARE(fx.conectar()->text(), QStringLiteral("Desconectar"));
    }

    // A credential store that answers late: "Conectar" returns at once, the window keeps
    // running, and the connection goes on with the password once the store has answered.
    void passwordReadLate()
    {
        // The test holds the session's keyring, so it runs only where that disturbs nothing else.
        if (!ownKeyringSession())
            QSKIP("holds the keyring: only in a session of its own");
        FtpFixture& fx = *fx_;
        fx.server.start();
        fx.store("server1", fx.server.address());
        fx.store("login1", QString::fromLatin1(FtpServer::kUser));
        // The password goes into the credential store rather than the settings, so the page has to
        // ask the store for it.
        QVERIFY(seedPassword(secretService(), "pass1", QString::fromLatin1(FtpServer::kPassword)));
        // Held before the window's first showing, which asks for the passwords.
        HeldKeyring keyring(3000);
        // HeldKeyring(3000) keeps the store from answering for about 3000 ms.
        QVERIFY(keyring.held());
        fx.showPage();
        fx.chooseProfile(0);
        StallProbe probe;
        QElapsedTimer click;
        click.start();
        QTest::mouseClick(fx.conectar(), Qt::LeftButton);
        // The click must come back within 500 ms even though the store is held for 3000.
        QVERIFY(click.elapsed() < 500);
        QTRY_COMPARE_WITH_TIMEOUT(fx.conectar()->text(), QStringLiteral("Desconectar"), 20000);
        // At least 2900 of the 3000 ms passed, so the login waited for the store's answer instead
        // of going on without the password.
        QVERIFY(keyring.elapsedMs() >= 2900);
        QVERIFY(fx.page->client().connected());
        QVERIFY(fx.errors().isEmpty());
        // An operator notices a window that stands still for a fifth of a second.
        QVERIFY2(probe.longestMs() < 200, qPrintable(QString::number(probe.longestMs())));
    }

    // A locked credential store: "Conectar" says the password cannot be read and the server
    // hears nothing, again at the next press; once the store is unlocked, the next press
    // reads it and logs in with it.
    void passwordLocked() {
        if (!ownKeyringSession())
            QSKIP("locks the keyring: only in a session of its own");
        FtpFixture& fx = *fx_;
        // A scripted server in Honest mode records every byte it receives, which lets the test
        // prove that nothing was sent while the store was locked.
        ScriptedFtpServer scripted;
        scripted.start(ScriptedFtpServer::Mode::Honest);
        fx.store("server1", scripted.address());
        fx.store("login1", "x");
        QVERIFY(seedPassword(secretService(), "pass1", "segredo"));
        QVERIFY(setKeyringLocked(true));
        fx.showPage(); // reads the passwords while locked
        fx.chooseProfile(0);
        // Two presses check that a refusal is not one-off: each adds exactly one error, and after
        // each the client has nothing pending and the server has received nothing.
        for (int press = 1; press <= 2; ++press) {
            QTest::mouseClick(fx.conectar(), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(fx.errors().size(), press, 40000);
            const QString text = fx.errors().last().text;
            QVERIFY2(text.contains(QStringLiteral("não pôde ser lida")) &&
                         text.contains(QStringLiteral("trancado")),
                     qPrintable(text));
            QCOMPARE(fx.page->client().pending(), 0);
            QCOMPARE(scripted.received(), QByteArray());
            QCOMPARE(fx.conectar()->text(), QStringLiteral("Conectar"));
            QVERIFY(fx.conectar()->isEnabled());
        }
        // Once unlocked, the same press reads the stored password and sends it in PASS; the error
        // count stays at the two from the locked presses.
        QVERIFY(setKeyringLocked(false));
        QTest::mouseClick(fx.conectar(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(fx.conectar()->text(), QStringLiteral("Desconectar"), 20000);
        QVERIFY2(scripted.received().contains("PASS segredo\r\n"), scripted.received().constData());
        QCOMPARE(fx.errors().size(), 2);
    }

    // No credential store: the password cannot be read, the operator is told so, and no
    // login with an empty password is tried.
    void passwordUnreadable()
    {
        // Only a run started without a credential store sets this variable; elsewhere the test is
        // skipped.
        if (!qEnvironmentVariableIsSet("ZJ8_EXPECT_NO_KEYRING"))
            QSKIP("needs a session without a credential store");
        FtpFixture& fx = *fx_;
        fx.server.start();
        fx.store("server1", fx.server.address());
        fx.store("login1", QString::fromLatin1(FtpServer::kUser));
        fx.showPage();
        fx.chooseProfile(0);
        // Spying on Status shows whether the client was ever asked to do anything.
        QSignalSpy status(&fx.page->client(), &FtpClient::Status);
        QTest::mouseClick(fx.conectar(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(fx.errors().size(), 1, 40000);
        QVERIFY2(fx.errors()[0].text.contains(QStringLiteral("não pôde ser lida")),
                 qPrintable(fx.errors()[0].text));
        QVERIFY(status.isEmpty()); // the client was never asked to connect
        QCOMPARE(fx.page->client().pending(), 0);
        QVERIFY(!fx.page->client().connected());
        QCOMPARE(fx.conectar()->text(), QStringLiteral("Conectar"));
        QVERIFY(fx.conectar()->isEnabled()); // another press asks the store again
    }

    // A password stored with a line break (or any control character in the account) is
    // refused with a clear message: the server never hears of it.
    void controlCharacterInAccount_data() {
        // Each row gives the setting to spoil and the opening words of the message that names it.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("field");
        QTest::newRow("password") << "pass1"
                                  << "A senha";
        QTest::newRow("user") << "login1"
                              << "O usuário";
        QTest::newRow("server") << "server1"
                                << "O endereço";
    }
    void controlCharacterInAccount() {
        QFETCH(QString, setting);
        QFETCH(QString, field);
        FtpFixture& fx = *fx_;
        ScriptedFtpServer scripted;
        scripted.start(ScriptedFtpServer::Mode::Honest);
        InventoryFixture::writeFile(scripted.home() + "/precioso.mp4", "keep");
        fx.store("server1", scripted.address());
        fx.store("login1", "x");
        fx.store("pass1", "abc");
        // For the server row the real address stays in front, so only the appended text is wrong.
        const QString stored = setting == "server1" ? scripted.address() : QStringLiteral("abc");
        // The appended CR LF and DELE would reach the server as a second command if passed on; the
        // checks below require that the server receives nothing and that the file keeps its
        // content.
        fx.store(setting, stored + "\r\nDELE precioso.mp4");
        fx.showPage();
        fx.chooseProfile(0);
        QTest::mouseClick(fx.conectar(), Qt::LeftButton);
        QTRY_COMPARE(fx.errors().size(), 1);
        QVERIFY2(fx.errors()[0].text.startsWith(field + " do servidor FTP contém um caractere "
                                                        "de controle"),
                 qPrintable(fx.errors()[0].text));
        fx.settle();
        // The control-character error is the only message: no "no connection" Inform follows it.
        QVERIFY(fx.prompts.asked(Kind::Inform).isEmpty()); // one message
        QCOMPARE(scripted.received(), QByteArray());
        QCOMPARE(readFile(scripted.home() + "/precioso.mp4"), QByteArray("keep"));
        QVERIFY(!fx.page->client().connected());
        QCOMPARE(fx.conectar()->text(), QStringLiteral("Conectar"));
        QVERIFY(fx.conectar()->isEnabled());
    }

    // Double clicks enter folders; the current folder's listing follows.
    void entersFolders()
    {
        FtpFixture& fx = *fx_;
        // A non-ASCII folder name checks that names survive the listing and the change of
        // directory.
        QDir(fx.server.home()).mkpath("Clips/Manhã");
        InventoryFixture::writeFile(fx.server.path("Clips/Manhã/a.ts"), "a");
        fx.start();
        fx.connectProfile(0);
        fx.settle();
        fx.doubleClickRow(fx.rowOf("Clips"));
        QTRY_VERIFY(fx.rowOf("Manhã") >= 0);
        // The client's current directory is compared as raw bytes, here the UTF-8 the source
        // literal holds.
        QCOMPARE(fx.page->client().currentDir(), QByteArray("/Clips"));
        fx.doubleClickRow(fx.rowOf("Manhã"));
        QTRY_VERIFY(fx.rowOf("a.ts") >= 0);
        QCOMPARE(fx.listing()->count(), 1);
        QCOMPARE(fx.page->client().currentDir(), QByteArray("/Clips/Manhã"));
        QVERIFY(fx.errors().isEmpty());
    }

    // The button's Yes overwrites and No resumes; the double click's are the other way
    // round; Cancel downloads nothing; a new file needs no question.
    void downloads_data()
    {
        // byButton picks the download button or a double click; existing is what the local target
        // holds beforehand; answer is the reply to the overwrite-or-resume question; result names
        // the expected outcome.
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<QByteArray>("existing"); // empty: no local file yet
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("result"); // new, overwritten, resumed, untouched

        // old is not a prefix of the server file, so it is used only where the result is an
        // overwrite or an untouched file.
        const QByteArray old = "XXXXXXXX";
        // head is the first 100000 bytes of the same pattern as the server file, so appending the
        // rest yields the whole file; that is why every resumed row uses it.
        const QByteArray head = pattern(100000); // what an earlier download left
        // Rows with no local file expect no question, so their Ok answer is never given to the
        // prompts.
        QTest::newRow("button, new") << true << QByteArray() << Answer::Ok << "new";
        QTest::newRow("button, yes") << true << old << Answer::Yes << "overwritten";
        QTest::newRow("button, no") << true << head << Answer::No << "resumed";
        QTest::newRow("button, cancel") << true << old << Answer::Cancel << "untouched";
        QTest::newRow("double click, new") << false << QByteArray() << Answer::Ok << "new";
        QTest::newRow("double click, yes") << false << head << Answer::Yes << "resumed";
        QTest::newRow("double click, no") << false << head << Answer::No << "overwritten";
        QTest::newRow("double click, cancel") << false << old << Answer::Cancel << "untouched";
    }
    void downloads()
    {
        QFETCH(bool, byButton);
        QFETCH(QByteArray, existing);
        QFETCH(Answer, answer);
        QFETCH(QString, result);
        FtpFixture& fx = *fx_;
        // 3145731 bytes: three whole mebibytes and a 3-byte tail.
        const QByteArray data = pattern(3 * 1024 * 1024 + 3);
        InventoryFixture::writeFile(fx.server.path("clip.mxf"), data);
        fx.start();
        fx.connectProfile(0);
        fx.settle();
        // The target is in the ingest folder, and the save dialog is scripted to choose it.
        const QString target = fx.ingest + "/clip.mxf";
        if (!existing.isEmpty())
            InventoryFixture::writeFile(target, existing);
        // A resume appends to the same file; an overwrite replaces it whole.
        struct stat before = {};
        ::stat(QFile::encodeName(target).constData(), &before);
        fx.prompts.choosePath(target);
        // The answer is queued only when a question is expected; otherwise a stray answer would be
        // left over.
        if (!existing.isEmpty())
            fx.prompts.answer(answer);
        fx.clickRow(fx.rowOf("clip.mxf"));
        if (byButton) {
            // Disabled here so the check near the end shows the button path enabling it again.
            fx.conectar()->setEnabled(false); // the button's end enables it again
            QTest::mouseClick(fx.get<QToolButton>("DownloadButton"), Qt::LeftButton);
        } else {
            fx.doubleClickRow(fx.rowOf("clip.mxf"));
        }
        fx.settle();

        const QList<ScriptedPrompts::Asked> saves = fx.prompts.asked(Kind::SaveFile);
        QCOMPARE(saves.size(), 1);
        QCOMPARE(saves[0].startDir, fx.ingest + "/clip.mxf"); // never a relative path
        const QList<ScriptedPrompts::Asked> questions = fx.prompts.asked(Kind::Confirm);
        // The question comes only when the target already exists, and always with Yes, No and
        // Cancel; its wording differs between the button and the double click.
        QCOMPARE(questions.size(), existing.isEmpty() ? 0 : 1);
        if (!existing.isEmpty()) {
            QCOMPARE(questions[0].buttons, Buttons::YesNoCancel);
            QCOMPARE(questions[0].text,
                     byButton
                         ? QStringLiteral("O arquivo já existe. Voce gostaria de sobrescreve-lo?")
                         : QStringLiteral("File aready exists. Do you want to resume the "
                                          "download operation?"));
        }
        // Cancel leaves the old content; every other outcome ends with the server's full bytes, a
        // resume included.
        QCOMPARE(readFile(target), result == "untouched" ? existing : data);
        // The inode tells a resume from an overwrite: a resume appends to the same file, an
        // overwrite leaves a different file under the name, and Cancel leaves the file alone.
        struct stat after = {};
        ::stat(QFile::encodeName(target).constData(), &after);
        if (!existing.isEmpty())
            QCOMPARE(after.st_ino == before.st_ino, result == "resumed" || result == "untouched");
        // Hidden files are listed too, so a leftover partial or temporary file would fail this
        // check.
        QCOMPARE(QDir(fx.ingest).entryList(QDir::Files | QDir::Hidden), QStringList{"clip.mxf"});
        // Only the button path is required to re-enable "Conectar".
        QVERIFY(fx.conectar()->isEnabled() || !byButton);
        QCOMPARE(fx.status(), QStringLiteral("Transferencia completa."));
        QVERIFY(fx.errors().isEmpty());
    }

    // A cancelled save dialog after the button still ends with the button enabled.
    void cancelledSaveDialog()
    {
        FtpFixture& fx = *fx_;
        InventoryFixture::writeFile(fx.server.path("clip.mxf"), "x");
        fx.start();
        fx.connectProfile(0);
        fx.settle();
        fx.clickRow(fx.rowOf("clip.mxf"));
        fx.conectar()->setEnabled(false);
        // nullopt scripts the save dialog as cancelled.
        fx.prompts.choosePath(std::nullopt);
        QTest::mouseClick(fx.get<QToolButton>("DownloadButton"), Qt::LeftButton);
        // The button comes back enabled straight away, with no wait, because nothing was sent to
        // the server.
        QVERIFY(fx.conectar()->isEnabled());
        QVERIFY(QDir(fx.ingest).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QCOMPARE(fx.page->client().pending(), 0); // nothing asked of the server
    }

    void uploadsTheSelectedIngestFile()
    {
        FtpFixture& fx = *fx_;
        // 2 MiB, large enough to move the progress bar during the upload.
        const QByteArray data = pattern(2 * 1024 * 1024);
        InventoryFixture::writeFile(fx.ingest + "/envio.ts", data);
        QDir(fx.server.home()).mkpath("Destino");
        fx.start();
        fx.connectProfile(0);
        fx.settle();
        // The upload goes to the current remote folder, so the test enters Destino first.
        fx.doubleClickRow(fx.rowOf("Destino"));
        fx.settle();
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(*fx.w, "FileListBoxIngest"), "envio.ts");
        QTest::mouseClick(fx.get<QToolButton>("UploadButton"), Qt::LeftButton);
        fx.settle();
        QCOMPARE(readFile(fx.server.path("Destino/envio.ts")), data);
        QVERIFY(fx.rowOf("envio.ts") >= 0); // the folder was listed again
        QCOMPARE(fx.status(), QStringLiteral("processo concluído"));
        QVERIFY(fx.conectar()->isEnabled());
        // The bar is back at 0 when the upload ends.
        QCOMPARE(fx.get<QProgressBar>("ProgressBar1")->value(), 0);
        QVERIFY(fx.errors().isEmpty());
    }

    // A click in the remote listing flags it for "Deletar": a file is deleted, a folder
    // removed, after the question; No deletes nothing.
    void deletesOnTheServer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Answer>("answer");
        // Each row names the entry to delete and the answer to the question; the No row expects
        // nothing deleted.
        QTest::newRow("file, yes") << "velho.ts" << Answer::Yes;
        QTest::newRow("folder, yes") << "Vazia" << Answer::Yes;
        QTest::newRow("file, no") << "velho.ts" << Answer::No;
    }
    void deletesOnTheServer()
    {
        QFETCH(QString, name);
        QFETCH(Answer, answer);
        FtpFixture& fx = *fx_;
        InventoryFixture::writeFile(fx.server.path("velho.ts"), "v");
        QDir(fx.server.home()).mkpath("Vazia");
        // A local file in the ingest list checks that a remote delete never touches it.
        InventoryFixture::writeFile(fx.ingest + "/local.ts", "l");
        fx.start();
        fx.connectProfile(0);
        fx.settle();
        // "Deletar" starts disabled and only a click in the remote listing enables it.
        QVERIFY(!ctl<QPushButton>(*fx.w, "BtDeletar")->isEnabled());
        fx.clickRow(fx.rowOf(name));
        QVERIFY(ctl<QPushButton>(*fx.w, "BtDeletar")->isEnabled());
        fx.prompts.answer(answer);
        QTest::mouseClick(ctl<QPushButton>(*fx.w, "BtDeletar"), Qt::LeftButton);
        fx.settle();
        QCOMPARE(fx.prompts.asked(Kind::Confirm).size(), 1);
        // The remote path is "/" plus the name because the listing is the root; the question keeps
        // its odd spacing exactly.
        QCOMPARE(fx.prompts.asked(Kind::Confirm)[0].text,
                 "Tem certeza que quer deletar o arquivo ? \n/" + name + " no servidor");
        const bool gone = answer == Answer::Yes;
        QCOMPARE(QFileInfo::exists(fx.server.path(name)), !gone);
        QCOMPARE(fx.rowOf(name) < 0, gone);
        QVERIFY(!ctl<QPushButton>(*fx.w, "BtDeletar")->isEnabled());
        QVERIFY(QFile::exists(fx.ingest + "/local.ts")); // the ingest file is not touched
        // A later click on the ingest list takes "Deletar" back to the ingest file.
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(*fx.w, "FileListBoxIngest"), "local.ts");
        fx.prompts.answer(Answer::Yes);
        QTest::mouseClick(ctl<QPushButton>(*fx.w, "BtDeletar"), Qt::LeftButton);
        fx.settle();
        QCOMPARE(fx.prompts.asked(Kind::Confirm).last().text,
                 "Tem certeza que quer deletar o arquivo ? \n" +
                     QDir::toNativeSeparators(fx.ingest + "/local.ts"));
        QVERIFY(!QFile::exists(fx.ingest + "/local.ts"));
        // velho.ts survives unless it was the one deleted with Yes.
        QCOMPARE(QFileInfo::exists(fx.server.path("velho.ts")), name != "velho.ts" || !gone);
    }

    // A remote row chosen after an ingest file, then a new listing: the row is gone, so
    // "Deletar" is off, and never falls back on the ingest file.
    void deleteFollowsTheSelection()
    {
        FtpFixture& fx = *fx_;
        InventoryFixture::writeFile(fx.server.path("remoto.ts"), "r");
        InventoryFixture::writeFile(fx.ingest + "/local.ts", "l");
        fx.start();
        fx.connectProfile(0);
        fx.settle();
        auto* deletar = ctl<QPushButton>(*fx.w, "BtDeletar");
        // The ingest file is chosen first and then the remote row, so the remote row is the latest
        // choice.
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(*fx.w, "FileListBoxIngest"), "local.ts");
        fx.clickRow(fx.rowOf("remoto.ts"));
        QVERIFY(deletar->isEnabled());
        // Listing the folder again replaces the rows, which drops the chosen remote row.
        fx.page->ChageDir("/");
        fx.settle();
        QVERIFY(!deletar->isEnabled());
        fx.prompts.answer(Answer::Yes);
        // A click on a disabled button does nothing, so no question is asked and both files
        // remain.
        QTest::mouseClick(deletar, Qt::LeftButton);
        fx.settle();
        QVERIFY(QFile::exists(fx.ingest + "/local.ts"));
        QVERIFY(QFile::exists(fx.server.path("remoto.ts")));
        QVERIFY(fx.prompts.asked(Kind::Confirm).isEmpty());
    }

    // A server that refuses SIZE and sends half a file with "226": the listing's size shows
    // it short, so it is a failure and nothing takes the local name.
    void shortDownloadIsAFailure()
    {
        FtpFixture& fx = *fx_;
        ScriptedFtpServer scripted;
        // In Short mode the server refuses SIZE and sends half the file before reporting success.
        scripted.start(ScriptedFtpServer::Mode::Short);
        InventoryFixture::writeFile(scripted.home() + "/meio.ts", pattern(4 * 1024 * 1024));
        fx.connectToScripted(scripted.address());
        fx.prompts.choosePath(fx.ingest + "/meio.ts");
        fx.clickRow(fx.rowOf("meio.ts"));
        QTest::mouseClick(fx.get<QToolButton>("DownloadButton"), Qt::LeftButton);
        fx.settle();
        QCOMPARE(fx.errors().size(), 1);
        // 4 * 1024 * 1024 = 4194304 bytes are expected from the listing, and half of that,
        // 2097152, arrives; the message carries both counts.
        QVERIFY2(fx.errors()[0].text.contains("2097152 de 4194304"), qPrintable(fx.errors()[0].text));
        QCOMPARE(fx.status(), QStringLiteral("Transferência interrompida."));
        // No file is left under the chosen name, nor a hidden partial one.
        QVERIFY(QDir(fx.ingest).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // The server dies in the middle of a download, or the operator disconnects: a clear
    // end, no file under the target's name, nothing marked complete.
    void transferEndsEarly_data()
    {
        // true kills the server mid-transfer; false has the operator press "Desconectar".
        QTest::addColumn<bool>("serverKilled");
        QTest::newRow("server killed") << true;
        QTest::newRow("Desconectar") << false;
    }
    void transferEndsEarly()
    {
        QFETCH(bool, serverKilled);
        FtpFixture& fx = *fx_;
        // 16 MiB at 1 MiB per second takes about 16 s, so the transfer is still running when the
        // first Work signal arrives.
        InventoryFixture::writeFile(fx.server.path("big.mxf"), pattern(16 * 1024 * 1024));
        fx.start(1024 * 1024);
        fx.connectProfile(0);
        fx.settle();
        // Exactly one Disconnected is expected, whichever way the transfer ended.
        QSignalSpy disconnected(&fx.page->client(), &FtpClient::Disconnected);
        bool acted = false;
        // The page is the connection's context, so the lambda is dropped with the page; acted
        // makes it act on the first Work signal only.
        QObject::connect(&fx.page->client(), &FtpClient::Work, fx.page, [&] {
            if (acted)
                return;
            acted = true;
            // A failed check here ends only the lambda; acted is checked again after the transfer.
            QVERIFY(fx.page->transferring());
            if (serverKilled)
                fx.server.kill();
            else
                QTest::mouseClick(fx.conectar(), Qt::LeftButton);
        });
        fx.prompts.choosePath(fx.ingest + "/big.mxf");
        fx.clickRow(fx.rowOf("big.mxf"));
        QTest::mouseClick(fx.get<QToolButton>("DownloadButton"), Qt::LeftButton);
        fx.settle();
        QVERIFY(acted);
        QTRY_COMPARE(disconnected.size(), 1);
        QVERIFY(!fx.page->transferring());
        QVERIFY(!fx.page->client().connected());
        // No file remains under the target's name and no hidden partial file either.
        QVERIFY(QDir(fx.ingest).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QCOMPARE(fx.get<QProgressBar>("ProgressBar1")->value(), 0);
        if (serverKilled) {
            QCOMPARE(fx.errors().size(), 1);
            QVERIFY(fx.errors()[0].text.contains("big.mxf"));
            QCOMPARE(fx.status(), QStringLiteral("Desconectado"));
            QCOMPARE(fx.conectar()->text(), QStringLiteral("Conectar")); // the page knows
            QCOMPARE(fx.listing()->count(), 0);
            // The killed server no longer answers, so a new press gets the "no connection" Inform.
            QTest::mouseClick(fx.conectar(), Qt::LeftButton);
            QTRY_COMPARE(fx.prompts.asked(Kind::Inform).size(), 1); // the server is gone
        } else {
            QVERIFY(fx.errors().isEmpty());
            QCOMPARE(fx.conectar()->text(), QStringLiteral("Conectar"));
            QCOMPARE(fx.listing()->count(), 0);
            QCOMPARE(fx.status(), QStringLiteral("Desconectado"));
        }
    }

    // The server ends the session (vsftpd's idle time-out and a scripted one say "421", a
    // killed server resets) while a remote row is chosen for "Deletar". The next command
    // fails with one message and the page is disconnected: "Conectar", no listing, nothing
    // for "Deletar"; a command after that says so, and "Conectar" logs in again.
    void lostConnection_data() {
        // server picks vsftpd with an idle time-out, a scripted server that ends idle sessions
        // with 421, or a scripted server that is killed; action is the command that meets the
        // closed session.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("action");
        QTest::newRow("vsftpd idle time-out, upload") << "vsftpd"
                                                      << "upload";
        QTest::newRow("vsftpd idle time-out, refresh") << "vsftpd"
                                                       << "refresh";
        QTest::newRow("scripted 421, upload") << "idle"
                                              << "upload";
        QTest::newRow("scripted 421, refresh") << "idle"
                                               << "refresh";
        QTest::newRow("server killed, refresh") << "killed"
                                                << "refresh";
    }
    void lostConnection() {
        QFETCH(QString, server);
        QFETCH(QString, action);
        FtpFixture& fx = *fx_;
        // Both servers are declared, but only the one the row picks is started.
        VsftpdServer vsftpd;
        ScriptedFtpServer scripted;
        // Long enough that a busy machine's pauses between commands end no session early.
        constexpr int kIdle_s = 3;
        if (server == "vsftpd") {
            // vsftpd's own idle time-out, set to kIdle_s seconds, closes the session.
            vsftpd.start({QStringLiteral("idle_session_timeout=%1").arg(kIdle_s)});
            InventoryFixture::writeFile(vsftpd.path("velho.ts"), "v");
            fx.store("server1", vsftpd.address());
            fx.store("login1", QString::fromLatin1(VsftpdServer::kUser));
        } else {
            scripted.start(server == "idle" ? ScriptedFtpServer::Mode::Idle
                                            : ScriptedFtpServer::Mode::Honest);
            InventoryFixture::writeFile(scripted.home() + "/velho.ts", "v");
            fx.store("server1", scripted.address());
            fx.store("login1", "x");
        }
        fx.store("pass1", "y");
        InventoryFixture::writeFile(fx.ingest + "/envio.ts", "local");
        fx.showPage();
        fx.connectProfile(0);
        fx.settle();
        // vsftpd starts a login in a folder of its own, so the page moves to the folder that holds
        // velho.ts before the row can be chosen.
        if (server == "vsftpd") {
            fx.page->ChageDir(vsftpd.folder());
            fx.settle();
        }
        auto* deletar = ctl<QPushButton>(*fx.w, "BtDeletar");
        // The ingest file first, then the remote row, so "Deletar" targets the remote file when
        // the session ends.
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(*fx.w, "FileListBoxIngest"), "envio.ts");
        fx.clickRow(fx.rowOf("velho.ts"));
        QVERIFY(deletar->isEnabled());

        // The wait is the idle time plus 1.5 s, so the server has already ended the session before
        // the next command is given.
        if (server == "vsftpd")
            QTest::qWait(kIdle_s * 1000 + 1500);
        else if (server == "idle")
            QTest::qWait(ScriptedFtpServer::kIdle_s * 1000 + 1500);
        else
            scripted.kill();
        if (action == "upload")
            QTest::mouseClick(fx.get<QToolButton>("UploadButton"), Qt::LeftButton);
        else
            fx.page->ChageDir("/");
        fx.settle();

        // The closed session gives exactly one error and no "no connection" Inform.
        QCOMPARE(fx.errors().size(), 1);
        QVERIFY2(fx.errors()[0].text.contains("A conexão com o servidor FTP foi encerrada."),
                 qPrintable(fx.errors()[0].text));
        QVERIFY(fx.prompts.asked(Kind::Inform).isEmpty());
        QVERIFY(!fx.page->client().connected());
        QCOMPARE(fx.conectar()->text(), QStringLiteral("Conectar"));
        QVERIFY(fx.conectar()->isEnabled());
        QCOMPARE(fx.listing()->count(), 0);
        QCOMPARE(fx.status(), QStringLiteral("Desconectado"));
        QVERIFY(!deletar->isEnabled());
        // A direct call, since the disabled button would ignore a click; the Confirm count stays
        // at the one error, so no delete question was asked.
        fx.page->BtDeletarClick(); // as a press would, were it on: nothing to delete
        QCOMPARE(fx.prompts.asked(Kind::Confirm).size(), 1);
        QVERIFY(QFile::exists(fx.ingest + "/envio.ts"));
        // The killed server's files are not checked; otherwise velho.ts must still exist.
        if (server != "killed")
            QVERIFY(QFile::exists(server == "vsftpd" ? vsftpd.path("velho.ts")
                                                     : scripted.home() + "/velho.ts"));

        // A download while disconnected must report that, not do nothing.
        QTest::mouseClick(fx.get<QToolButton>("DownloadButton"), Qt::LeftButton); // not silent
        QCOMPARE(fx.errors().size(), 2);
        QCOMPARE(fx.errors()[1].text, QStringLiteral("Não conectado ao servidor FTP."));
        if (server == "killed")
            return;
        QTest::mouseClick(fx.conectar(), Qt::LeftButton); // the same account again
        QTRY_COMPARE_WITH_TIMEOUT(fx.conectar()->text(), QStringLiteral("Desconectar"), 20000);
        fx.settle();
        QVERIFY(fx.page->client().connected());
        // After a reconnect vsftpd lands in its login folder again, where velho.ts is absent, so
        // only the scripted server's listing is checked.
        QVERIFY(server == "vsftpd" || fx.rowOf("velho.ts") >= 0); // vsftpd: its login folder
        QCOMPARE(fx.errors().size(), 2);
    }

    // Progress: 64-bit counts on an int bar, a busy bar when no size is known, and no
    // position before any time has passed.
    void progress()
    {
        // No server is involved; the test drives the page's progress handlers directly.
        FtpFixture& fx = *fx_;
        fx.showPage();
        FtpPage& page = *fx.page;
        auto* bar = fx.get<QProgressBar>("ProgressBar1");
        // 5 << 30 = 5368709120 bytes, more than an int can hold, so the bar must take scaled
        // values.
        const qint64 fiveGiB = qint64(5) << 30;
        page.IdFTP1WorkBegin(fiveGiB);
        QVERIFY(page.transferring());
        page.IdFTP1Work(1000);
        // The first report comes with no time elapsed since WorkBegin, so the bar stays at 0.
        QCOMPARE(bar->value(), 0); // no time has passed yet in this run
        QTest::qWait(20);
        // After 20 ms a half-way count gives a positive rate and exactly half the bar's maximum.
        page.IdFTP1Work(fiveGiB / 2);
        QVERIFY(page.transferRate() > 0);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum() / 2);
        page.IdFTP1Work(fiveGiB);
        QCOMPARE(bar->value(), bar->maximum());
        page.IdFTP1WorkEnd(true);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(fx.status(), QStringLiteral("Transferencia completa."));

        // A begin with no size sets the maximum to 0, which with a minimum of 0 is QProgressBar's
        // busy bar.
        page.IdFTP1WorkBegin(0); // no size announced, none known
        QCOMPARE(bar->maximum(), 0);
        page.IdFTP1Work(12345);
        // WorkEnd(false) stops the transfer and reports it as interrupted.
        page.IdFTP1WorkEnd(false);
        QVERIFY(!page.transferring());
        QCOMPARE(fx.status(), QStringLiteral("Transferência interrompida."));
    }

    // On a server without SIZE a link's row gives the link's own length: its target's
    // download is whole all the same, and kept.
    void linkRowDownloadsItsTarget()
    {
        FtpFixture& fx = *fx_;
        ScriptedFtpServer scripted;
        // In NoSize mode the server refuses SIZE, so the page has only the listing's size to go
        // on.
        scripted.start(ScriptedFtpServer::Mode::NoSize);
        const QByteArray data = pattern(200000);
        InventoryFixture::writeFile(scripted.home() + "/alvo.ts", data);
        // A relative link; the listing shows its own length, the 7 characters of "alvo.ts".
        QVERIFY(QFile::link("alvo.ts", scripted.home() + "/atalho.ts"));
        fx.connectToScripted(scripted.address());
        const int row = fx.rowOf("atalho.ts");
        QVERIFY(row >= 0);
        QCOMPARE(fx.page->directoryListing()[row].kind, FtpEntry::Kind::Link);
        QCOMPARE(fx.page->directoryListing()[row].size, qint64(7));
        fx.prompts.choosePath(fx.ingest + "/atalho.ts");
        fx.clickRow(row);
        QTest::mouseClick(fx.get<QToolButton>("DownloadButton"), Qt::LeftButton);
        fx.settle();
        // The 200000 bytes of the target arrive although the listing said 7, and nothing is
        // reported as short.
        QVERIFY2(fx.errors().isEmpty(), qPrintable(fx.errors().value(0).text));
        QCOMPARE(readFile(fx.ingest + "/atalho.ts"), data);
    }

    // A server that makes no rename: the old file stays, the sent one beside it, the
    // message names both, and the listing shows what the folder holds now.
    void refusedRenameKeepsBothFiles()
    {
        FtpFixture& fx = *fx_;
        ScriptedFtpServer scripted;
        // NoRename mode refuses the rename, so the upload stays under the temporary name.
        scripted.start(ScriptedFtpServer::Mode::NoRename);
        InventoryFixture::writeFile(scripted.home() + "/envio.ts", "old");
        InventoryFixture::writeFile(fx.ingest + "/envio.ts", "new");
        fx.connectToScripted(scripted.address());
        // The temporary name is absent before the upload.
        QVERIFY(fx.rowOf(".envio.ts.part") < 0);
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(*fx.w, "FileListBoxIngest"), "envio.ts");
        QTest::mouseClick(fx.get<QToolButton>("UploadButton"), Qt::LeftButton);
        fx.settle();
        QCOMPARE(fx.errors().size(), 1);
        const QString text = fx.errors()[0].text;
        // The message names both files: the old one kept as it was and the new one under the
        // temporary name.
        QVERIFY2(text.contains("\"/envio.ts\" ficou como estava") &&
                     text.contains("\"/.envio.ts.part\""),
                 qPrintable(text));
        QCOMPARE(readFile(scripted.home() + "/envio.ts"), QByteArray("old"));
        QCOMPARE(readFile(scripted.home() + "/.envio.ts.part"), QByteArray("new"));
        QVERIFY(fx.rowOf(".envio.ts.part") >= 0); // listed again
        QVERIFY(fx.conectar()->isEnabled());
    }

    // A hostile server: names that climb out, very long names, a "total" line in the
    // middle, garbage. Nothing crashes, and the download stays in the chosen folder.
    void hostileListing()
    {
        FtpFixture& fx = *fx_;
        // 5000 bytes of one character as a single file name.
        const QByteArray longName(5000, 'n');
        FakeListingServer fake;
        // Five lines: a name with "../../", a "total" line that is not first, the long name,
        // control and high bytes, and a ".." folder.
        fake.start("-rw-r--r-- 1 o g 5 Mar  5  2016 ../../escape.ts\r\n"
                   "total 3\r\n"
                   "-rw-r--r-- 1 o g 5 Mar  5  2016 " +
                   longName +
                   "\r\n"
                   "\x01\x02 garbage \xff\xfe\r\n"
                   "drwxr-xr-x 1 o g 0 Mar  5  2016 ..\r\n");
        fx.connectToScripted(fake.address());
        // Every line gets a row, but only the three permission-style lines become entries.
        QCOMPARE(fx.listing()->count(), 5); // "total" does not sort first: it stays
        QCOMPARE(fx.page->directoryListing().size(), 3);
        // grab() paints the whole widget, so every row's drawing runs.
        fx.listing()->grab(); // every row drawn

        QTemporaryDir outside;
        const QString chosen = outside.filePath("chosen");
        QDir().mkpath(chosen);
        fx.prompts.choosePath(chosen + "/escape.ts");
        // Row 4 lies past the three entries; a double click on it has to give one error.
        fx.listing()->setCurrentRow(4); // a row without an entry: a clear error, no crash
        fx.page->DirectoryListBoxDblClick();
        fx.settle();
        QCOMPARE(fx.errors().size(), 1);
        fx.doubleClickRow(fx.rowOf("../../escape.ts"));
        fx.settle();
        const QList<ScriptedPrompts::Asked> saves = fx.prompts.asked(Kind::SaveFile);
        QCOMPARE(saves.size(), 1);
        // The save dialog offers only the last part of the name, escape.ts, inside the chosen
        // folder.
        QCOMPARE(QFileInfo(saves[0].startDir).fileName(), QStringLiteral("escape.ts"));
        QCOMPARE(readFile(chosen + "/escape.ts"), QByteArray(FakeListingServer::kFileBytes));
        // The temporary folder above the chosen one stays empty, so the download did not climb out
        // of it.
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(chosen).entryList(QDir::Files | QDir::Hidden), QStringList{"escape.ts"});
        QCOMPARE(fx.errors().size(), 1);
    }

    // The longest listing allowed is read and parsed off the GUI thread and shown without
    // a stall.
    void longestListing()
    {
        // The largest listing the connection accepts; each line is below 48 bytes, so the reserve
        // avoids reallocation.
        const int entries = int(FtpConnection::kMaxListingEntries);
        FtpFixture& fx = *fx_;
        QByteArray listing;
        listing.reserve(entries * 48);
        for (int i = 0; i < entries; ++i)
            listing += "-rw-r--r-- 1 o g 5 Mar  5  2016 clip-" + QByteArray::number(i) + ".ts\r\n";
        FakeListingServer fake;
        fake.start(listing);
        // Only the server and password are stored here; the login comes from whatever the fixture
        // already holds.
        fx.store("server1", fake.address());
        fx.store("pass1", "y");
        fx.showPage();
        StallProbe probe;
        fx.connectProfile(0);
        fx.settle();
        QCOMPARE(fx.listing()->count(), entries);
        QCOMPARE(fx.page->directoryListing().size(), entries);
        // A second listing of the same size replaces the first rather than adding to it.
        fx.page->ChageDir("/"); // a new listing replaces the old
        fx.settle();
        QCOMPARE(fx.listing()->count(), entries);
        // The longest stall the probe saw, 100 ms or more, fails the test and is printed.
        QVERIFY2(probe.longestMs() < 100, qPrintable(QString::number(probe.longestMs())));
    }

    // The "total" line goes only when it sorts first; rows are drawn from the parsed
    // entries in the server's order, columns at the header's sections, as text.
    void drawnRows()
    {
        FtpFixture& fx = *fx_;
        FakeListingServer fake;
        // Three formats: a DOS-style folder, a Unix link and a DOS-style file.
        fake.start("03-05-16  02:07PM       <DIR>          Pasta\r\n"
                   "lrwxrwxrwx 1 o g 7 Mar  5  2016 atalho -> Pasta\r\n"
                   "03-05-16  11:30AM             12345 clip.mxf\r\n");
        fx.store("server1", fake.address());
        fx.store("pass1", "y");
        fx.showPage();
        fx.connectProfile(0);
        fx.settle();
        QCOMPARE(fx.listing()->count(), 3);
        auto* header = fx.get<QHeaderView>("HeaderControl1");
        QCOMPARE(header->count(), 4);
        // Four header sections, the first 250 pixels wide.
        QCOMPARE(header->sectionSize(0), 250);

        // Draws one row onto a recording device and returns the texts in drawing order.
        auto drawn = [&](int row) {
            TextRecorder device;
            QPainter painter(&device);
            // The last argument is false for each row drawn here.
            fx.page->DirectoryListBoxDrawItem(painter, row, QRect(0, 0, 600, 20), false);
            painter.end();
            return device.texts;
        };
        const QList<TextRecorder::Text> pasta = drawn(0);
        QCOMPARE(pasta.size(), 4);
        QCOMPARE(pasta[0].text, QStringLiteral("Pasta"));
        QCOMPARE(pasta[1].text, QStringLiteral("0"));
        QCOMPARE(pasta[2].text, QStringLiteral("Directory"));
        // 02:07PM becomes 14:07 and the two-digit year 16 becomes 2016, in the English locale set
        // at start-up.
        QCOMPARE(pasta[3].text, QStringLiteral("03/05/2016 14:07"));
        QCOMPARE(qRound(pasta[1].at.x()), 250);
        // The size column starts at 250 and the type column at 330, so the second section is 80
        // pixels; the date starts at 420, 90 past the type.
        QCOMPARE(qRound(pasta[2].at.x()), 330);
        QCOMPARE(qRound(pasta[3].at.x()), 420);
        // A link row shows its type as "File".
        QCOMPARE(drawn(1)[2].text, QStringLiteral("File")); // a link
        const QList<TextRecorder::Text> clip = drawn(2);
        QCOMPARE(clip[1].text, QStringLiteral("12345"));
        QCOMPARE(clip[3].text, QStringLiteral("03/05/2016 11:30"));

        header->resizeSection(0, 100); // columns follow the header
        // Shrinking the first section to 100 moves the size column to 100, so positions come from
        // the header at drawing time.
        QCOMPARE(qRound(drawn(0)[1].at.x()), 100);
        // Row 3 is past the three entries, so nothing is drawn for it.
        QVERIFY(drawn(3).isEmpty()); // no entry: nothing drawn
    }

    void totalLineRule_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<int>("rows");
        // A leading "total" line is dropped, so only the garbage line's row stays; a later one is
        // kept, and so is "Total" with a capital letter.
        QTest::newRow("total sorts first") << QByteArray("total 1\r\nzz garbage\r\n") << 1;
        QTest::newRow("total sorts later")
            << QByteArray("total 1\r\n-rw-r--r-- 1 o g 5 Mar  5  2016 a.ts\r\n") << 2;
        QTest::newRow("Total is not total") << QByteArray("Total 1\r\nzz garbage\r\n") << 2;
    }
    void totalLineRule()
    {
        QFETCH(QByteArray, listing);
        FtpFixture& fx = *fx_;
        FakeListingServer fake;
        fake.start(listing);
        fx.store("server1", fake.address());
        fx.store("pass1", "y");
        fx.showPage();
        fx.connectProfile(0);
        fx.settle();
        // QTEST compares against the row's "rows" column.
        QTEST(fx.listing()->count(), "rows");
    }

    void dateTextFollowsTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << "03/05/2016 14:07";
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "03.05.2016 14:07";
        QTest::newRow("pt_BR") << QLocale(QLocale::Portuguese, QLocale::Brazil)
                               << "03/05/2016 14:07";
    }
    void dateTextFollowsTheLocale()
    {
        QFETCH(QLocale, locale);
        // The same moment, 5 March 2016 at 14:07, rendered under each row's locale and compared
        // with that row's expected text.
        QTEST(ftpDateText(QDateTime(QDate(2016, 3, 5), QTime(14, 7)), locale), "text");
    }

private:
    // Created in init and destroyed in cleanup, so each test function has a fixture of its own.
    std::unique_ptr<FtpFixture> fx_;
};

// Builds the application object the widgets need and runs each private slot as a test, with init
// and cleanup around it.
QTEST_MAIN(TestFtpPage)
#include "tst_ftppage.moc"
