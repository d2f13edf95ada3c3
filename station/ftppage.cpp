/*
 * Implements the FTP page: a choice of three server profiles, a connect/disconnect button,
 * download, upload and delete buttons, a column header above the listing box, and a progress bar.
 * Every server action goes to the FtpClient IdFTP1 with a callback that receives an FtpReply, and
 * status and progress arrive through its signals. Connecting runs BtConectarClick, then
 * withPassword, then connectWithAccount, then connectTo, then ChageDir("/"), with connecting_
 * keeping the steps quiet until the first listing arrives. listing_ and listingFolder_ are always
 * replaced together and feed drawing, downloads, deletes and entryPath. The list box's tag records
 * what "Deletar" acts on: 0 for nothing, 1 for a server row, 2 for the ingest file.
 */
#include "ftppage.h"

#include "catalogue/secretstore.h"
#include "formbuilders.h"
#include "ui/filecopy.h"

#include <QAbstractListModel>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace zj8 {

namespace {

const QColor kSelectedFill(10, 95, 137);
// Every row has this height, which RowPainter's sizeHint reports and the list box's uniform item
// sizes rely on.
constexpr int kRowHeight = 20;

// The first character of a format that is not part of a field: its separator.
QChar separatorIn(const QString& format, const QString& fields, QChar fallback)
{
    // "HH:mm" gives ':' and "yyyy-MM-dd" gives '-'. Spaces and quote marks are passed over, and
    // the fallback applies when every character is a field letter.
    for (const QChar c : format) {
        if (!fields.contains(c) && c != QLatin1Char(' ') && c != QLatin1Char('\''))
            return c;
    }
    return fallback;
}

// Rows are painted by the page, as the listing's owner draws them.
class RowPainter : public QStyledItemDelegate {
public:
    // The page is not owned by the delegate and must outlive the list box that uses it.
    RowPainter(FtpPage* page, QObject* parent) : QStyledItemDelegate(parent), page_(page) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The page changes the font and pen, so save and restore keep those changes from reaching
        // the next row.
        painter->save();
        page_->DirectoryListBoxDrawItem(*painter, index.row(), option.rect,
                                        option.state & QStyle::State_Selected);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), kRowHeight);
    }

private:
    FtpPage* page_;
};

} // namespace

class FtpListingBox::Rows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void set(const FtpListingRows& rows)
    {
        // Resetting the model makes the view drop its selection and fetch the row count again.
        beginResetModel();
        rows_ = rows; // shared, not copied
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list: only the invisible root has children.
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size())
            return {};
        return rows_.text(index.row());
    }

private:
    FtpListingRows rows_;
};

