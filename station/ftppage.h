#pragma once

#include "setup/stationstate.h"
#include "station/ftp/ftpclient.h"
#include "ui/prompts.h"

#include <QElapsedTimer>
#include <QListView>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QGroupBox;
class QHeaderView;
class QPainter;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace zj8 {

// What the FTP page reaches outside itself.
struct FtpPageLinks {
    std::function<QString()> ingestFile; // the ingest list's selected file, full path
    std::function<bool()> ingestFlagged; // the ingest list holds the selection to delete
    std::function<void()> refreshIngestList;
    std::function<void(const QString&)> showStatus; // the player's status label
};

// The remote listing's list box: one row per line of text, handed over whole, so that
// even the longest listing allowed takes the GUI thread no time to show.
class FtpListingBox : public QListView {
    Q_OBJECT
public:
    explicit FtpListingBox(QWidget* parent = nullptr);
    void setRows(const FtpListingRows& rows);
    void clear() { setRows({}); }
    int count() const;
    int currentRow() const;
    void setCurrentRow(int row);

private:
    class Rows;
    Rows* rows_ = nullptr;
};

// The modification time as the listing shows it: month, day, four-digit year, hours and
// minutes, with the locale's date and time separators.
QString ftpDateText(const QDateTime& time, const QLocale& locale);

// The "FTP" page of the "Inventário" tab: connect to one of three servers, browse the
// remote folders, download to a local folder, upload the selected ingest file, delete on
// the server or in the ingest folder. Every FTP command runs on the client's own thread;
// the handlers here only start them and carry on when the reply arrives.
class FtpPage : public QWidget {
    Q_OBJECT
public:
    FtpPage(StationState& state, Prompts& prompts, FtpPageLinks links, QWidget* parent = nullptr);
    ~FtpPage() override;

    void RgFtpClick();
    void BtConectarClick();
    // Changes the remote folder (the server's own bytes) and lists it; `then` gets whether
    // both worked.
    void ChageDir(const QByteArray& DirName, std::function<void(bool)> then = {});
    void DirectoryListBoxDrawItem(QPainter& painter, int row, const QRect& rect, bool selected);
    void DirectoryListBoxClick();
    void DirectoryListBoxDblClick();
    void HeaderControl1SectionResize();
    void DownloadButtonClick();
    void UploadButtonClick();
    void BtDeletarClick();
    // The ingest list's click: its selection (or none) is what "Deletar" acts on now.
    void ingestSelectionChanged(bool fileSelected);

    void IdFTP1Connected();
    void IdFTP1Disconnected();
    void IdFTP1Status(const QString& text);
    void IdFTP1WorkBegin(qint64 total);
    void IdFTP1Work(qint64 bytes);
    void IdFTP1WorkEnd(bool complete);

    FtpClient& client() { return *IdFTP1; }
    bool transferring() const { return TransferrignData; }
    double transferRate() const { return g_TransferRate; }
    // The parsed listing that the rows are drawn from.
    const QList<FtpEntry>& directoryListing() const { return listing_; }

private:
    enum class Meaning { YesResumes, YesOverwrites };
    void downloadEntry(int row, Meaning meaning, std::function<void()> always);
    void connectionFailed();
    // Runs `then` with the password stored under `name` once the credential store has
    // answered; an unreadable or unstored one is reported and ends the connection attempt.
    // An unreadable answer from before (`fresh` false) is asked of the store again.
    void withPassword(const QString& name, const std::function<void(const QString&)>& then,
                      bool fresh = false);
    void passwordUnreadable(const QString& reason);
    // Where a download is proposed: the ingest folder, always absolute.
    QString downloadFolder() const;
    void notConnected();
    void connectWithAccount();
    void uploadFinished();
    void reportFailure(const FtpReply& reply);
    void clearListing();
    // Row `row`'s entry by the full path of the folder it was listed in.
    QByteArray entryPath(int row) const;
    void showStatus(const QString& text);
    void setBarMaximum(qint64 total);

    StationState& state_;
    Prompts& prompts_;
    FtpPageLinks links_;

    QGroupBox* RgFtp = nullptr;
    QButtonGroup* rgFtpItems_ = nullptr;
    QPushButton* BtConectar = nullptr;
    QToolButton* DownloadButton = nullptr;
    QToolButton* UploadButton = nullptr;
    QPushButton* BtDeletar = nullptr;
    QHeaderView* HeaderControl1 = nullptr;
    FtpListingBox* DirectoryListBox = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    FtpClient* IdFTP1 = nullptr;

    FtpConnection::Account account_; // applied at the next connection
    QList<FtpEntry> listing_;
    QByteArray listingFolder_; // the folder the rows come from: commands name it
    QString saveFolder_; // where the save dialog was last left
    bool connecting_ = false;
    QMetaObject::Connection passwordWait_; // waiting for the credential store
    bool TransferrignData = false;
    QElapsedTimer g_TransferStart;
    qint64 g_TransferSize = 0;
    double g_TransferRate = 0; // KB per second, kept from one transfer to the next
    int barShift_ = 0;         // bytes per bar step, as a shift: the bar counts in int
};

} // namespace zj8
