/*
 * Drives the setup dialog over a real engine as an operator would: showing a tab, pressing keys
 * and clicking buttons, then checking the combo boxes, the stored settings, the writer's parameter
 * line, the catalogue and the prompts that were recorded. init builds a new SetupFixture for every
 * test function and data row, so each case gets its own temporary program and data folders and its
 * own live, player and writer objects. To change what the dialog sees, a case first replaces an
 * interface pointer in the fixture's StationState with a wrapper (ListedDevice, ListedFormat or
 * UnreadableNetworkConfig) that forwards to the real object, and only then calls dialog().
 * ModalCloser polls for modal editors and closes them, so a click that opens one returns to the
 * test.
 */
#include "setup/frmsetup.h"

#include "catalogue/funcoes.h"
#include "catalogue/secretstore.h"
#include "catalogue/tst_frmfixture.h"
#include "engine/engine.h"
#include "setup/frmattributes.h"
#include "slowkeyring.h"
#include "ui/datagrid.h"
#include "ui/spinedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <map>
#include <optional>

#include <unistd.h>

using namespace zj8;
using Kind = ScriptedPrompts::Kind;

namespace {

// Converts engine strings so a QCOMPARE can put them beside widget text; every comparison against
// an engine name goes through here.
QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// The real live source's devices with some categories listed otherwise: shows what the
// lists do with names the machine never offers (duplicates, none, a current name that is
// gone). Setting a name the real source lacks fails as the real source fails.
class ListedDevice final : public IMDevice {
  public:
    // Keeps a shared reference to the real device; every call not answered from lists or current
    // is forwarded to it.
    explicit ListedDevice(std::shared_ptr<IMDevice> real) : real_(std::move(real)) {}

    // A category with a key here answers count and names from this vector alone, even when the
    // vector is empty; any other category falls through to the real device.
    std::map<std::string, std::vector<std::string>> lists; // by category
    // A category with a key here reports this name as current, whether or not the name is in
    // lists. DeviceSet never updates this map, so the reported name stays fixed for the whole
    // case.
    std::map<std::string, std::string> current;            // by category

    int DeviceGetCount(int flags, const std::string& category) const override {
        const auto it = lists.find(category);
        return it != lists.end() ? int(it->second.size()) : real_->DeviceGetCount(flags, category);
    }
    std::string DeviceGetByIndex(int flags, const std::string& category, int index,
                                 std::string* description) const override {
        const auto it = lists.find(category);
        if (it == lists.end())
            return real_->DeviceGetByIndex(flags, category, index, description);
        // An index outside a listed category gives an empty name and leaves description untouched,
        // instead of asking the real device.
        return index >= 0 && index < int(it->second.size()) ? it->second[index] : std::string();
    }
    void DeviceSet(const std::string& category, const std::string& name,
                   const std::string& param) override {
        // Always forwarded, so picking a name that only exists in lists (such as "Not on this
        // machine") fails with the real source's own error, which the dialog turns into its
        // warning.
        real_->DeviceSet(category, name, param);
    }
    std::string DeviceGet(const std::string& category, std::string* param,
                          int* index) const override {
        const auto it = current.find(category);
        return it != current.end() ? it->second : real_->DeviceGet(category, param, index);
    }
    bool DeviceShowProps(const std::string& category, const std::string& pageType,
                         std::uintptr_t parent) override {
        return real_->DeviceShowProps(category, pageType, parent);
    }
    std::shared_ptr<IMAttributes> DevicePropsGet(const std::string& category,
                                                 const std::string& pageType) override {
        return real_->DevicePropsGet(category, pageType);
    }

  private:
    std::shared_ptr<IMDevice> real_;
};

// The real player's formats with extra conversion video entries appended; records the
// conversion video formats handed to the player, by entry name.
class ListedFormat final : public IMFormat {
  public:
    explicit ListedFormat(std::shared_ptr<IMFormat> real) : real_(std::move(real)) {}

    // Entries appended after the real convert list, in order. Their props must differ byte for
    // byte from each other and from the real entries, or FormatVideoSet cannot tell them apart.
    std::vector<std::pair<std::string, M_VID_PROPS>> extra;
    bool dropHouseFormat = false; // leave the real 1080i59.94 entry out
    // Name of each convert entry whose props matched a FormatVideoSet call, in call order. If two
    // entries held identical props, one call would add both names.
    QStringList applied;

    // Rebuilt from the real player on every call, so count, index and set all see one order: the
    // real entries first (without the 1080i59.94 one when dropHouseFormat is set), then extra.
    std::vector<std::pair<std::string, M_VID_PROPS>> convertList() const {
        std::vector<std::pair<std::string, M_VID_PROPS>> list;
        for (int i = 0; i < real_->FormatVideoGetCount(eMFT_Convert); ++i) {
            M_VID_PROPS props{};
            const std::string name = real_->FormatVideoGetByIndex(eMFT_Convert, i, props);
            if (!(dropHouseFormat && props.eVideoFormat == eMVF_HD1080_5994i))
                list.emplace_back(name, props);
        }
        list.insert(list.end(), extra.begin(), extra.end());
        return list;
    }

    int FormatVideoGetCount(eMFormatType type) const override {
        // Only the eMFT_Convert list is changed; input formats and other types come unchanged from
        // the real player.
        return type == eMFT_Convert ? int(convertList().size()) : real_->FormatVideoGetCount(type);
    }
    std::string FormatVideoGetByIndex(eMFormatType type, int index,
                                      M_VID_PROPS& props) const override {
        if (type != eMFT_Convert)
            return real_->FormatVideoGetByIndex(type, index, props);
        const auto list = convertList();
        // An index outside the list gives an empty name and leaves props as the caller passed
        // them.
        if (index < 0 || index >= int(list.size()))
            return {};
        props = list[index].second;
        return list[index].first;
    }
    bool FormatVideoSet(eMFormatType type, const M_VID_PROPS& props) override {
        if (type == eMFT_Convert) {
            // Matches on the raw bytes of the whole struct, which is why the extra entries in the
            // tests change nAspectY to stay distinct.
            for (const auto& [name, p] : convertList())
                if (std::memcmp(&p, &props, sizeof props) == 0)
                    applied << fromStd(name);
        }
        // The real player receives every set as well, so reading the format back afterwards shows
        // what the dialog chose.
        return real_->FormatVideoSet(type, props);
    }
    std::string FormatVideoGet(eMFormatType type, M_VID_PROPS& props, int* index) const override {
        // Not filtered: the current format comes from the real player, even when it is one that
        // dropHouseFormat hides from the list.
        return real_->FormatVideoGet(type, props, index);
    }
    int FormatAudioGetCount(eMFormatType type) const override {
        return real_->FormatAudioGetCount(type);
    }
    std::string FormatAudioGetByIndex(eMFormatType type, int index,
                                      M_AUD_PROPS& props) const override {
        return real_->FormatAudioGetByIndex(type, index, props);
    }
    bool FormatAudioSet(eMFormatType type, const M_AUD_PROPS& props) override {
        return real_->FormatAudioSet(type, props);
    }
    std::string FormatAudioGet(eMFormatType type, M_AUD_PROPS& props, int* index) const override {
        return real_->FormatAudioGet(type, props, index);
    }

  private:
    std::shared_ptr<IMFormat> real_;
};

// The real writer's configuration, except that one format's attribute set cannot answer
// whether it streams.
class UnreadableNetworkConfig final : public IMConfig {
  public:
    UnreadableNetworkConfig(std::shared_ptr<IMConfig> real, std::string format)
        : real_(std::move(real)), format_(std::move(format)) {}
    int ConfigGetCount(const std::string& type) const override {
        return real_->ConfigGetCount(type);
    }
    std::string ConfigGetByIndex(const std::string& type, int index) const override {
        return real_->ConfigGetByIndex(type, index);
    }
    std::shared_ptr<IMAttributes> ConfigSet(const std::string& type,
                                            const std::string& name) override {
        // The real ConfigSet runs first, so the writer has already switched to the format when the
        // throw stops the caller from reading its attributes.
        auto set = real_->ConfigSet(type, name);
        if (type == "format" && name == format_)
            throw EngineError("cannot read this format's attributes");
        return set;
    }
    MConfigEntry ConfigGet(const std::string& type) const override {
        return real_->ConfigGet(type);
    }
    std::string ConfigGetAll() const override { return real_->ConfigGetAll(); }
    bool AttributesStringSet(const std::string& n, const std::string& v) override {
        return real_->AttributesStringSet(n, v);
    }
    MAttributeValue AttributesHave(const std::string& n) const override {
        return real_->AttributesHave(n);
    }
    bool AttributesBoolGet(const std::string& n) const override {
        return real_->AttributesBoolGet(n);
    }
    int AttributesInfoGetCount() const override { return real_->AttributesInfoGetCount(); }
    std::string AttributesInfoGetByIndex(int i) const override {
        return real_->AttributesInfoGetByIndex(i);
    }
    std::string AttributesInfoGet(const std::string& n, eMInfoType t) const override {
        return real_->AttributesInfoGet(n, t);
    }