FtpListingBox::FtpListingBox(QWidget* parent) : QListView(parent), rows_(new Rows(this))
{
    setModel(rows_);
    // Uniform sizes let the view take every row's height from one row, which keeps a listing of up
    // to 200000 lines quick to lay out.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void FtpListingBox::setRows(const FtpListingRows& rows)
{
    rows_->set(rows);
}

int FtpListingBox::count() const
{
    return rows_->rowCount();
}

int FtpListingBox::currentRow() const
{
    // With no current row the result is -1, which callers test against listing_.
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void FtpListingBox::setCurrentRow(int row)
{
    setCurrentIndex(rows_->index(row));
}

QString ftpDateText(const QDateTime& time, const QLocale& locale)
{
    // Only the separators come from the locale; the order is always month, day, year, hour,
    // minute. For example, with "dd.MM.yyyy" and "HH:mm", month 3, day 5 of year 987 at 9:07 gives
    // "03.05.0987 09:07".
    const QChar date = separatorIn(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("dMyg"),
                                   QLatin1Char('/'));
    const QChar clock = separatorIn(locale.timeFormat(QLocale::ShortFormat),
                                    QStringLiteral("hHmsapAPtz"), QLatin1Char(':'));
    const QDate d = time.date();
    const QTime t = time.time();
    return QStringLiteral("%1%2%3%2%4 %5%6%7")
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(date)
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(clock)
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

FtpPage::FtpPage(StationState& state, Prompts& prompts, FtpPageLinks links, QWidget* parent)
    : QWidget(parent), state_(state), prompts_(prompts), links_(std::move(links))
{
    setObjectName(QStringLiteral("FtpPage"));

    // Button ids 0 to 2 match the profiles, and BtConectarClick uses the checked id to pick
    // g_Server1–3, g_Login1–3 and the secret "pass1"–"pass3".
    RgFtp = groupBox(this, QStringLiteral("RgFtp"), QStringLiteral("Ftp"), QRect(8, 2, 300, 44));
    rgFtpItems_ = new QButtonGroup(this);
    const QStringList profiles = {QStringLiteral("Playout I"), QStringLiteral("Playout II"),
                                  QStringLiteral("Rede")};
    for (int i = 0; i < profiles.size(); ++i) {
        auto* item = new QRadioButton(profiles[i], RgFtp);
        item->setObjectName(QStringLiteral("RgFtpItem%1").arg(i));
        item->setGeometry(8 + i * 96, 18, 92, 22);
        rgFtpItems_->addButton(item, i);
    }
    BtConectar = button(this, QStringLiteral("BtConectar"), QStringLiteral("Conectar"),
                        QRect(316, 14, 96, 28));
    DownloadButton = pictureButton(this, QStringLiteral("DownloadButton"), QStyle::SP_ArrowDown,
                                   QRect(418, 10, 36, 34));
    DownloadButton->setToolTip(QStringLiteral("Download"));
    UploadButton = pictureButton(this, QStringLiteral("UploadButton"), QStyle::SP_ArrowUp,
                                 QRect(458, 10, 36, 34));
    UploadButton->setToolTip(QStringLiteral("Upload"));
    BtDeletar = button(this, QStringLiteral("BtDeletar"), QStringLiteral("Deletar"),
                       QRect(316, 48, 96, 24));
    // "Deletar" is enabled only once a server row or an ingest file has been chosen.
    BtDeletar->setEnabled(false);

    // This model only supplies the header labels; the rows are painted by the page from the
    // header's section sizes.
    auto* columns = new QStandardItemModel(0, 4, this);
    columns->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                                        QStringLiteral("Type"), QStringLiteral("Modified")});
    HeaderControl1 = new QHeaderView(Qt::Horizontal, this);
    HeaderControl1->setObjectName(QStringLiteral("HeaderControl1"));
    HeaderControl1->setModel(columns);
    HeaderControl1->setMinimumSectionSize(10);
    HeaderControl1->setSectionResizeMode(QHeaderView::Interactive);
    HeaderControl1->setStretchLastSection(false);
    HeaderControl1->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int widths[] = {250, 80, 90, 150};
    for (int i = 0; i < 4; ++i)
        HeaderControl1->resizeSection(i, widths[i]);
    HeaderControl1->setGeometry(8, 76, 526, 20);

    DirectoryListBox = new FtpListingBox(this);
    DirectoryListBox->setObjectName(QStringLiteral("DirectoryListBox"));
    DirectoryListBox->setGeometry(8, 96, 526, 116);
    // The delegate is parented to the list box, so it is deleted together with the box.
    DirectoryListBox->setItemDelegate(new RowPainter(this, DirectoryListBox));
    DirectoryListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DirectoryListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette grey = DirectoryListBox->palette();
    grey.setColor(QPalette::Base, QColor(0x80, 0x80, 0x80));
    DirectoryListBox->setPalette(grey);
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(13);
    DirectoryListBox->setFont(courier);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(8, 216, 526, 14);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    IdFTP1 = new FtpClient(this);
    IdFTP1->setObjectName(QStringLiteral("IdFTP1"));

    // A switch between profiles emits idToggled twice, once for the unchecked button and once for
    // the checked one; only the second enables "Conectar".
    connect(rgFtpItems_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            RgFtpClick();
    });
    connect(BtConectar, &QPushButton::clicked, this, &FtpPage::BtConectarClick);
    connect(DownloadButton, &QToolButton::clicked, this, &FtpPage::DownloadButtonClick);
    connect(UploadButton, &QToolButton::clicked, this, &FtpPage::UploadButtonClick);
    connect(BtDeletar, &QPushButton::clicked, this, &FtpPage::BtDeletarClick);
    connect(HeaderControl1, &QHeaderView::sectionResized, this,
            &FtpPage::HeaderControl1SectionResize);
    connect(DirectoryListBox, &QListView::clicked, this, &FtpPage::DirectoryListBoxClick);
    connect(DirectoryListBox, &QListView::doubleClicked, this, &FtpPage::DirectoryListBoxDblClick);
    connect(IdFTP1, &FtpClient::Connected, this, &FtpPage::IdFTP1Connected);
    connect(IdFTP1, &FtpClient::Disconnected, this, &FtpPage::IdFTP1Disconnected);
    connect(IdFTP1, &FtpClient::Status, this, &FtpPage::IdFTP1Status);
    connect(IdFTP1, &FtpClient::WorkBegin, this, &FtpPage::IdFTP1WorkBegin);
    connect(IdFTP1, &FtpClient::Work, this, &FtpPage::IdFTP1Work);
    connect(IdFTP1, &FtpClient::WorkEnd, this, &FtpPage::IdFTP1WorkEnd);
}

