#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QThread;

namespace zj8 {

class Engine;
class TDM;

// Clips whose row has no INFO although their file exists (a station that stopped while
// recording, a crash or a power cut) are described at start-up: their files are probed on a
// thread of its own, with a probe playlist of its own, and the rows filled by key on the GUI
// thread. A row that got its INFO meanwhile keeps it, and a file still being written (its
// recording's lock, or a file that grew within the last seconds) is left alone. The repair
// belongs to the catalogue it read: when the connection closes (the setup dialog switches the
// catalogue) it is cancelled and writes nothing, and the catalogue opened next gets a repair
// of its own.
class InfoRepair final : public QObject {
    Q_OBJECT
  public:
    InfoRepair(std::shared_ptr<Engine> engine, QObject* parent);
    // Stops after the file being probed and waits for it.
    ~InfoRepair() override;

    // Reads the rows to describe from `catalogue`, the file open in `dm`, and probes them, all
    // on its thread; the rows are written through `dm`.
    void start(TDM& dm, const QString& catalogue);

  signals:
    // The rows were written: `filled` of them got their INFO.
    void finished(int filled);

  private:
    struct Found {
        qint64 id;
        QString info;
        QString resolution;
    };
    void store(const std::vector<Found>& found);

    std::shared_ptr<Engine> engine_;
    TDM* dm_ = nullptr;
    QThread* thread_ = nullptr;
    bool cancelled_ = false; // the catalogue the running repair read was closed
};

} // namespace zj8