  private:
    std::shared_ptr<IMConfig> real_;
    std::string format_;
};

// The main window's engine objects and shared values over a real engine, with a program
// folder and a data folder of the test's own.
struct SetupFixture : DialogFixture {
    // Parent of prog/ and data/. It is removed together with the fixture, so each case starts with
    // no configuration file saved by an earlier case and none of the station's own folders
    // created.
    QTemporaryDir root;
    // Read while the members are initialised, before the constructor body replaces XDG_DATA_HOME,
    // so the destructor can put back the value the test run started with.
    QByteArray previousData = qgetenv("XDG_DATA_HOME");
    // One engine per case, and one live source, one playlist player and one writer made from it;
    // nothing is shared between cases.
    std::shared_ptr<Engine> engine = Engine::create();
    std::shared_ptr<IMObject> live = engine->create("MLive");
    std::shared_ptr<IMObject> player = engine->create("MPlaylist");
    std::shared_ptr<IMObject> writer = engine->create("MWriter");
    // The shared values the dialog reads and writes. A case may replace its interface pointers
    // with wrappers, but only before calling dialog().
    StationState state;

    SetupFixture() {
        QDir(root.path()).mkpath(QStringLiteral("prog"));
        QDir(root.path()).mkpath(QStringLiteral("data"));
        // Points XDG_DATA_HOME at the case's own data folder, so the station's own Storage and
        // Ingest folders, which the dialog creates when a saved folder is missing, end up inside
        // the temporary root.
        qputenv("XDG_DATA_HOME", dataDir().toLocal8Bit());
        // Ends with a slash because the tests append file names such as "capture_card.xml" and
        // "orvane.mdb" to it directly.
        state.g_ExeDir = root.path() + QStringLiteral("/prog/");
        // Every live interface is queried from the same object, so a format or device changed
        // through one interface is seen through the others.
        state.g_LiveDevice = query<IMDevice>(live);
        state.g_LiveFormat = query<IMFormat>(live);
        state.g_LiveObject = live;
        state.g_LivePreview = query<IMPreview>(live);
        state.g_PlayFormat = query<IMFormat>(player);
        state.g_WriterConfig = query<IMConfig>(writer);
    }
    ~SetupFixture() {
        // The destructor body runs before any member is destroyed, so the live source, which
        // buttonInit may have left running, is closed while its engine still exists.
        live->ObjectClose();
        qputenv("XDG_DATA_HOME", previousData);
    }

    QString dataDir() const { return root.path() + QStringLiteral("/data"); }

    std::unique_ptr<TFrmSetup> dialog() {
        // Each call builds a new dialog over whatever state, prompts and data module the fixture
        // holds at that moment. WA_DontShowOnScreen lets show() and the show handlers run without
        // a window appearing.
        auto d = std::make_unique<TFrmSetup>(state, prompts, &dm);
        d->setAttribute(Qt::WA_DontShowOnScreen);
        return d;
    }
};

// Finds a child of the dialog by object name. The names the tests pass ("TbDevices", "EdPass1",
// "Edlogin2" and so on) are the dialog's widget names, spelled exactly as the dialog spells them.
template <typename T> T* part(const std::unique_ptr<TFrmSetup>& dialog, const char* name) {
    return component<T>(dialog.get(), name);
}

// Shows the dialog on one of its tabs, as the operator sees it.
void showOn(const std::unique_ptr<TFrmSetup>& dialog, const char* tab) {
    dialog->show();
    // The dialog is shown before the tab changes, so the change happens on a visible dialog, as it
    // does when the operator clicks a tab.
    part<QTabWidget>(dialog, "TsDevice")->setCurrentWidget(part<QWidget>(dialog, tab));
}

// The operator moves a list one entry down with the keyboard.
void pickNext(QComboBox* list) {
    // A key press, unlike setCurrentIndex, moves the list as operator input does, so the dialog's
    // handlers for a user choice run. From index -1 it moves to entry 0.
    QTest::keyClick(list, Qt::Key_Down);
}

// Closes every modal window as soon as it shows, noting its caption, rows and the names
// in its first column.
struct ModalCloser {
    // Caption of each modal that was closed, in the order they appeared.
    QStringList captions;
    // Row count of the modal's "propsEditorList" grid, or -1 when the modal has no such grid.
    QList<int> rows;
    QList<QStringList> names;
    QTimer timer;
    ModalCloser() {
        // Polls every 10 ms. The timer keeps running inside the modal's own event loop, so the
        // modal is closed and the click that opened it returns.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Between modals there is no active modal widget, so nothing is recorded on those
            // ticks.
            if (QWidget* modal = QApplication::activeModalWidget()) {
                captions << modal->windowTitle();
                auto* grid = modal->findChild<QTableWidget*>(QStringLiteral("propsEditorList"));
                rows << (grid ? grid->rowCount() : -1);
                QStringList shown;
                for (int r = 0; grid && r < grid->rowCount(); ++r)
                    shown << (grid->item(r, 0) ? grid->item(r, 0)->text() : QString());
                names << shown;
                modal->close();
            }
        });
        timer.start();
    }
};

std::string paramLine(const SetupFixture& fx) {
    // The writer's whole configuration as one string; the tests search it for options such as
    // "video::b='3000K'" and compare EdParCodec against it.
    return fx.state.g_WriterConfig->ConfigGetAll();
}

} // namespace

class TestFrmSetup : public QObject {
    Q_OBJECT

  private slots:
    // Runs before every test function and every data row, so no engine object, folder or setting
    // carries over from one case to the next.
    void init() { fx_ = std::make_unique<SetupFixture>(); }
    // Destroys the fixture, which closes the live source, restores XDG_DATA_HOME and removes the
    // temporary folders.
    void cleanup() { fx_.reset(); }

    // ---- creation and tabs ----