FtpPage::~FtpPage() = default;

void FtpPage::showStatus(const QString& text)
{
    if (links_.showStatus)
        links_.showStatus(text);
}

void FtpPage::reportFailure(const FtpReply& reply)
{
    // An abort is the operator's own doing: the status line says so, no box.
    if (reply.cause == FtpError::Cause::Aborted)
        return;
    // A lost connection has already put the page in its disconnected state: this box is
    // the one word about it.
    const QString lost = reply.cause == FtpError::Cause::ConnectionLost && !IdFTP1->connected()
                             ? QStringLiteral("\nA conexão com o servidor FTP foi encerrada.")
                             : QString();
    prompts_.confirm(reply.error + lost, Buttons::Ok, Icon::Error);
}

void FtpPage::clearListing()
{
    // The list box is emptied first, and DirectoryListBoxDrawItem ignores any row beyond listing_,
    // so no row is drawn from a listing being freed.
    DirectoryListBox->clear();
    // Freeing the longest listing allowed takes tens of milliseconds: not on this thread.
    QThreadPool::globalInstance()->start(
        [old = std::exchange(listing_, {})]() mutable { old = {}; });
    // The row "Deletar" was meant for is gone: it must not fall back on the ingest file.
    if (tagOf(DirectoryListBox) == 1) {
        BtDeletar->setEnabled(false);
        setTagOf(DirectoryListBox, 0);
    }
}

void FtpPage::RgFtpClick()
{
    BtConectar->setEnabled(true);
}

void FtpPage::BtConectarClick()
{
    // A second press while connecting cancels the attempt.
    if (connecting_) {
        if (passwordWait_) {
            // Still waiting for the credential store: nothing was sent yet.
            disconnect(passwordWait_);
            passwordWait_ = {};
            connecting_ = false;
            return;
        }
        IdFTP1->abort(); // gives the attempt up; it then fails as any other
        return;
    }
    if (IdFTP1->connected()) {
        // A running transfer is aborted before QUIT is sent.
        if (TransferrignData)
            IdFTP1->abort();
        IdFTP1->quit();
        BtConectar->setText(QStringLiteral("Conectar"));
        clearListing();
        return;
    }
    const int profile = rgFtpItems_->checkedId();
    // When no profile is checked (id -1), account_ still holds the values from the previous
    // connection.
    if (profile < 0 || profile > 2) {
        connecting_ = true;
        connectWithAccount(); // the values of the last connection stay
        return;
    }
    const QString servers[] = {state_.g_Server1, state_.g_Server2, state_.g_Server3};
    const QString logins[] = {state_.g_Login1, state_.g_Login2, state_.g_Login3};
    connecting_ = true;
    withPassword(QStringLiteral("pass%1").arg(profile + 1),
                 [this, server = servers[profile], login = logins[profile]](const QString& pass) {
                     account_ = {server, login, pass};
                     connectWithAccount();
                 });
}

