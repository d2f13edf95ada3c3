// The "Streaming" page: the choice of the streaming source, which running sender the
// streaming playlist plays and the streaming frame sends, and the streaming frame.

#include "streamingpage.h"

#include "catalogue/settingsstore.h"
#include "enginegraph.h"
#include "formbuilders.h"
#include "streaming/mstreaming.h"
#include "ui/previewpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace zj8 {

// Parented to the page's window, so the page object lives as long as that window does. The source
// box and the virtual-streaming box call their handlers through ctx_.guarded. The streaming
// frame's status texts are passed on as this page's own.
StreamingPage::StreamingPage(const PanelContext& context, QWidget* page,
                             std::shared_ptr<Engine> engine)
    : QObject(page->window()), ctx_(context) {
    auto* sourceLabel = new QLabel(QStringLiteral("Streaming Source"), page);
    sourceLabel->setGeometry(10, 8, 110, 26);
    COmboSource = new QComboBox(page);
    COmboSource->setObjectName(QStringLiteral("COmboSource"));
    COmboSource->setEditable(true);
    // A typed name chooses; it never becomes an entry of the list.
    COmboSource->setInsertPolicy(QComboBox::NoInsert);
    COmboSource->setGeometry(122, 8, 188, 26);
    sourceLabel->setBuddy(COmboSource);

    PanelStream = new PreviewPanel(page);
    PanelStream->setObjectName(QStringLiteral("PanelStream"));
    PanelStream->setGeometry(10, 42, 300, 169);

    ChkVirtualStream = checkBox(page, QStringLiteral("ChkVirtualStream"),
                                QStringLiteral("Virtual Streaming"), QRect(10, 215, 200, 22));

    PanelStreaming = new QWidget(page);
    PanelStreaming->setObjectName(QStringLiteral("PanelStreaming"));
    PanelStreaming->setGeometry(320, 4, 894, 236);
    // The engine pointer is moved into the streaming frame, so `engine` is empty after this line.
    // The frame also gets the prompts of the shared context.
    MStreamer1 = new TMStreamer(std::move(engine), &ctx_.prompts, PanelStreaming);
    MStreamer1->setObjectName(QStringLiteral("MStreamer1"));
    MStreamer1->setGeometry(0, 0, 894, 236);
    connect(MStreamer1, &TMStreamer::statusText, this, &StreamingPage::statusText);

    // The click comes when the operator picks an entry of the list.
    connect(COmboSource, &QComboBox::activated, this, ctx_.guarded([this] { COmboSourceClick(); }));
    connect(ChkVirtualStream, &QCheckBox::toggled, this,
            ctx_.guarded([this] { ChkVirtualStreamClick(); }));
}

std::shared_ptr<IMPreviewSurface> StreamingPage::previewSurface() const {
    return PanelStream->surface();
}

// Index 0 is always "Select", so a sender keeps its engine position plus one unless "PlayConfig"
// comes before it. Example: senders A, PlayConfig, B become Select, A, B, with B at index 2. A
// null `senders` leaves only "Select".
void StreamingPage::fillSources(IMSenders* senders) {
    COmboSource->clear();
    COmboSource->addItem(QStringLiteral("Select"));
    const int count = senders ? senders->SendersGetCount() : 0;
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromStdString(senders->SendersGetByIndex(i).name);
        if (name != QLatin1String("PlayConfig"))
            COmboSource->addItem(name);
    }
    COmboSource->setCurrentIndex(0);
}

std::shared_ptr<IMObject> StreamingPage::chosenSender() {
    // The list is filled once and the box takes typing: the name may no longer be running.
    const QString name = COmboSource->currentText().trimmed();
    const auto& senders = ctx_.engine.mySenders;
    // With no sender list, the result is nullptr and the operator gets the same warning as for a
    // name that is not running.
    std::shared_ptr<IMObject> sender = senders ? senders->SendersGet(name.toStdString()) : nullptr;
    if (!sender)
        ctx_.mostraAviso(
            QStringLiteral("A fonte \"%1\" não está em execução. Nada foi alterado.").arg(name));
    return sender;
}

void StreamingPage::COmboSourceClick() {
    const int position = COmboSource->currentIndex();
    if (position == 0)
        return;
    const std::shared_ptr<IMObject> sender = chosenSender();
    if (!sender)
        return;
    const std::string name = COmboSource->currentText().trimmed().toStdString();
    EngineGraph& engine = ctx_.engine;
    engine.m_FileStream->FileNameSet("", "");
    engine.m_FileStream->FileNameSet("mp://" + name, "");
    engine.m_FileStream->FilePlayStart();
    MStreamer1->SetControlledObject(nullptr, QString());
    MStreamer1->SetControlledObject(engine.myPlaylist, QStringLiteral("Streaming"));
    leGravaRegistro(QStringLiteral("gravar"), QStringLiteral("StreamingSource"),
                    QString::number(position));
    switchVirtualSource(*sender);
}

// With "Select" chosen, only the file stream is emptied. With a typed name that is not running,
// nothing changes. Otherwise the stream is emptied and the sender's virtual source follows the
// box.
void StreamingPage::ChkVirtualStreamClick() {
    const bool chosen = COmboSource->currentIndex() != 0;
    const std::shared_ptr<IMObject> sender = chosen ? chosenSender() : nullptr;
    if (chosen && !sender)
        return;
    ctx_.engine.m_FileStream->FileNameSet("", "");
    if (sender)
        switchVirtualSource(*sender);
}

void StreamingPage::switchVirtualSource(IMObject& sender) {
    sender.ObjectVirtualSourceCreate(ChkVirtualStream->isChecked(), "Zoravel-J8", "");
}

} // namespace zj8
