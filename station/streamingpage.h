#pragma once

#include "panelcontext.h"

#include <QObject>

#include <memory>

class QCheckBox;
class QComboBox;
class QWidget;

namespace zj8 {

class Engine;
class IMObject;
class IMPreviewSurface;
class IMSenders;
class PreviewPanel;
class TMStreamer;

// The "Streaming" page: the choice of the streaming source with its picture on the left,
// and `PanelStreaming` on the right, which holds the streaming frame `MStreamer1`.
class StreamingPage final : public QObject {
    Q_OBJECT
  public:
    // Builds its controls at their design places on `page`; the streaming frame makes its
    // own engine objects in `engine`.
    StreamingPage(const PanelContext& context, QWidget* page, std::shared_ptr<Engine> engine);

    // Where the streaming playlist shows its picture.
    std::shared_ptr<IMPreviewSurface> previewSurface() const;

    // The first showing lists "Select" and the engine's senders but "PlayConfig", in the
    // engine's order, with "Select" chosen.
    void fillSources(IMSenders* senders);

    void COmboSourceClick();
    void ChkVirtualStreamClick();

  signals:
    // For the window's status bar.
    void statusText(const QString& text);

  private:
    // The running sender of the combo box's name, or a warning and nullptr.
    std::shared_ptr<IMObject> chosenSender();
    // Creates (box checked) or removes the sender's virtual source "Zoravel-J8".
    void switchVirtualSource(IMObject& sender);

    PanelContext ctx_;

    QComboBox* COmboSource = nullptr;
    PreviewPanel* PanelStream = nullptr;
    QCheckBox* ChkVirtualStream = nullptr;
    QWidget* PanelStreaming = nullptr;
    TMStreamer* MStreamer1 = nullptr;
};

} // namespace zj8