void FtpPage::withPassword(const QString& name, const std::function<void(const QString&)>& then,
                           bool fresh) {
    SecretStore& secrets = SecretStore::instance();
    const SecretStore::Answer answer = secrets.answer(name);
    switch (answer.state) {
    case SecretStore::State::Known:
        if (answer.stored) {
            then(answer.text); // empty only when stored empty
            return;
        }
        passwordUnreadable(QStringLiteral("nenhuma senha está guardada para este servidor."));
        return;
    case SecretStore::State::Unreadable:
        if (!fresh) {
            // An earlier answer: the store may have been unlocked since. Ask it again.
            secrets.read({name});
            withPassword(name, then, true);
            return;
        }
        // Never a login with an empty password: the operator is told.
        passwordUnreadable(answer.error);
        return;
    case SecretStore::State::Reading:
        // The store answers on its own thread; the connection goes on when it has.
        passwordWait_ = connect(&secrets, &SecretStore::answered, this,
                                [this, name, then](const QString& answered) {
                                    // The signal fires for every secret read, and only this name's
                                    // answer continues the login.
                                    if (answered != name)
                                        return;
                                    // The name and the continuation are copied out of the lambda's
                                    // captures before the connection that holds them is dropped.
                                    const QString again = name;
                                    const auto next = then;
                                    disconnect(passwordWait_);
                                    passwordWait_ = {};
                                    withPassword(again, next, true);
                                });
        return;
    }
}

void FtpPage::passwordUnreadable(const QString& reason) {
    // Clearing connecting_ makes the next press of "Conectar" start a new attempt rather than
    // cancel one.
    connecting_ = false;
    prompts_.confirm(
        QStringLiteral("A senha do servidor FTP não pôde ser lida do cofre de senhas: %1")
            .arg(reason),
        Buttons::Ok, Icon::Error);
}

void FtpPage::connectWithAccount()
{
    // A control character would reach the server as a command of its own.
    if (const QString refused = FtpConnection::refusedAccount(account_); !refused.isEmpty()) {
        connecting_ = false;
        prompts_.confirm(refused, Buttons::Ok, Icon::Error);
        return;
    }
    IdFTP1->connectTo(account_, [this](const FtpReply& reply) {
        if (!reply.ok) {
            connectionFailed();
            return;
        }
        // A listing from an earlier session is removed before the first folder is listed.
        clearListing();
        // connecting_ is still true here, so ChageDir reports nothing itself; a failure shows only
        // connectionFailed's message.
        ChageDir("/", [this](bool listed) {
            if (!listed) {
                connectionFailed();
                return;
            }
            // The attempt counts as finished only once the root folder has been listed.
            connecting_ = false;
            BtConectar->setText(QStringLiteral("Desconectar"));
        });
    });
}

void FtpPage::connectionFailed()
{
    connecting_ = false;
    // "Conectar" stays disabled until a profile is chosen again, because RgFtpClick re-enables it.
    BtConectar->setEnabled(false);
    rgFtpItems_->setExclusive(false); // an exclusive group cannot show no choice
    if (QAbstractButton* checked = rgFtpItems_->checkedButton()) {
        // The blocker keeps the unchecking from reaching RgFtpClick, which would otherwise enable
        // "Conectar" again.
        const QSignalBlocker quiet(rgFtpItems_);
        checked->setChecked(false);
    }
    rgFtpItems_->setExclusive(true);
    // The half-open connection is closed, whether the failure came at login or at the first
    // listing.
    IdFTP1->quit();
    prompts_.inform(QStringLiteral(
        " Não foi possível estabelecer a conexão. Verifique os dados do servidor FTP"));
}