    void creationShowsTheEngineChoices() {
        auto d = fx_->dialog();
        QCOMPARE(d->size(), QSize(668, 467));
        QCOMPARE(d->windowTitle(), QStringLiteral("Setup do sistema Zoravel-J8"));
        auto* tabs = part<QTabWidget>(d, "TsDevice");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE((QStringList{tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)}),
                 (QStringList{"Dados", "Devices", "Codecs"}));
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("TsDados"));

        // The video device list is filled at construction, before any tab is shown.
        QCOMPARE(part<QComboBox>(d, "comboBoxVideo")->currentText(), QStringLiteral("Test Signal"));
        QVERIFY(part<QComboBox>(d, "comboBoxAudio")->findText("Test Tone") >= 0);
        QVERIFY(part<QComboBox>(d, "comboBoxVL")->count() > 0);
        // The video format list shows whatever input format the live source currently reports.
        QCOMPARE(part<QComboBox>(d, "comboBoxVF")->currentText(), fromStd([&] {
                     M_VID_PROPS p{};
                     return fx_->state.g_LiveFormat->FormatVideoGet(eMFT_Input, p);
                 }()));
        // The player converts to 1080i59.94 from the creation on.
        QCOMPARE(part<QComboBox>(d, "comboBoxVFOUT")->currentText(), QStringLiteral("1080i59.94"));
        // Reads the format back from the player itself, to show the conversion was applied at
        // construction and not only displayed.
        M_VID_PROPS converted{};
        fx_->state.g_PlayFormat->FormatVideoGet(eMFT_Convert, converted);
        QCOMPARE(converted.eVideoFormat, eMVF_HD1080_5994i);
        QVERIFY(part<QCheckBox>(d, "checkBoxVideo")->isChecked());
        QVERIFY(!part<QCheckBox>(d, "checkBoxAudio")->isChecked());

        // Only formats that record to a file are offered.
        auto* formats = part<QComboBox>(d, "formats");
        QVERIFY(formats->count() > 0);
        // Network outputs must be absent even though the writer offers them.
        for (const char* network : {"mpegts", "flv", "rtsp", "hls"})
            QCOMPARE(formats->findText(network), -1);
        // avi is expected first, at index 0, which is the entry the Codecs tab selects on its
        // first showing.
        QCOMPARE(formats->findText("avi"), 0);
    }

    void theLastTabIsReopened() {
        auto d = fx_->dialog();
        showOn(d, "TsCodecs");
        auto* codecs = part<QWidget>(d, "TsCodecs");
        auto* devices = part<QWidget>(d, "TbDevices");
        // "Tag" 1 marks the tab that is showing. Hiding the dialog clears it to 0, showing it
        // again reopens the last tab and sets 1, and switching tabs moves the 1 to the new tab.
        QCOMPARE(codecs->property("Tag").toInt(), 1);
        d->hide();
        QCOMPARE(codecs->property("Tag").toInt(), 0);
        d->show();
        QCOMPARE(part<QTabWidget>(d, "TsDevice")->currentWidget(), codecs);
        QCOMPARE(codecs->property("Tag").toInt(), 1);
        part<QTabWidget>(d, "TsDevice")->setCurrentWidget(devices);
        QCOMPARE(codecs->property("Tag").toInt(), 0);
        QCOMPARE(devices->property("Tag").toInt(), 1);
    }

    // ---- "Devices" ----

    void withoutDeviceInterfaceNothingIsListed() {
        // With no device interface, none of the six live lists can be filled.
        fx_->state.g_LiveDevice.reset();
        auto d = fx_->dialog();
        for (const char* name : {"comboBoxVideo", "comboBoxVL", "comboBoxVF", "comboBoxAudio",
                                 "comboBoxAL", "comboBoxAF"})
            QCOMPARE(part<QComboBox>(d, name)->count(), 0);
        // The conversion list comes from the player, not from the live device, so it is still
        // filled.
        QVERIFY(part<QComboBox>(d, "comboBoxVFOUT")->count() > 0);
        // Handlers called directly must return quietly with no device interface: no prompt may be
        // asked.
        d->comboBoxVideoChange();
        d->comboBoxVFChange();
        QCOMPARE(fx_->prompts.asked().size(), 0);
    }

    void deviceLists_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("enabled");

        // Four rows, each a listed category, the names it offers, the name reported as current,
        // the combo box that shows it, the expected index and whether the box is enabled. With no
        // names the box is empty, at -1 and disabled.
        QTest::newRow("no lines: empty and disabled")
            << "video::line-in" << QStringList{} << QString() << "comboBoxVL" << -1 << false;
        // A current name that is not in the list falls back to entry 0.
        QTest::newRow("current name gone: entry 0")
            << "ext_audio" << QStringList{"Test Tone", "Spare"} << "Gone card"
            << "comboBoxAudio" << 0 << true;
        // With "Spare", "Test Signal", "Test Signal" and current "Test Signal", the first match
        // (index 1) is expected, not the later duplicate at 2.
        QTest::newRow("two equal names: the first")
            << "video" << QStringList{"Spare", "Test Signal", "Test Signal"} << "Test Signal"
            << "comboBoxVideo" << 1 << true;
        QTest::newRow("no current name: entry 0") << "audio::line-in" << QStringList{"A", "B"} << ""
                                                  << "comboBoxAL" << 0 << true;
    }
    void deviceLists() {
        QFETCH(QString, category);
        QFETCH(QStringList, names);
        QFETCH(QString, current);
        QFETCH(QString, list);
        QFETCH(int, selected);
        QFETCH(bool, enabled);
        auto device = std::make_shared<ListedDevice>(fx_->state.g_LiveDevice);
        for (const QString& name : names)
            device->lists[category.toStdString()].push_back(name.toStdString());
        // The loop above adds no key when names is empty; this assignment creates the key with an
        // empty vector, so the category answers zero names instead of falling through to the real
        // device.
        if (names.isEmpty())
            device->lists[category.toStdString()] = {};
        // Always set; the last row's empty string means no current name.
        device->current[category.toStdString()] = current.toStdString();
        fx_->state.g_LiveDevice = device;

        auto d = fx_->dialog();
        auto* combo = part<QComboBox>(d, list.toLatin1().constData());
        QCOMPARE(combo->count(), names.size());
        QCOMPARE(combo->currentIndex(), selected);
        QCOMPARE(combo->isEnabled(), enabled);
    }

    void refusedChoicesWarn_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("warning");
        QTest::newRow("device") << "video"
                                << "comboBoxVideo"
                                << "Can't set this device: \r\n";
        QTest::newRow("line") << "audio::line-in"
                              << "comboBoxAL"
                              << "Can't set this line: \r\n";
    }
    void refusedChoicesWarn() {
        QFETCH(QString, category);
        QFETCH(QString, list);
        QFETCH(QString, warning);
        auto device = std::make_shared<ListedDevice>(fx_->state.g_LiveDevice);
        // The real source's first name in this category, which it accepts. The second listed name
        // is unknown to it, so choosing that one makes DeviceSet fail.
        const std::string listed =
            fx_->state.g_LiveDevice->DeviceGetByIndex(0, category.toStdString(), 0);
        device->lists[category.toStdString()] = {listed, "Not on this machine"};
        fx_->state.g_LiveDevice = device;
        auto d = fx_->dialog();
        showOn(d, "TbDevices");
        // Moves from the real name to "Not on this machine", which the live source refuses.
        pickNext(part<QComboBox>(d, list.toLatin1().constData()));
        const auto warnings = fx_->prompts.asked(Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].text.startsWith(warning), qPrintable(warnings[0].text));
        QVERIFY(warnings[0].text.size() > warning.size()); // the engine's reason follows
    }

    void conversionFormatOfTheHouse_data() {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("dropHouse");
        QTest::addColumn<QStringList>("applied");
        // "extra" is the number of extra 1080i59.94 entries appended, "dropHouse" removes the real
        // one, and "applied" lists the names the player is expected to receive, in order.
        QTest::newRow("one") << 0 << false << QStringList{"1080i59.94"};
        QTest::newRow("three: the last stays")
            << 2 << false << QStringList{"1080i59.94", "1080i59.94 B", "1080i59.94 C"};
        QTest::newRow("none: player untouched") << 0 << true << QStringList{};
    }
    void conversionFormatOfTheHouse() {
        QFETCH(int, extra);
        QFETCH(bool, dropHouse);
        QFETCH(QStringList, applied);
        auto format = std::make_shared<ListedFormat>(fx_->state.g_PlayFormat);
        M_VID_PROPS house{};
        // Stops at the first real convert entry with eVideoFormat 1080i59.94; the extra entries
        // are built from its props.
        for (int i = 0; i < fx_->state.g_PlayFormat->FormatVideoGetCount(eMFT_Convert); ++i) {
            fx_->state.g_PlayFormat->FormatVideoGetByIndex(eMFT_Convert, i, house);
            if (house.eVideoFormat == eMVF_HD1080_5994i)
                break;
        }
        for (int i = 0; i < extra; ++i) {
            M_VID_PROPS other = house;
            // Entry B gets nAspectY + 1 and entry C gets nAspectY + 2, so each one differs byte
            // for byte from the real entry and from the other.
            other.nAspectY += i + 1; // tells the entries apart
            // 'B' + 0 and 'B' + 1 give the names "1080i59.94 B" and "1080i59.94 C".
            format->extra.emplace_back("1080i59.94 " + std::string(1, char('B' + i)), other);
        }
        format->dropHouseFormat = dropHouse;
        fx_->state.g_PlayFormat = format;

        auto d = fx_->dialog();
        // With three matching entries the player is expected to receive each one in list order, so
        // the last one set ("1080i59.94 C") is the conversion that stays. With none, the player is
        // never set.
        QCOMPARE(format->applied, applied);
        auto* list = part<QComboBox>(d, "comboBoxVFOUT");
        // The shown entry is the last one applied; when nothing was applied, the list shows no
        // entry (index -1).
        QCOMPARE(list->currentText(), applied.isEmpty() ? QString() : applied.last());
        QCOMPARE(list->currentIndex() == -1, applied.isEmpty());
    }

    void savedPositionsAreShown_data() {
        QTest::addColumn<QString>("saved"); // empty: nothing saved
        QTest::addColumn<int>("shown");
        // The same saved text goes into all eight positions. "-1" and an index past the end show
        // -1 (no entry), while text that is not a number falls back to 0, as when nothing is
        // saved.
        QTest::newRow("nothing saved") << QString() << 0;
        QTest::newRow("-1") << "-1" << -1;
        QTest::newRow("past the end") << "999" << -1;
        QTest::newRow("not a number") << "x" << 0;
    }
    void savedPositionsAreShown() {
        QFETCH(QString, saved);
        QFETCH(int, shown);
        const char* names[] = {"video_device",     "video_line",      "video_format",
                               "audio_device",     "audio_line",      "audio_format",
                               "video_format_out", "audio_format_out"};
        const char* lists[] = {"comboBoxVideo", "comboBoxVL", "comboBoxVF",    "comboBoxAudio",
                               "comboBoxAL",    "comboBoxAF", "comboBoxVFOUT", "comboBoxAFOUT"};
        // Stores nothing for the "nothing saved" row, so the dialog sees no value for any of the
        // eight positions.
        if (!saved.isEmpty())
            for (const char* name : names)
                fx_->store(name, saved);
        auto d = fx_->dialog();
        showOn(d, "TbDevices");
        // The positions are applied when the Devices tab is shown, and "Tag" 1 shows that this tab
        // is the one showing.
        QCOMPARE(part<QWidget>(d, "TbDevices")->property("Tag").toInt(), 1);
        for (const char* list : lists)
            QVERIFY2(part<QComboBox>(d, list)->currentIndex() == shown, list);
    }

    void saveWritesPositionsAndTheConfiguration() {
        // "-1" means no device chosen; the save below must write it back unchanged.
        fx_->store("video_device", "-1");
        auto d = fx_->dialog();
        const QString xml = fx_->state.g_ExeDir + "capture_card.xml";

        // While the tab is hidden only the configuration file is written.
        d->BtSaveConfigClick();
        QVERIFY(QFileInfo::exists(xml));
        QCOMPARE(fx_->setting("audio_device"), QStringLiteral("<none>"));
        // Removed so that the save below has to write the file again.
        QFile::remove(xml);

        showOn(d, "TbDevices");
        // With the tab showing, a save writes every position. The video device keeps -1 and every
        // other list is at 0. "dispositivo" gets no name, because no device is chosen.
        QTest::mouseClick(part<QPushButton>(d, "BtSaveConfig"), Qt::LeftButton);
        QCOMPARE(fx_->setting("video_device"), QStringLiteral("-1"));
        QCOMPARE(fx_->setting("dispositivo"), QString());
        for (const char* name : {"video_line", "video_format", "audio_device", "audio_line",
                                 "audio_format", "video_format_out", "audio_format_out"})
            QVERIFY2(fx_->setting(name) == QStringLiteral("0"), name);
        QVERIFY(QFileInfo::exists(xml));

        // Down from -1 selects entry 0, and the next save stores that device's name under
        // "dispositivo".
        pickNext(part<QComboBox>(d, "comboBoxVideo")); // back to an entry from no choice
        QTest::mouseClick(part<QPushButton>(d, "BtSaveConfig"), Qt::LeftButton);
        QCOMPARE(fx_->setting("dispositivo"), QStringLiteral("Test Signal"));
    }

    // What one window chose and saved, a second window over a fresh engine shows again.
    void savedConfigurationRoundTrip() {
        QString videoFormat, audioFormat;
        {
            auto d = fx_->dialog();
            showOn(d, "TbDevices");
            auto* vf = part<QComboBox>(d, "comboBoxVF");
            auto* af = part<QComboBox>(d, "comboBoxAF");
            // Sets the second-to-last entry, then moves down by key to the last one, so the change
            // arrives as operator input and is applied to the live source.
            vf->setCurrentIndex(vf->count() - 2);
            pickNext(vf);
            af->setCurrentIndex(af->count() - 2);
            pickNext(af);
            videoFormat = vf->currentText();
            audioFormat = af->currentText();
            M_VID_PROPS v{};
            QCOMPARE(fromStd(fx_->state.g_LiveFormat->FormatVideoGet(eMFT_Input, v)), videoFormat);
            QTest::mouseClick(part<QPushButton>(d, "BtSaveConfig"), Qt::LeftButton);
        }
        auto engine = Engine::create();
        auto live = engine->create("MLive");
        // A fresh live source loads the capture_card.xml written by the save, and the second
        // dialog is built over it.
        query<IMPersist>(live)->PersistLoad(
            "", (fx_->state.g_ExeDir + "capture_card.xml").toStdString(), "");
        fx_->state.g_LiveDevice = query<IMDevice>(live);
        fx_->state.g_LiveFormat = query<IMFormat>(live);
        fx_->state.g_LiveObject = live;
        auto second = fx_->dialog();
        // The formats must be right at construction and still right after the Devices tab shows
        // and applies the saved positions.
        QCOMPARE(part<QComboBox>(second, "comboBoxVF")->currentText(), videoFormat);
        QCOMPARE(part<QComboBox>(second, "comboBoxAF")->currentText(), audioFormat);
        showOn(second, "TbDevices");
        QCOMPARE(part<QComboBox>(second, "comboBoxVF")->currentText(), videoFormat);
        QCOMPARE(part<QComboBox>(second, "comboBoxAF")->currentText(), audioFormat);
    }

    void initAndCloseDriveTheLiveSource() {
        auto d = fx_->dialog();
        showOn(d, "TbDevices");
        QTest::mouseClick(part<QPushButton>(d, "buttonInit"), Qt::LeftButton);
        // Starting the source can take a while, so the state is polled for up to 10 s. Closing is
        // checked at once.
        QTRY_COMPARE_WITH_TIMEOUT(fx_->live->ObjectStateGet(), eMS_Running, 10000);
        QTest::mouseClick(part<QPushButton>(d, "buttonClose"), Qt::LeftButton);
        QCOMPARE(fx_->live->ObjectStateGet(), eMS_Closed);
    }

    void devicePropsOpenAnEditor() {
        auto d = fx_->dialog();
        showOn(d, "TbDevices");
        // Created before the clicks, so each of the four property editors is closed as soon as it
        // opens and the next click can run.
        ModalCloser closer;
        for (const char* name : {"buttonVPr", "buttonVFPr", "buttonAPr", "buttonAFPr"})
            QTest::mouseClick(part<QPushButton>(d, name), Qt::LeftButton);
        QCOMPARE(closer.captions.size(), 4);
        // The first editor's caption is the chosen video device's name.
        QCOMPARE(closer.captions[0], QStringLiteral("Test Signal"));
        // Each editor shows the device's own settings; built-in devices open with no options.
        QCOMPARE(closer.names[0], (QStringList{"pattern", "clock"}));
        QCOMPARE(closer.names[1], QStringList());
        QCOMPARE(closer.names[2], (QStringList{"frequency", "level"}));
        QCOMPARE(closer.names[3], QStringList());
        QCOMPARE(fx_->prompts.asked().size(), 0);
    }

    // ---- "Codecs" ----

    void firstShowingSetsTheDefaultBitrate() {
        auto d = fx_->dialog();
        showOn(d, "TsCodecs");
        // The first showing of the tab sets 20000 for video and 64 for audio.
        QCOMPARE(part<SpinEdit>(d, "EdVideoBitRate")->text(), QStringLiteral("20000"));
        QCOMPARE(part<SpinEdit>(d, "EdAudioBitRate")->text(), QStringLiteral("64"));
        QCOMPARE(part<QComboBox>(d, "ComboExt")->currentText(), QStringLiteral("avi"));
        QCOMPARE(part<QComboBox>(d, "formats")->currentIndex(), 0);
        const MConfigEntry video = fx_->state.g_WriterConfig->ConfigGet("format::video");
        QCOMPARE(fromStd(video.name), part<QComboBox>(d, "videocodec")->itemText(0));
        // The writer receives the video rate in kilobits, with a K suffix: 20000 becomes "20000K".
        QCOMPARE(fromStd(video.attributes->AttributesHave("b").value), QStringLiteral("20000K"));
        // "64" was shown already: the audio codec was not touched.
        const MConfigEntry audio = fx_->state.g_WriterConfig->ConfigGet("format::audio");
        QVERIFY(!audio.attributes->AttributesHave("b").is_set);
        // The video rate is also copied into the shared station value as plain digits.
        QCOMPARE(fx_->state.g_RecVideoBitRate, QStringLiteral("20000"));
        // The saved (empty) line replaces the one the codec handler showed.
        QCOMPARE(part<QLineEdit>(d, "EdParCodec")->text(), QString());
    }

    void codecChoices_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("extensions");
        QTest::newRow("avi") << "avi" << QStringList{"avi"};
        // The writer lists mpeg's extensions as the comma text "mpg,mpeg"; both are offered, and
        // the first one is selected.
        QTest::newRow("mpeg: a comma list") << "mpeg" << QStringList{"mpg", "mpeg"};
        QTest::newRow("matroska") << "matroska" << QStringList{"mkv"};
    }
    void codecChoices() {
        QFETCH(QString, format);
        QFETCH(QStringList, extensions);
        auto d = fx_->dialog();
        showOn(d, "TsCodecs");
        auto* formats = part<QComboBox>(d, "formats");
        auto* videocodec = part<QComboBox>(d, "videocodec");
        const int at = formats->findText(format);
        QVERIFY(at >= 0);
        formats->setCurrentIndex(at);
        // setCurrentIndex does not emit activated, so it is emitted by hand to run the handler
        // that a click would run.
        emit formats->activated(at);
        // The writer switches to the chosen format.
        QCOMPARE(fromStd(fx_->state.g_WriterConfig->ConfigGet("format").name), format);
        auto* ext = part<QComboBox>(d, "ComboExt");
        QStringList offered;
        for (int i = 0; i < ext->count(); ++i)
            offered << ext->itemText(i);
        QCOMPARE(offered, extensions);
        QCOMPARE(ext->currentText(), extensions.first());
        QCOMPARE(videocodec->currentIndex(), 0);
        // The codec list is refilled from the writer's video codecs for this format, with entry 0
        // selected.
        QCOMPARE(videocodec->count(), fx_->state.g_WriterConfig->ConfigGetCount("format::video"));
        QCOMPARE(part<QLineEdit>(d, "EdParCodec")->text(), fromStd(paramLine(*fx_)));

        // A bitrate step selects the shown codec again with the new rate.
        part<SpinEdit>(d, "EdVideoBitRate")->setText("3000");
        QVERIFY2(paramLine(*fx_).find("video::b='3000K'") != std::string::npos,
                 paramLine(*fx_).c_str());
        QCOMPARE(part<QLineEdit>(d, "EdParCodec")->text(), fromStd(paramLine(*fx_)));

        // Saving right away stores what the tab shows.
        QTest::mouseClick(part<QPushButton>(d, "BtSaveCodec"), Qt::LeftButton);
        // The format is saved as its index in the list, not as its name; the codec as index 0.
        QCOMPARE(fx_->setting("formato"), QString::number(at));
        QCOMPARE(fx_->setting("video_codec"), QStringLiteral("0"));
        QCOMPARE(fx_->setting("RecVideoBitRate"), QStringLiteral("3000"));
        QCOMPARE(fx_->setting("extensao"), extensions.first());
        QCOMPARE(fx_->setting("Parametros_Codec"), fromStd(paramLine(*fx_)));
        QCOMPARE(fx_->state.g_CodecParams, fromStd(paramLine(*fx_)));
    }

    // A bitrate typed beyond the arrows' range stays as typed and reaches the writer; only a
    // whole number can be typed, grouped as the operator's locale groups digits, and only its
    // digits reach the writer and the setting.
    void bitrateAsTyped_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("digits");
        struct Case {
            const char* name;
            const char* box;
            const char* typed;
            const char* left;
            const char* digits;
        };
        const QLocale pt(QLocale::Portuguese, QLocale::Brazil);
        const QLocale c = QLocale::c();
        // These rows run under both locales: 40000 is above the arrows' range, 100 is below it,
        // and in "3a0b0" the letters are refused, which leaves "300".
        const Case both[] = {
            {"video over 35000", "EdVideoBitRate", "40000", "40000", "40000"},
            {"video under 256", "EdVideoBitRate", "100", "100", "100"},
            {"audio over 128", "EdAudioBitRate", "192", "192", "192"},
            {"audio under 10", "EdAudioBitRate", "8", "8", "8"},
            {"letters are refused", "EdVideoBitRate", "3a0b0", "300", "300"},
            {"20000", "EdVideoBitRate", "20000", "20000", "20000"},
        };
        for (const auto& [name, locale] : {std::pair{"C", c}, std::pair{"pt_BR", pt}})
            for (const Case& k : both)
                QTest::addRow("%s: %s", name, k.name)
                    << locale << k.box << k.typed << k.left << k.digits;
        // Each locale's group separator groups digits; the other's mark is its decimal point,
        // refused in a whole number. Separators out of place show the number they are read as.
        const Case c_only[] = {
            {"20.000", "EdVideoBitRate", "20.000", "20000", "20000"},
            {"2.500", "EdVideoBitRate", "2.500", "2500", "2500"},
            {"20,000", "EdVideoBitRate", "20,000", "20,000", "20000"},
        };
        // In pt_BR, '.' groups and ',' is the decimal point, refused, so "2,5" leaves "25". "1.92"
        // is read as 192 and shown as "192".
        const Case pt_only[] = {
            {"20.000", "EdVideoBitRate", "20.000", "20.000", "20000"},
            {"2.500", "EdVideoBitRate", "2.500", "2.500", "2500"},
            {"40.000 beyond the arrows", "EdVideoBitRate", "40.000", "40.000", "40000"},
            {"2,5", "EdVideoBitRate", "2,5", "25", "25"},
            {"1.92 audio", "EdAudioBitRate", "1.92", "192", "192"},
            {".64 audio", "EdAudioBitRate", ".64", "64", "64"},
        };
        for (const Case& k : c_only)
            QTest::addRow("C: %s", k.name) << c << k.box << k.typed << k.left << k.digits;
        for (const Case& k : pt_only)
            QTest::addRow("pt_BR: %s", k.name) << pt << k.box << k.typed << k.left << k.digits;
    }
    void bitrateAsTyped() {
        QFETCH(QLocale, locale);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, left);
        QFETCH(QString, digits);
        // The current default is copied before it is changed. The scope guard restores it even
        // when a failed check leaves the function early.
        const QLocale before;
        QLocale::setDefault(locale);
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        auto d = fx_->dialog();
        showOn(d, "TsCodecs");
        auto* bitrate = part<SpinEdit>(d, box.toLatin1());
        // Selects all, deletes, then types key by key, so each character passes the box's input
        // rules as typed text would.
        bitrate->setFocus();
        bitrate->selectAll();
        QTest::keyClick(bitrate, Qt::Key_Backspace);
        QTest::keyClicks(bitrate, typed);
        // The focus-out event is sent directly, so the box finishes editing without depending on
        // focus moving to another widget.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(bitrate, &out);
        QCOMPARE(bitrate->text(), left);
        // For example video with digits "40000" gives "video::b='40000K'"; only the digits reach
        // the writer, never a separator.
        const std::string option =
            (box == "EdVideoBitRate" ? "video::b='" : "audio::b='") + digits.toStdString() + "K'";
        QVERIFY2(paramLine(*fx_).find(option) != std::string::npos, paramLine(*fx_).c_str());
        QTest::mouseClick(part<QPushButton>(d, "BtSaveCodec"), Qt::LeftButton);
        // The saved rate holds only digits: under pt_BR, "20.000" is saved as "20000".
        QCOMPARE(fx_->setting(box == "EdVideoBitRate" ? "RecVideoBitRate" : "RecAudioBitRate"),
                 digits);
        QVERIFY2(fx_->state.g_CodecParams.contains(QString::fromStdString(option)),
                 qPrintable(fx_->state.g_CodecParams));
    }

    void savedFormatIsRestored_data() {
        QTest::addColumn<QString>("formato");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("writerFormat"); // empty: the one the writer held
        // A saved index of 1 is expected to be mp4. An index outside the list, or -1, shows no
        // entry and leaves the writer on the format it held.
        QTest::newRow("mp4") << "1" << 1 << "mp4";
        QTest::newRow("outside the list") << "42" << -1 << QString();
        QTest::newRow("-1") << "-1" << -1 << QString();
    }
    void savedFormatIsRestored() {
        QFETCH(QString, formato);
        QFETCH(int, shown);
        QFETCH(QString, writerFormat);
        fx_->store("formato", formato);
        // Read before the dialog exists, so the check below can tell whether construction changed
        // the writer's format.
        const std::string held = fx_->state.g_WriterConfig->ConfigGet("format").name;
        auto d = fx_->dialog();
        // The list shows no entry until the Codecs tab is shown, yet the saved format is already
        // applied to the writer and the codec list follows it.
        QCOMPARE(part<QComboBox>(d, "formats")->currentIndex(), -1); // until the tab shows
        QCOMPARE(fromStd(fx_->state.g_WriterConfig->ConfigGet("format").name),
                 writerFormat.isEmpty() ? fromStd(held) : writerFormat);
        QCOMPARE(part<QComboBox>(d, "videocodec")->itemText(0),
                 fromStd(fx_->state.g_WriterConfig->ConfigGetByIndex("format::video", 0)));
        showOn(d, "TsCodecs");
        QCOMPARE(part<QComboBox>(d, "formats")->currentIndex(), shown);
        QTest::mouseClick(part<QPushButton>(d, "BtSaveCodec"), Qt::LeftButton);
        // The shown index is saved back: "-1" when the saved value did not fit the list.
        QCOMPARE(fx_->setting("formato"), QString::number(shown));
    }

    void hiddenTabTouchesNoWriter() {
        auto d = fx_->dialog();
        const std::string before = paramLine(*fx_);
        // Called directly while the Codecs tab has never been shown, these handlers must leave the
        // writer and the saved format alone.
        d->formatsChange();
        d->videocodecChange();
        d->BtSaveCodecClick();
        QCOMPARE(paramLine(*fx_), before);
        QCOMPARE(fx_->setting("formato"), QStringLiteral("<none>"));
    }

    void unreadableNetworkFlagIsNotListed() {
        // Only "mov" throws when its attributes are read; that format is left out of the list,
        // while the other formats are still offered.
        fx_->state.g_WriterConfig =
            std::make_shared<UnreadableNetworkConfig>(fx_->state.g_WriterConfig, "mov");
        auto d = fx_->dialog();
        auto* formats = part<QComboBox>(d, "formats");
        QCOMPARE(formats->findText("mov"), -1);
        QVERIFY(formats->findText("mp4") >= 0);
    }

    void codecPropsOpenTheEditor() {
        auto d = fx_->dialog();
        showOn(d, "TsCodecs");
        ModalCloser closer;
        // Opens the video codec editor and then the format editor. The captions are the codec's
        // name and "avi", and the codec's editor has rows.
        QTest::mouseClick(part<QPushButton>(d, "BTVideoCodecProps"), Qt::LeftButton);
        QTest::mouseClick(part<QPushButton>(d, "BTFormatProps"), Qt::LeftButton);
        QCOMPARE(closer.captions,
                 (QStringList{part<QComboBox>(d, "videocodec")->currentText(), "avi"}));
        QVERIFY(closer.rows[0] > 0);
        // After an editor closes, the parameter box shows the writer's whole line again.
        QCOMPARE(part<QLineEdit>(d, "EdParCodec")->text(), fromStd(paramLine(*fx_)));
    }

    void commaText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts");
        // Blanks separate entries as commas do, quotes keep a blank inside one entry, and a
        // doubled quote inside quotes gives one quote: "a""b" becomes a"b.
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("commas") << "mpg,mpeg" << QStringList{"mpg", "mpeg"};
        QTest::newRow("blanks separate") << "a b, c" << QStringList{"a", "b", "c"};
        QTest::newRow("quoted") << "\"my ext\",x" << QStringList{"my ext", "x"};
        QTest::newRow("doubled quote") << "\"a\"\"b\"" << QStringList{"a\"b"};
    }
    void commaText() {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        QCOMPARE(splitCommaText(text), parts);
    }

    // ---- "Dados" ----

    void dadosValuesRoundTrip() {
        const QStringList names{"server1", "login1", "pass1", "server2",  "login2",  "pass2",
                                "server3", "login3", "pass3", "database", "storage", "ingest"};
        const QStringList edits{"EdServer1", "EdLogin1", "EdPass1",   "EdServer2",
                                "Edlogin2",  "Edpass2",  "EdServer3", "EdLogin3",
                                "EdPass3",   "EdBanco",  "EdStorage", "EdIngest"};
        // The spy is attached before storing, because the three passwords go to the secret store
        // and each one reports writeFinished when its write completes.
        QSignalSpy written(&SecretStore::instance(), &SecretStore::writeFinished);
        for (int i = 0; i < names.size(); ++i)
            fx_->store(names[i], "v" + names[i]);
        // Waits for all three writes, then clears the spy so the count after "Salvar" starts from
        // zero.
        QTRY_COMPARE(written.count(), 3);
        written.clear();
        auto d = fx_->dialog();
        d->show();
        for (int i = 0; i < edits.size(); ++i)
            QCOMPARE(part<QLineEdit>(d, edits[i].toLatin1())->text(), "v" + names[i]);
        // The second password box hides its text like the other two.
        QCOMPARE(part<QLineEdit>(d, "Edpass2")->echoMode(), QLineEdit::Password);

        // Typed and not saved: replaced at the next showing.
        part<QLineEdit>(d, "EdServer1")->setText("typed");
        d->hide();
        d->show();
        QCOMPARE(part<QLineEdit>(d, "EdServer1")->text(), QStringLiteral("vserver1"));

        for (int i = 0; i < edits.size(); ++i)
            part<QLineEdit>(d, edits[i].toLatin1())->setText("new " + names[i]);
        QTest::mouseClick(part<QPushButton>(d, "BtSalvar"), Qt::LeftButton);
        for (const QString& name : names) {
            // Passwords are skipped here; they are checked in the credential store below.
            if (!isSecretSetting(name))
                QCOMPARE(fx_->setting(name), "new " + name);
        }
        // Passwords live in the credential store, not in the settings file.
        QTRY_COMPARE(written.count(), 3);
        for (const QString name : {"pass1", "pass2", "pass3"})
            QCOMPARE(storedPassword(secretService(), name), std::optional<QString>("new " + name));
        QFile file(fx_->settings.settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // No saved password may appear in the settings file.
        QVERIFY(!file.readAll().contains("new pass"));
    }

    // The FTP boxes take typed and pasted text, but refuse a paste holding a line break or
    // another control character: the box keeps what it had.
    void ftpBoxesRefuseControlCharacters_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("taken");
        // Plain text, including blanks, is pasted. CR LF, LF, TAB and NUL each make the paste
        // refused.
        QTest::newRow("plain") << "s3nha de teste" << true;
        QTest::newRow("CR LF") << "abc\r\nDELE precioso.mp4" << false;
        QTest::newRow("LF") << "abc\n" << false;
        QTest::newRow("TAB") << "a\tb" << false;
        // Built with an explicit length of 3, so the string keeps the NUL and the 'b' after it.
        QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3) << false;
    }
    void ftpBoxesRefuseControlCharacters() {
        QFETCH(QString, pasted);
        QFETCH(bool, taken);
        auto d = fx_->dialog();
        showOn(d, "TsDados");
        for (const char* name : {"EdServer1", "EdLogin1", "EdPass1", "EdServer2", "Edlogin2",
                                 "Edpass2", "EdServer3", "EdLogin3", "EdPass3"}) {
            auto* box = part<QLineEdit>(d, name);
            box->setText(QString());
            // "ok" is typed first, so a refused paste can be seen leaving "ok" as it was.
            QTest::keyClicks(box, "ok");
            QGuiApplication::clipboard()->setText(pasted);
            box->setFocus();
            // Ctrl+V pastes from the clipboard as the operator would.
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(box->text(), taken ? "ok" + pasted : QStringLiteral("ok"));
        }
    }

    // Without a credential store: "Salvar" saves every plain value, leaves alone the
    // passwords it could not read, and names once the accounts whose typed password could
    // not be stored.
    void dadosWithoutCredentialStore() {
        // Runs only where the environment says no credential store can be reached.
        if (qgetenv("ZJ8_EXPECT_NO_KEYRING") != "1")
            QSKIP("only meaningful without a reachable credential store");
        auto d = fx_->dialog();
        d->show();
        for (const char* edit : {"EdPass1", "Edpass2", "EdPass3"}) {
            // The read fails in the background, so the placeholder is polled until it shows the
            // failure text, and the box stays empty.
            QTRY_COMPARE(part<QLineEdit>(d, edit)->placeholderText(),
                         QStringLiteral("a senha guardada não pôde ser lida"));
            QCOMPARE(part<QLineEdit>(d, edit)->text(), QString());
        }
        const QStringList names{"server1", "login1", "server2", "login2", "server3",
                                "login3",  "database", "storage", "ingest"};
        const QStringList edits{"EdServer1", "EdLogin1", "EdServer2", "Edlogin2", "EdServer3",
                                "EdLogin3",  "EdBanco",  "EdStorage", "EdIngest"};
        for (int i = 0; i < edits.size(); ++i)
            part<QLineEdit>(d, edits[i].toLatin1())->setText("new " + names[i]);
        // Only the first two accounts get a typed password; the third box stays empty and is left
        // alone at save.
        QTest::keyClicks(part<QLineEdit>(d, "EdPass1"), "typed1");
        QTest::keyClicks(part<QLineEdit>(d, "Edpass2"), "typed2");

        QSignalSpy written(&SecretStore::instance(), &SecretStore::writeFinished);
        QTest::mouseClick(part<QPushButton>(d, "BtSalvar"), Qt::LeftButton);
        for (const QString& name : names)
            QCOMPARE(fx_->setting(name), "new " + name);
        QTRY_COMPARE(fx_->prompts.asked(Kind::Inform).size(), 1);
        // Exactly two writes are attempted, pass1 then pass2; the password nobody typed is not
        // written over.
        QCOMPARE(written.count(), 2);
        QCOMPARE(written[0][0].toString(), QStringLiteral("pass1"));
        QCOMPARE(written[1][0].toString(), QStringLiteral("pass2"));
        const QString message = fx_->prompts.asked(Kind::Inform)[0].text;
        QVERIFY2(message.contains("Playout I, Playout II") && !message.contains("Rede"),
                 qPrintable(message));
        // What was typed stays for the next "Salvar".
        QCOMPARE(part<QLineEdit>(d, "EdPass1")->text(), QStringLiteral("typed1"));
    }

    // With a slow store the dialog shows and saves at once while the window's timers run
    // on; the passwords follow when the store answers, one not read before "Salvar" is not
    // saved over, and a password stored later than the store's time limit is reported stored,
    // once, never as a failure.
    void dadosWithSlowStore_data() {
        QTest::addColumn<int>("heldMs");
        QTest::newRow("answers after 5 s") << 5000;
        QTest::newRow("answers after 35 s") << 35000;
    }
    void dadosWithSlowStore() {
        // Runs only in a keyring session of its own, since the test holds the keyring for a long
        // time.
        if (!ownKeyringSession())
            QSKIP("holds the keyring: only in a session of its own");
        QFETCH(int, heldMs);
        // pass2 must show "seeded" once the slow store finally answers.
        QVERIFY(seedPassword(secretService(), "pass2", "seeded"));
        auto d = fx_->dialog(); // lists the devices: not what is measured here
        StallProbe probe;
        // Holds the store for heldMs; the dialog is built earlier, so that time is not counted as
        // a stall.
        HeldKeyring keyring(heldMs);
        QVERIFY(keyring.held());

        d->show();
        QLineEdit* pass2 = part<QLineEdit>(d, "Edpass2");
        // While the store has not answered, the box shows the reading placeholder and no text.
        QCOMPARE(pass2->placeholderText(), QStringLiteral("lendo a senha guardada..."));
        part<QLineEdit>(d, "EdStorage")->setText("/srv/other");
        QTest::keyClicks(part<QLineEdit>(d, "EdPass1"), "typed");
        QSignalSpy written(&SecretStore::instance(), &SecretStore::writeFinished);
        QTest::mouseClick(part<QPushButton>(d, "BtSalvar"), Qt::LeftButton);
        // Plain values are saved at once, without waiting for the store.
        QCOMPARE(fx_->setting("storage"), QStringLiteral("/srv/other"));

        // The timeout is the hold plus 15 s: 50000 ms for the 35 s row.
        QTRY_VERIFY_WITH_TIMEOUT(written.count() > 0, heldMs + 15000);
        // Allows 100 ms of tolerance for when the hold ends.
        QVERIFY(keyring.elapsedMs() >= heldMs - 100);
        // One report for pass1 is expected; pass2 was not read before "Salvar" and is not written.
        QCOMPARE(written[0], (QVariantList{"pass1", QString()}));
        // A duplicate report would come right after the first one, so 200 ms is enough to see it.
        QTest::qWait(200); // a second report would come at once
        QCOMPARE(written.count(), 1);
        QCOMPARE(fx_->prompts.asked(Kind::Inform).size(), 0);
        QCOMPARE(storedPassword(secretService(), "pass1"), std::optional<QString>("typed"));
        QCOMPARE(part<QLineEdit>(d, "EdPass1")->text(), QStringLiteral("typed"));
        // When the store answers, pass2 shows the seeded value and its placeholder is cleared.
        QTRY_COMPARE(pass2->text(), QStringLiteral("seeded"));
        QCOMPARE(pass2->placeholderText(), QString());
        qInfo("longest stall of the window's timers: %lld ms", probe.longestMs());
        // The window's timers must never stand still for 500 ms or more.
        QVERIFY2(probe.longestMs() < 500, "the window's timers stood still");
    }

    void databaseSwitch_data() {
        // Besides the four choices named here, "foreign" is a file with the catalogue's table
        // names and other columns. connectedBefore says whether a catalogue was connected when the
        // dialog opened.
        QTest::addColumn<QString>("choice"); // "cancel", "cancel-missing", "text", "second"
        QTest::addColumn<bool>("connects");
        QTest::addColumn<bool>("connectedBefore");
        QTest::newRow("cancel: orvane.mdb of the program") << "cancel" << true << true;
        QTest::newRow("cancel, none there") << "cancel-missing" << false << true;
        QTest::newRow("a text file") << "text" << false << true;
        QTest::newRow("the table names, other columns") << "foreign" << false << true;
        QTest::newRow("a second catalogue") << "second" << true << true;
        QTest::newRow("a text file, no catalogue connected") << "text" << false << false;
    }
    void databaseSwitch() {
        QFETCH(QString, choice);
        QFETCH(bool, connects);
        QFETCH(bool, connectedBefore);
        // The station's catalogue has two clips, so the grid shows 2 rows while it stays
        // connected.
        fx_->catalogue.addNumberedClips(2);
        // The catalogue the station runs on, or (a failed start) the one it should.
        const QString saved = fx_->catalogue.path();
        fx_->store("database", saved);
        if (connectedBefore)
            fx_->openCatalogue();
        // The saved setting and the shared path both name the station's catalogue, even when it
        // was never connected.
        fx_->state.g_DatabasePath = saved;
        DataGrid grid;
        grid.setDataSource(&fx_->dm.DsClipsPesquisa);
        QCOMPARE(grid.model()->rowCount(), connectedBefore ? 2 : 0);

        // The file dialog starts at this program catalogue path, and a cancelled choice falls back
        // to it.
        const QString programCatalogue = fx_->state.g_ExeDir + "orvane.mdb";
        CatalogueFixture second;
        second.addNumberedClips(5);
        QString expected = programCatalogue;
        if (choice == "cancel") {
            // Cancelling while the program catalogue exists connects to it: an empty catalogue, 0
            // rows.
            createCatalogue(programCatalogue);
            fx_->prompts.choosePath(std::nullopt);
        } else if (choice == "cancel-missing") {
            fx_->prompts.choosePath(std::nullopt);
        } else if (choice == "text") {
            expected = fx_->state.g_ExeDir + "notes.mdb";
            QFile text(expected);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a catalogue\n");
            text.close();
            fx_->prompts.choosePath(expected);
        } else if (choice == "foreign") {
            expected = fx_->state.g_ExeDir + "alheio.mdb";
            {
                // The database handle lives only inside this block, so it is released before
                // removeDatabase runs and the connection is not removed while still in use.
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
                db.setDatabaseName(expected);
                QVERIFY(db.open());
                for (const char* table : {"clips", "tipos", "clientes", "usuarios", "log"})
                    QVERIFY(QSqlQuery(db).exec(
                        QStringLiteral("create table %1 (id integer, dado text)").arg(table)));
            }
            QSqlDatabase::removeDatabase("foreign");
            fx_->prompts.choosePath(expected);
        } else {
            expected = second.path();
            fx_->prompts.choosePath(expected);
        }

        QFile chosenFile(expected);
        // Records the chosen file's bytes beforehand, to prove a refused file is left exactly as
        // it was.
        const QByteArray before = chosenFile.open(QIODevice::ReadOnly) ? chosenFile.readAll() : QByteArray();
        chosenFile.close();
        auto d = fx_->dialog();
        d->show();
        QCOMPARE(part<QLineEdit>(d, "EdBanco")->text(), saved);
        QTest::mouseClick(part<QPushButton>(d, "btdados"), Qt::LeftButton);
        const auto asked = fx_->prompts.asked(Kind::OpenFile);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].startDir, programCatalogue);
        QCOMPARE(asked[0].filter, QStringLiteral("Base de dados|*.mdb"));
        // A refused file leaves the catalogue connected before, and the path the station
        // keeps for it.
        const QString kept = connects ? expected : saved;
        QCOMPARE(fx_->state.g_DatabasePath, kept);
        // The connection stays up when the switch is refused if a catalogue was connected before.
        QCOMPARE(fx_->dm.FDConnection1.connected(), connects || connectedBefore);
        if (connects || connectedBefore)
            QCOMPARE(fx_->dm.FDConnection1.params().first(), "Database=" + kept);
        QCOMPARE(part<QLineEdit>(d, "EdBanco")->text(), kept);
        const auto informed = fx_->prompts.asked(Kind::Inform);
        if (connects) {
            QCOMPARE(informed.size(), 0);
            QVERIFY(fx_->dm.sql_log.isActive());
            // The second catalogue has 5 clips; the newly created program catalogue has none.
            QCOMPARE(grid.model()->rowCount(), choice == "second" ? 5 : 0);
        } else {
            QCOMPARE(informed.size(), 1);
            QCOMPARE(informed[0].text, " Não foi possível conectar com o banco " + expected);
            QCOMPARE(grid.model()->rowCount(), connectedBefore ? 2 : 0);
            // Nothing is created or written where the choice pointed.
            const QFileInfo info(expected);
            // Any file next to the choice whose name starts with the chosen name would show that
            // something was created beside it.
            QStringList siblings =
                QDir(info.path()).entryList({info.fileName() + "*"}, QDir::Files);
            QCOMPARE(siblings, before.isEmpty() ? QStringList{} : QStringList{info.fileName()});
            if (!before.isEmpty()) {
                QVERIFY(chosenFile.open(QIODevice::ReadOnly));
                QCOMPARE(chosenFile.readAll(), before);
            }
        }
        // The settings are written only by "Salvar", which keeps the catalogue the station
        // runs on for the next start.
        QCOMPARE(fx_->setting("database"), saved);
        QTest::mouseClick(part<QPushButton>(d, "BtSalvar"), Qt::LeftButton);
        QCOMPARE(fx_->setting("database"), kept);
    }

    // A catalogue that cannot be written (the file, or the folder it is in) is connected and
    // the operator is told it can only be read. Root writes any file: ctest runs this again
    // as an unprivileged user.
    void writeProtectedCatalogueIsNamedAtTheSwitch_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file protected") << false;
        QTest::newRow("folder protected") << true;
    }
    void writeProtectedCatalogueIsNamedAtTheSwitch() {
        // Root may write a write-protected file, so the case only means something for an
        // unprivileged user.
        if (::geteuid() == 0)
            QSKIP("root may write a write-protected file");
        QFETCH(bool, folder);
        CatalogueFixture second;
        // Gives the owner full rights back on exit, so the temporary folder can be removed even
        // after a failed check.
        const auto unprotect = qScopeGuard([&] {
            QFile::setPermissions(second.folder(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (folder)
            QVERIFY(QFile::setPermissions(second.folder(), QFile::ReadOwner | QFile::ExeOwner));
        else
            QVERIFY(QFile::setPermissions(second.path(),
                                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        fx_->prompts.choosePath(second.path());
        auto d = fx_->dialog();
        d->show();
        QTest::mouseClick(part<QPushButton>(d, "btdados"), Qt::LeftButton);
        QVERIFY(fx_->dm.FDConnection1.connected());
        // The catalogue is still connected, in read-only mode, and the operator is told so once.
        QVERIFY(fx_->dm.FDConnection1.readOnly());
        const auto informed = fx_->prompts.asked(Kind::Inform);
        QCOMPARE(informed.size(), 1);
        QCOMPARE(informed[0].text, readOnlyCatalogueText(second.path()));
        QCOMPARE(part<QLineEdit>(d, "EdBanco")->text(), second.path());
    }

    void ingestFolder_data() {
        QTest::addColumn<bool>("ingestExists");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("set, chosen") << true << true;
        QTest::newRow("missing: the station's own, created; cancelled") << false << false;
    }
    void ingestFolder() {
        QFETCH(bool, ingestExists);
        QFETCH(bool, confirm);
        // The station's own ingest folder under the case's data folder. It is created only when
        // the saved ingest folder is missing.
        const QString own = fx_->dataDir() + "/Zoravel-J8/Storage/Ingest";
        fx_->state.g_IngestDir = ingestExists ? fx_->catalogue.folder() : "/no/such/ingest";
        const QString chosen = fx_->catalogue.folder() + "/chosen";
        fx_->prompts.choosePath(confirm ? std::optional<QString>(chosen) : std::nullopt);
        auto d = fx_->dialog();
        d->show();
        part<QLineEdit>(d, "EdIngest")->setText("before");
        QTest::mouseClick(part<QPushButton>(d, "BtIngest"), Qt::LeftButton);
        const auto asked = fx_->prompts.asked(Kind::Folder);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].startDir, ingestExists ? fx_->state.g_IngestDir : own);
        // The station's folder exists only in the row where the saved one is missing.
        QCOMPARE(QFileInfo(own).isDir(), !ingestExists);
        QCOMPARE(part<QLineEdit>(d, "EdIngest")->text(),
                 confirm ? chosen : QStringLiteral("before"));
    }

    void storageRewritesTypes_data() {
        QTest::addColumn<bool>("storageExists");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("chosen") << true << true;
        QTest::newRow("cancelled: the starting folder") << true << false;
        QTest::newRow("missing: the station's own folder") << false << false;
    }
    void storageRewritesTypes() {
        QFETCH(bool, storageExists);
        QFETCH(bool, confirm);
        // An operator's own type "XX", and a clip that uses it.
        fx_->catalogue.exec("insert into tipos (TIPO, DIRETORIO) values ('XX', '/operator')");
        fx_->catalogue.addClips({{"00000001", "XX", "by the operator"}});
        fx_->openCatalogue();
        const QString own = fx_->dataDir() + "/Zoravel-J8/Storage";
        fx_->state.g_StorageDir = storageExists ? fx_->catalogue.folder() : "/no/such/storage";
        const QString chosen = fx_->catalogue.folder() + "/chosen";
        fx_->prompts.choosePath(confirm ? std::optional<QString>(chosen) : std::nullopt);

        auto d = fx_->dialog();
        d->show();
        QTest::mouseClick(part<QPushButton>(d, "BtStorage"), Qt::LeftButton);
        // The folder written into the types: the chosen one, or on cancel the starting folder (the
        // saved one, or the station's own when that is missing).
        const QString folder = confirm ? chosen : storageExists ? fx_->state.g_StorageDir : own;
        QCOMPARE(fx_->prompts.asked(Kind::Folder)[0].startDir,
                 storageExists ? fx_->state.g_StorageDir : own);
        QCOMPARE(QFileInfo(own).isDir(), !storageExists);
        QCOMPARE(fx_->prompts.asked(Kind::Inform).size(), 0);
        // The types are replaced by six standard ones, in ID order, each with the folder and its
        // colours. The operator's type is gone, while its clip keeps TIPO XX.
        QCOMPARE(
            fx_->catalogue
                .scalar("select group_concat(TIPO || ':' || DIRETORIO || ':' || "
                        "FONT_COLOR || ':' || FONT_BACK_COLOR, ' ') from "
                        "(select * from tipos order by ID)")
                .toString(),
            QStringLiteral("CH:%1:clblack:clyellow CP:%1:clyellow:clred PT:%1:clblack:cllime "
                           "VH:%1:clwhite:clblue CC:%1:clblack:clFuchsia ST:%1:clblack:clgreen")
                .arg(folder));
        QCOMPARE(fx_->dm.sql_tipos.recordCount(), 6);
        QCOMPARE(fx_->catalogue.scalar("select TIPO from clips").toString(), QStringLiteral("XX"));
        // The box shows the chosen folder, and stays empty on cancel even though the types were
        // rewritten.
        QCOMPARE(part<QLineEdit>(d, "EdStorage")->text(), confirm ? chosen : QString());
    }

    void storageFailureKeepsTheTypes_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("catalogue closed") << "closed";
        QTest::newRow("a row refused half-way") << "refused";
    }
    void storageFailureKeepsTheTypes() {
        QFETCH(QString, failure);
        fx_->catalogue.exec("insert into tipos (TIPO, DIRETORIO) values ('XX', '/operator')");
        fx_->catalogue.exec("insert into tipos (TIPO, DIRETORIO) values ('CH', '/old')");
        // The trigger aborts the insert of type VH, so the rewrite fails part-way through.
        if (failure == "refused")
            fx_->catalogue.exec("create trigger refuse before insert on tipos when new.TIPO = 'VH' "
                                "begin select raise(abort, 'refused'); end");
        fx_->openCatalogue();
        // Closes the data module's connection only, so the rewrite cannot reach the catalogue.
        if (failure == "closed")
            fx_->dm.FDConnection1.close();
        // Snapshot of IDs, types and folders, to prove afterwards that nothing changed.
        const QString before =
            fx_->catalogue.scalar("select group_concat(ID || TIPO || DIRETORIO) from tipos")
                .toString();
        fx_->state.g_StorageDir = fx_->catalogue.folder();
        fx_->prompts.choosePath(std::nullopt);

        auto d = fx_->dialog();
        d->show();
        QTest::mouseClick(part<QPushButton>(d, "BtStorage"), Qt::LeftButton);
        const auto informed = fx_->prompts.asked(Kind::Inform);
        QCOMPARE(informed.size(), 1);
        QCOMPARE(informed[0].text, QStringLiteral("Não foi possível acessar a base de dados"));
        // After a failure the types are exactly as before, in the "refused" case too, where some
        // rows were inserted before VH.
        QCOMPARE(fx_->catalogue.scalar("select group_concat(ID || TIPO || DIRETORIO) from tipos")
                     .toString(),
                 before);
        if (failure == "refused") {
            // The rows held in memory are the stored ones, and the catalogue still writes.
            QCOMPARE(fx_->dm.sql_tipos.recordCount(), 2);
            QVERIFY(!fx_->dm.sql_tipos.isEditing());
            fx_->catalogue.exec("drop trigger refuse");
            fx_->prompts.choosePath(std::nullopt);
            QTest::mouseClick(part<QPushButton>(d, "BtStorage"), Qt::LeftButton);
            QCOMPARE(fx_->catalogue.scalar("select count(*) from tipos").toInt(), 6);
        }
    }

  private:
    // Recreated by init and destroyed by cleanup around each case.
    std::unique_ptr<SetupFixture> fx_;
};

// Creates the QApplication that the widgets, the clipboard and the timers need, then runs every
// private slot as a test.
QTEST_MAIN(TestFrmSetup)
#include "tst_frmsetup.moc"
