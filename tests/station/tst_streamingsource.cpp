#include "stationfixture.h"

#include "streaming/mstreaming.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace zj8;

namespace {

void pick(QComboBox* list, int position) {
    list->setCurrentIndex(position);
    emit list->activated(position);
}

} // namespace

// The choice of the streaming source on the "Streaming" page.
class TstStreamingSource : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<StationFixture> fx_;
    std::unique_ptr<TFrmPrincipal> w_;
    std::shared_ptr<IMObject> extra_; // a sender that goes away after the list is filled

    QComboBox* source() { return ctl<QComboBox>(*w_, "COmboSource"); }
    TMStreamer* frame() { return w_->findChild<TMStreamer*>(QStringLiteral("MStreamer1")); }
    std::string streamFile() { return w_->engine().m_FileStream->FileNameGet(); }
    QList<ScriptedPrompts::Asked> warnings() {
        return fx_->prompts.asked(ScriptedPrompts::Kind::Warning);
    }

  private slots:
    void init() {
        fx_ = std::make_unique<StationFixture>();
        w_ = fx_->window();
        extra_ = fx_->engine->create("MLive");
        extra_->ObjectNameSet("Extra");
        w_->show();
        fx_->prompts.clear();
    }

    void cleanup() {
        w_.reset();
        extra_.reset();
        fx_.reset();
    }

    void choiceHandsThePlaylistToTheFrame() {
        QCOMPARE(source()->itemText(1), QStringLiteral("Ingest Live"));
        QVERIFY(frame()->parentWidget()->objectName() == QStringLiteral("PanelStreaming"));
        StationFixture::store(QStringLiteral("Streaming_largura"), QStringLiteral("1280"));
        pick(source(), 1);
        QCOMPARE(streamFile(), std::string("mp://Ingest Live"));
        QVERIFY(frame()->writerObject());
        QVERIFY(frame()->findChild<QComboBox*>(QStringLiteral("formats"))->count() > 0);
        QCOMPARE(frame()->findChild<QLineEdit*>(QStringLiteral("EdX"))->text(),
                 QStringLiteral("1280")); // the frame's settings are the Streaming_ ones
        QCOMPARE(leGravaRegistro(QStringLiteral("ler"), QStringLiteral("StreamingSource")),
                 QStringLiteral("1"));
        QCOMPARE(warnings().size(), 0);
    }

    // "Select" changes nothing, also while a sender is being streamed.
    void selectChangesNothing() {
        pick(source(), 0);
        QCOMPARE(streamFile(), std::string());
        QVERIFY(!frame()->writerObject());

        pick(source(), 1);
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        frame()
            ->findChild<QLineEdit*>(QStringLiteral("EdStreamUrl"))
            ->setText(QStringLiteral("udp://127.0.0.1:%1").arg(receiver.localPort()));
        frame()->findChild<QPushButton*>(QStringLiteral("BtStreaming"))->click();
        const auto writer = frame()->writerObject();
        QTRY_COMPARE_WITH_TIMEOUT(writer->ObjectStateGet(), eMS_Running, 5000);

        pick(source(), 0);
        QCOMPARE(frame()->writerObject(), writer);
        QCOMPARE(writer->ObjectStateGet(), eMS_Running);
        QCOMPARE(streamFile(), std::string("mp://Ingest Live"));
        QCOMPARE(leGravaRegistro(QStringLiteral("ler"), QStringLiteral("StreamingSource")),
                 QStringLiteral("1"));
    }

    // A name that no running sender answers to, picked after it went away or typed before
    // the box is clicked, is refused with a warning that names it.
    void vanishedSenderWarnsAndChangesNothing() {
        pick(source(), 1);
        const auto writer = frame()->writerObject();

        const int extra = source()->findText(QStringLiteral("Extra"));
        QVERIFY(extra > 0);
        extra_.reset();
        pick(source(), extra);
        QCOMPARE(warnings().size(), 1);
        QVERIFY(warnings().front().text.contains(QStringLiteral("\"Extra\"")));
        QCOMPARE(streamFile(), std::string("mp://Ingest Live"));
        QCOMPARE(frame()->writerObject(), writer);

        source()->setCurrentIndex(1);
        source()->setEditText(QStringLiteral("  Ninguem "));
        ctl<QCheckBox>(*w_, "ChkVirtualStream")->click();
        QCOMPARE(warnings().size(), 2);
        QVERIFY(warnings().back().text.contains(QStringLiteral("\"Ninguem\"")));
        QCOMPARE(streamFile(), std::string("mp://Ingest Live"));
    }

    // With the box checked the chosen sender is offered to other programs as "Zoravel-J8";
    // unchecking it removes that offer and leaves the stream without a source.
    void virtualSourceFollowsTheBox() {
        // A runtime folder of its own, where the engine offers its virtual sources.
        QTemporaryDir runtime;
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", before); });
        const QString socket = runtime.filePath(QStringLiteral("zj8-virtual/Zoravel-J8.sock"));
        QVERIFY(!QFileInfo::exists(socket));
        auto* box = ctl<QCheckBox>(*w_, "ChkVirtualStream");
        box->setChecked(true);
        pick(source(), 1);
        QVERIFY(QFileInfo::exists(socket));
        QCOMPARE(streamFile(), std::string("mp://Ingest Live"));

        // Twenty readers at once, all served, then all gone without a word.
        std::vector<std::unique_ptr<QLocalSocket>> readers;
        for (int i = 0; i < 20; ++i) {
            readers.push_back(std::make_unique<QLocalSocket>());
            readers.back()->connectToServer(socket);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(readers.begin(), readers.end(),
                                             [](const auto& r) { return r->bytesAvailable() > 0; }),
                                 20000);
        for (auto& r : readers)
            r->abort();
        readers.clear();
        QTest::qWait(500);
        QVERIFY(w_->isVisible());
        QVERIFY(QFileInfo::exists(socket));

        box->click();
        QVERIFY(!box->isChecked());
        QVERIFY(!QFileInfo::exists(socket));
        QCOMPARE(streamFile(), std::string());

        box->click();
        QVERIFY(QFileInfo::exists(socket));
        QCOMPARE(warnings().size(), 0);
    }

    // The page's own names and label; a name typed into the list chooses, never adds.
    void pageNamesAndTypedNames() {
        QVERIFY(w_->findChild<QWidget*>(QStringLiteral("TbStreaming")));
        const auto labels = w_->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) {
            return l->text() == QStringLiteral("Streaming Source") && l->buddy() == source();
        }));
        const int entries = source()->count();
        source()->setFocus();
        QTest::keyClicks(source(), QStringLiteral("Typed"));
        QTest::keyClick(source(), Qt::Key_Return);
        QCOMPARE(source()->count(), entries);
        fx_->prompts.clear(); // "Typed" runs no sender: the choice warns
    }

    void virtualBoxWithSelectOnlyEmptiesThePlaylist() {
        pick(source(), 1);
        pick(source(), 0);
        ctl<QCheckBox>(*w_, "ChkVirtualStream")->click();
        QCOMPARE(streamFile(), std::string());
        QCOMPARE(warnings().size(), 0);
    }
};

QTEST_MAIN(TstStreamingSource)
#include "tst_streamingsource.moc"