void FtpPage::ChageDir(const QByteArray& DirName, std::function<void(bool)> then)
{
    // The value is taken when the call starts, so both callbacks use the same setting even after
    // connecting_ changes.
    const bool quiet = connecting_; // during the connection its own message speaks
    IdFTP1->changeDir(DirName, [this, quiet, then](const FtpReply& changed) {
        if (!changed.ok) {
            if (!quiet)
                reportFailure(changed); // the listing stays as it was
            if (then)
                then(false);
            return;
        }
        // The old listing is removed only after CWD succeeds, so a refused folder leaves the
        // previous rows usable.
        clearListing();
        IdFTP1->list([this, quiet, then](const FtpReply& listed) {
            if (!listed.ok) {
                if (!quiet)
                    reportFailure(listed); // the listing stays empty
                if (then)
                    then(false);
                return;
            }
            // One row per raw line, sorted by its text as the list keeps it; the rows are
            // drawn from the parsed entries in the server's order.
            DirectoryListBox->setRows(listed.rows);
            // The entries and the folder they came from are replaced together, so entryPath and
            // later commands name files in the folder that was listed.
            listing_ = listed.entries;
            listingFolder_ = listed.folder;
            if (then)
                then(true);
        });
    });
}

void FtpPage::DirectoryListBoxDrawItem(QPainter& painter, int row, const QRect& rect, bool selected)
{
    const QColor fill = selected ? kSelectedFill : palette().color(QPalette::Base);
    const QColor text =
        selected ? QColor(Qt::white) : DirectoryListBox->palette().color(QPalette::Text);
    // The colours are chosen first, but a row with no entry returns before anything is painted.
    if (row < 0 || row >= listing_.size())
        return; // a row without a parsed entry is not drawn
    const FtpEntry& entry = listing_[row];
    painter.setFont(DirectoryListBox->font());
    painter.fillRect(rect, fill);
    painter.setPen(text);

    // A missing size shows as "-1", and links and other kinds are shown as "File".
    const QStringList cells = {printableName(entry.name), QString::number(entry.size),
                               entry.kind == FtpEntry::Kind::Directory ? QStringLiteral("Directory")
                                                                       : QStringLiteral("File"),
                               entry.modified.isValid() ? ftpDateText(entry.modified, locale())
                                                        : QString()};
    int left = rect.left();
    for (int column = 0; column < cells.size(); ++column) {
        // Columns follow the header as it is now.
        const int width = HeaderControl1->sectionSize(column);
        // Each cell starts where the previous header section ended, so resizing a column moves
        // every later cell.
        const QRect cell(left, rect.top(), width, rect.height());
        if (column > 0)
            painter.fillRect(cell, fill);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop, cells[column]);
        left += width;
    }
}

void FtpPage::HeaderControl1SectionResize()
{
    // Only a repaint is needed, since every cell reads the header's section sizes when it is
    // drawn.
    DirectoryListBox->viewport()->update();
}

void FtpPage::DirectoryListBoxClick()
{
    // A row of the remote listing is what "Deletar" acts on now.
    const int row = DirectoryListBox->currentRow();
    if (row < 0 || row >= listing_.size())
        return;
    // This marks a server row as the target; ingestSelectionChanged marks the ingest file as the
    // target with tag 2.
    setTagOf(DirectoryListBox, 1);
    BtDeletar->setEnabled(true);
}

void FtpPage::ingestSelectionChanged(bool fileSelected)
{
    BtDeletar->setEnabled(fileSelected);
    // Choosing the ingest file replaces any server row as "Deletar"'s target, and clearing it
    // leaves no target.
    setTagOf(DirectoryListBox, fileSelected ? 2 : 0);
}

void FtpPage::DirectoryListBoxDblClick()
{
    if (!IdFTP1->connected()) {
        notConnected();
        return;
    }
    // The save folder is reset to the ingest folder each time, so a download starts there rather
    // than where the last one went.
    saveFolder_ = downloadFolder();
    const int row = DirectoryListBox->currentRow();
    if (row >= 0 && row < listing_.size() && listing_[row].kind == FtpEntry::Kind::Directory) {
        ChageDir(entryPath(row));
        return;
    }
    // For a double-click, "Yes" to an existing file resumes it. An invalid row is reported by
    // downloadEntry.
    downloadEntry(row, Meaning::YesResumes, {});
}

