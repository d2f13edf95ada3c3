#pragma once

// Network addresses as clips: their row in the catalogue, and the opening itself, which
// may wait on a peer and so runs off the GUI thread.

#include "catalogue/datamodule.h"
#include "engine/engine.h"
#include "ui/prompts.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLineEdit;
class QThread;

namespace zj8 {

// A message when the address or the title does not fit its column; empty when both fit.
QString urlClipTooLong(TDM& dm, const QString& url, const QString& title);

struct UrlClipRow {
    QString url;
    QString title;
    QString info; // empty when the player could not open the address
    QString formato;
};

enum class UrlClipOutcome { Added, Declined };

// Catalogues an address as a clip of type "ST": the typed code (or the next free one) or a
// title of digits as code, raised until free; asks before a second clip of an address the
// search list has. `codeBox` shows the code number chosen before the question. A failing
// catalogue throws and leaves no half-made row.
UrlClipOutcome catalogueUrlClip(TDM& dm, Prompts& prompts, QLineEdit& codeBox,
                                const std::function<int()>& nextFreeCode, const UrlClipRow& row);

// Opens addresses in a player on a thread of its own, one at a time.
class UrlOpener final : public QObject {
    Q_OBJECT
  public:
    explicit UrlOpener(QObject* parent = nullptr);
    // Waits for an opening under way: the engine bounds it.
    ~UrlOpener() override;

    bool busy() const { return thread_ != nullptr; }

    // Puts `url` at the head of `playlist`; `done` runs on this object's thread with the new
    // item, or nullptr when the address could not be opened.
    void open(std::shared_ptr<IMPlaylist> playlist, const QString& url,
              std::function<void(std::shared_ptr<IMItem>)> done);

  private:
    QThread* thread_ = nullptr;
};

} // namespace zj8