void FtpPage::DownloadButtonClick()
{
    if (!IdFTP1->connected()) {
        notConnected();
        return;
    }
    saveFolder_ = downloadFolder();
    const int row = DirectoryListBox->currentRow();
    if (row >= 0 && row < listing_.size() && listing_[row].kind == FtpEntry::Kind::Directory) {
        ChageDir(entryPath(row));
        return;
    }
    // For the button, "Yes" overwrites. `always` runs on every path out of downloadEntry,
    // including a cancel or an error.
    downloadEntry(row, Meaning::YesOverwrites, [this] {
        if (links_.refreshIngestList)
            links_.refreshIngestList();
        BtConectar->setEnabled(true);
    });
}

QString FtpPage::downloadFolder() const {
    // Never a relative path: it would resolve against the program's current folder.
    const QString ingest = state_.g_IngestDir.trimmed();
    // An empty ingest setting falls back to the home folder, and a relative one is resolved to an
    // absolute path once, here.
    return QDir(ingest.isEmpty() ? QDir::homePath() : ingest).absolutePath();
}

void FtpPage::notConnected() {
    prompts_.confirm(QStringLiteral("Não conectado ao servidor FTP."), Buttons::Ok, Icon::Error);
}

void FtpPage::downloadEntry(int row, Meaning meaning, std::function<void()> always)
{
    // Every exit path calls finish, so `always` runs exactly once whatever the outcome.
    auto finish = [always] {
        if (always)
            always();
    };
    if (row < 0 || row >= listing_.size()) {
        finish();
        prompts_.confirm(QStringLiteral("Nenhum arquivo do servidor está selecionado."),
                         Buttons::Ok, Icon::Error);
        return;
    }
    // The entry is copied, because listing_ may be replaced before the size and download callbacks
    // run.
    const FtpEntry entry = listing_[row];
    // The server's name is outside input: only its last part is offered, in the folder.
    const QString proposed = safeLocalName(entry.name);
    const QString start = QDir(saveFolder_).filePath(proposed);
    const std::optional<QString> chosen =
        prompts_.saveFile(QStringLiteral("Salvar como"), start, QString(), QString());
    // A cancelled dialog, or an empty path, ends the download without contacting the server.
    if (!chosen || chosen->isEmpty()) {
        finish();
        return;
    }
    const QString local = *chosen;
    // The next download offers the folder chosen here.
    saveFolder_ = QFileInfo(local).absolutePath();

    // The folder is captured now, because a later listing may change listingFolder_ before the
    // callbacks run.
    const QByteArray folder = listingFolder_;
    IdFTP1->size(folder, entry.rawName, [this, folder, entry, local, meaning,
                                         finish](const FtpReply& sized) {
        if (!sized.ok) {
            finish();
            reportFailure(sized);
            return;
        }
        // IdFTP1WorkBegin falls back on this size when the transfer announces no total.
        g_TransferSize = sized.size;
        FtpGetMode mode = FtpGetMode::New;
        if (QFileInfo::exists(local)) {
            // Yes and No swap meaning by caller. For YesResumes, Yes resumes and No overwrites;
            // for YesOverwrites, Yes overwrites and No resumes. Any other answer cancels. When no
            // local file exists, the mode stays New.
            const bool yesResumes = meaning == Meaning::YesResumes;
            const Answer answer = prompts_.confirm(
                yesResumes
                    ? QStringLiteral("File aready exists. Do you want to resume the "
                                     "download operation?")
                    : QStringLiteral("O arquivo já existe. Voce gostaria de sobrescreve-lo?"),
                Buttons::YesNoCancel);
            if (answer == Answer::Yes)
                mode = yesResumes ? FtpGetMode::Resume : FtpGetMode::Overwrite;
            else if (answer == Answer::No)
                mode = yesResumes ? FtpGetMode::Overwrite : FtpGetMode::Resume;
            else {
                finish();
                return;
            }
        }
        // A server that refuses SIZE still gave the size in its listing, but only a file's
        // row gives the file's size: a link's is the link's own length.
        const qint64 expected = sized.size >= 0                      ? sized.size
                                : entry.kind == FtpEntry::Kind::File ? entry.size
                                                                     : -1;
        IdFTP1->get(folder, entry.rawName, local, mode, expected,
                    [this, finish](const FtpReply& got) {
                        // finish runs before any error box, so the buttons are back in their usual
                        // state while the box is open.
                        finish();
                        if (!got.ok)
                            reportFailure(got);
                    });
    });
}

void FtpPage::UploadButtonClick()
{
    // The ingest file is read before the connection check, but it is used only after that check.
    const QString file = links_.ingestFile ? links_.ingestFile() : QString();
    if (!IdFTP1->connected()) {
        notConnected();
        return;
    }
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        prompts_.confirm(QStringLiteral("Nenhum arquivo de ingest está selecionado."), Buttons::Ok,
                         Icon::Error);
        return;
    }
    // The remote name is the local file name's UTF-8 bytes, uploaded into the folder that is
    // listed now.
    const QByteArray name = QFileInfo(file).fileName().toUtf8();
    const QByteArray folder = listingFolder_;
    // Only a failed SIZE call stops the upload; a reply with no size (-1) still goes on to put.
    IdFTP1->size(folder, name, [this, file, folder, name](const FtpReply& sized) {
        if (!sized.ok) {
            reportFailure(sized);
            return;
        }
        g_TransferSize = sized.size;
        showStatus(QStringLiteral("Conexão OK!"));
        IdFTP1->put(file, folder, name, [this, folder](const FtpReply& sent) {
            if (!sent.ok) {
                // The server's folder may hold other files now: the listing shows them.
                if (!IdFTP1->connected()) {
                    uploadFinished();
                    reportFailure(sent);
                    return;
                }
                // The folder is relisted whether or not that succeeds, and the upload's own error
                // is reported afterwards.
                ChageDir(folder, [this, sent](bool) {
                    uploadFinished();
                    reportFailure(sent);
                });
                return;
            }
            // The success message depends on the relisting, while uploadFinished runs in either
            // case.
            ChageDir(folder, [this](bool listed) {
                if (listed)
                    showStatus(QStringLiteral(" enviado com sucesso"));
                uploadFinished();
            });
        });
    });
}

void FtpPage::uploadFinished() {
    // The status and the bar are reset only while connected, since a disconnect has already set
    // its own status.
    if (IdFTP1->connected()) {
        showStatus(QStringLiteral("processo concluído"));
        ProgressBar1->setValue(0);
    }
    // Connected or not (then "Conectar" opens again), the button is the operator's.
    BtConectar->setEnabled(true);
}

void FtpPage::BtDeletarClick()
{
    // The question says what goes, so that it cannot be taken for another file.
    const QString question = QStringLiteral("Tem certeza que quer deletar o arquivo ? ");
    const int row = DirectoryListBox->currentRow();
    // The tag decides the target, so a delete never falls back from a server row to the ingest
    // file.
    if (tagOf(DirectoryListBox) == 1) {
        // The operator chose a server's row: nothing else is ever deleted instead.
        if (!IdFTP1->connected() || row < 0 || row >= listing_.size()) {
            setTagOf(DirectoryListBox, 0);
            BtDeletar->setEnabled(false);
            notConnected();
            return;
        }
        // The entry and folder are copied before the blocking question and the asynchronous
        // delete, either of which may come after a relisting.
        const FtpEntry entry = listing_[row];
        const QByteArray folder = listingFolder_;
        const QString target = printableName(readableName(entryPath(row)));
        if (prompts_.confirm(question + QLatin1Char('\n') + target +
                                 QStringLiteral(" no servidor"),
                             Buttons::YesNo) == Answer::Yes) {
            // After either result, a connected page relists the folder the entry came from.
            auto relist = [this, folder](const FtpReply& removed) {
                if (!removed.ok)
                    reportFailure(removed);
                if (IdFTP1->connected())
                    ChageDir(folder);
            };
            // Folders are removed with removeDir and anything else with deleteFile, based on the
            // kind the listing gave.
            if (entry.kind == FtpEntry::Kind::Directory)
                IdFTP1->removeDir(folder, entry.rawName, relist);
            else
                IdFTP1->deleteFile(folder, entry.rawName, relist);
        }
        // The target is cleared whatever the answer, so a second press needs a fresh choice.
        setTagOf(DirectoryListBox, 0);
        BtDeletar->setEnabled(false);
        return;
    }
    // Only an ingest file the operator chose last, and still chosen.
    if (tagOf(DirectoryListBox) != 2 || !links_.ingestFlagged || !links_.ingestFlagged())
        return;
    const QString file = links_.ingestFile();
    if (prompts_.confirm(question + QLatin1Char('\n') + QDir::toNativeSeparators(file),
                         Buttons::YesNo) == Answer::Yes) {
        // A file that is in use or already gone is passed over: the list shows the outcome.
        if (!file.isEmpty() && QFileInfo(file).isFile())
            QFile::remove(file);
    }
    if (links_.refreshIngestList)
        links_.refreshIngestList();
    setTagOf(DirectoryListBox, 0);
    BtDeletar->setEnabled(false);
}

QByteArray FtpPage::entryPath(int row) const
{
    // `row` must index listing_. With folder "/" and name "a" the path is "/a", and with "/pub" it
    // is "/pub/a".
    const QByteArray& name = listing_[row].rawName;
    return listingFolder_.endsWith('/') ? listingFolder_ + name : listingFolder_ + '/' + name;
}

void FtpPage::IdFTP1Connected()
{
    showStatus(QStringLiteral("Conectado!"));
}

void FtpPage::IdFTP1Disconnected()
{
    showStatus(QStringLiteral("Desconectado"));
    // During an attempt, connectionFailed or the connect callback updates the page, so this
    // handler changes nothing more.
    if (connecting_)
        return; // the attempt's own end speaks
    // Closed by the operator, or by the server (an idle time-out's "421", a reset): the
    // page shows what is true, and "Conectar" opens again.
    BtConectar->setText(QStringLiteral("Conectar"));
    clearListing();
}

void FtpPage::IdFTP1Status(const QString& text)
{
    showStatus(text);
}

void FtpPage::setBarMaximum(qint64 total)
{
    // A zero range makes QProgressBar show a busy indicator, and the shift is reset so that byte
    // counts are not scaled.
    if (total <= 0) {
        ProgressBar1->setRange(0, 0); // no size known: a busy bar
        barShift_ = 0;
        return;
    }
    const ProgressScale scale = progressScaleFor(total);
    barShift_ = scale.shift;
    // Progress values are bytes shifted right by barShift_, which keeps large totals within the
    // bar's int range; the maximum is at least 1, so the bar never falls back to busy mode.
    ProgressBar1->setRange(0, std::max(scale.maximum, 1));
}

void FtpPage::IdFTP1WorkBegin(qint64 total)
{
    TransferrignData = true;
    g_TransferStart.start();
    // The transfer's own total comes first, then the size from SIZE; when both are 0 or less, the
    // bar is busy.
    setBarMaximum(total > 0 ? total : g_TransferSize);
}

void FtpPage::IdFTP1Work(qint64 bytes)
{
    const double elapsed_s = g_TransferStart.isValid() ? g_TransferStart.elapsed() / 1000.0 : 0;
    // The rate is in KiB/s over the whole transfer: 2 MiB after 4 s gives 512.
    if (elapsed_s > 0)
        g_TransferRate = double(bytes) / 1024.0 / elapsed_s;
    // The bar stays still while it is busy (maximum 0) or before a rate exists, and the shifted
    // value is clamped to the maximum.
    if (g_TransferRate > 0 && ProgressBar1->maximum() > 0)
        ProgressBar1->setValue(int(std::min<qint64>(bytes >> barShift_, ProgressBar1->maximum())));
}

void FtpPage::IdFTP1WorkEnd(bool complete)
{
    TransferrignData = false;
    // Clearing the stored size keeps a later transfer with no announced total from using this
    // file's size.
    g_TransferSize = 0;
    showStatus(complete ? QStringLiteral("Transferencia completa.")
                        : QStringLiteral("Transferência interrompida."));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
}

} // namespace zj8
