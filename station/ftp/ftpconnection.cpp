#include "ftpconnection.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/socket.h>

namespace zj8 {

namespace {

constexpr qint64 kWorkReportInterval_ms = 40;
// A resume asks for this much of the local file's end again: the server's bytes there must
// be the file's, or it did not restart where it was asked to.
constexpr qint64 kResumeOverlap = 64 * 1024;
// The longest file name most file systems take, in bytes.
constexpr qsizetype kMaxNameBytes = 255;

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

// Failures after which the server is out of reach: the connection is then closed.
bool connectionLost(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_WEIRD_SERVER_REPLY:
        return true;
    default:
        return false;
    }
}

QString printable(const QByteArray& text)
{
    return printableName(readableName(text)).trimmed();
}

// A control character (CR, LF, NUL, any C0) sent inside a command line would end it or
// start another command.
bool hasControl(const QByteArray& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x20; });
}

void checkCommandName(const QByteArray& name)
{
    if (name.isEmpty() || hasControl(name))
        throw FtpError(QStringLiteral("Nome inválido no servidor: \"%1\"")
                           .arg(printable(name)),
                       FtpError::Cause::Failed);
}

} // namespace

struct FtpConnection::Handle {
    EasyPtr easy{curl_easy_init()};
    ListPtr quote;
    char error[CURL_ERROR_SIZE] = {};
    QList<QByteArray> replies; // the server's answers during the last call
};

// The data of one call: where LIST and RETR bytes go, where STOR bytes come from.
struct FtpConnection::Transfer {
    QByteArray* buffer = nullptr;
    QIODevice* sink = nullptr;
    QIODevice* source = nullptr;
    bool reported = true; // work reports for the operator
    qint64 offset = 0;    // where in the file the server's bytes start
    QByteArray overlap;   // a resume: the local bytes the server's first bytes must equal
    qint64 checked = 0;   // of `overlap`, confirmed so far
    qint64 lines = 0;     // line ends in `buffer`
    qint64 moved = 0;
    qint64 done = 0; // bytes moved by the call, once it ended
    QString localError;
    QElapsedTimer sinceReport;
};

namespace {

// Reports the end of the work of a transfer once, complete only when told so.
class WorkEnd {
public:
    explicit WorkEnd(std::function<void(bool)> report) : report_(std::move(report)) {}
    ~WorkEnd()
    {
        if (report_)
            report_(complete_);
    }
    WorkEnd(const WorkEnd&) = delete;
    WorkEnd& operator=(const WorkEnd&) = delete;
    void complete() { complete_ = true; }

private:
    std::function<void(bool)> report_;
    bool complete_ = false;
};

QString resumeRefused(qint64 from)
{
    return QStringLiteral("o servidor não retomou a transferência do byte %1 (os dados que "
                          "enviou não continuam o arquivo local, que ficou como estava)")
        .arg(from);
}

// `prefix` + `name` + `suffix` within the longest file name: a long name keeps its start
// (never cut inside a UTF-8 character) and a short hash of the whole, so that two long
// names stay apart.
QByteArray fittedName(const QByteArray& prefix, const QByteArray& name, const QByteArray& suffix)
{
    if (prefix.size() + name.size() + suffix.size() <= kMaxNameBytes)
        return prefix + name + suffix;
    const QByteArray tag =
        '~' + QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(8);
    qsizetype keep = kMaxNameBytes - prefix.size() - suffix.size() - tag.size();
    while (keep > 0 && (uchar(name[keep]) & 0xc0) == 0x80)
        --keep;
    return prefix + name.left(keep) + tag + suffix;
}

QByteArray joinPath(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// An absolute folder as the path of a URL: "%2F" first, so that it is not taken relative
// to the login folder; each part's bytes percent-encoded as they are.
QByteArray folderUrlPath(const QByteArray& folder)
{
    if (hasControl(folder))
        throw FtpError(QStringLiteral("Pasta inválida no servidor: \"%1\"").arg(printable(folder)),
                       FtpError::Cause::Failed);
    QByteArray path = "%2F";
    for (const QByteArray& part : folder.split('/')) {
        if (!part.isEmpty())
            path += part.toPercentEncoding() + '/';
    }
    return path;
}

} // namespace

FtpConnection::FtpConnection(Reports reports) : reports_(std::move(reports))
{
    globalInit();
}

FtpConnection::~FtpConnection()
{
    close();
}

bool FtpConnection::isOpen() const
{
    return open_;
}

void FtpConnection::status(const QString& text) const
{
    if (reports_.status)
        reports_.status(text);
}

QString FtpConnection::refusedAccount(const Account& account) {
    const std::pair<QString, QString> fields[] = {
        {QStringLiteral("O endereço do servidor FTP"), account.server},
        {QStringLiteral("O usuário do servidor FTP"), account.user},
        {QStringLiteral("A senha do servidor FTP"), account.password},
    };
    for (const auto& [field, text] : fields) {
        if (hasControl(text.toUtf8()))
            return QStringLiteral("%1 contém um caractere de controle (uma quebra de linha, "
                                  "por exemplo): nada foi enviado ao servidor. Corrija-o na "
                                  "configuração.")
                .arg(field);
    }
    return {};
}

void FtpConnection::open(const Account& account)
{
    close();
    if (const QString refused = refusedAccount(account); !refused.isEmpty())
        throw FtpError(refused, FtpError::Cause::Failed);
    account_ = account;
    const QString server = account.server.trimmed();
    if (server.isEmpty() || server.contains(QLatin1Char('/')) || server.contains(QLatin1Char('@')))
        throw FtpError(
            QStringLiteral("Endereço de servidor FTP inválido: \"%1\"").arg(printableName(server)),
            FtpError::Cause::ConnectionLost);
    handle_ = std::make_unique<Handle>();
    if (!handle_->easy)
        throw FtpError(QStringLiteral("Sem memória para a conexão FTP"),
                       FtpError::Cause::ConnectionLost);
    status(QStringLiteral("Conectando a %1.").arg(server));
    prepare(QByteArray());
    curl_easy_setopt(handle_->easy.get(), CURLOPT_NOBODY, 1L);
    try {
        perform(QStringLiteral("Conexão com %1").arg(server));
    } catch (const FtpError&) {
        handle_.reset();
        open_ = false;
        throw;
    }
    const char* entry = nullptr;
    curl_easy_getinfo(handle_->easy.get(), CURLINFO_FTP_ENTRY_PATH, &entry);
    currentDir_ = entry && *entry ? QByteArray(entry) : QByteArray("/");
    open_ = true;
}

void FtpConnection::close()
{
    if (!handle_)
        return;
    status(QStringLiteral("Desconectando."));
    if (open_) {
        // Our own QUIT, bounded: the one libcurl sends when the handle goes would wait the
        // whole response time-out on a silent server.
        try {
            prepare(QByteArray());
            CURL* easy = handle_->easy.get();
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 500L);
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L); // no meter on stderr
            handle_->quote.reset(curl_slist_append(nullptr, "QUIT"));
            curl_easy_setopt(easy, CURLOPT_QUOTE, handle_->quote.get());
            curl_easy_perform(easy);
        } catch (const FtpError&) {
        }
    }
    handle_.reset();
    open_ = false;
}

void FtpConnection::prepare(const QByteArray& pathInUrl)
{
    if (!handle_)
        throw FtpError(QStringLiteral("Não conectado ao servidor FTP"),
                       FtpError::Cause::ConnectionLost);
    CURL* easy = handle_->easy.get();
    checkStillOpen();
    // Options are set afresh for each call; the connection itself stays in the handle.
    curl_easy_reset(easy);
    handle_->quote.reset();
    const QByteArray url = "ftp://" + account_.server.trimmed().toUtf8() + '/' + pathInUrl;
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_USERNAME, account_.user.toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, account_.password.toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L); // binary
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    // A silent server is a failed command, never a wait of minutes.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kResponseTimeout_s);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeout_s);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kResponseTimeout_s);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle_->error);
    handle_->error[0] = '\0';
    handle_->replies.clear();
    curl_easy_setopt(
        easy, CURLOPT_HEADERFUNCTION,
        +[](char* data, size_t size, size_t count, void* user) -> size_t {
            auto* replies = static_cast<QList<QByteArray>*>(user);
            if (replies->size() < 64)
                replies->append(QByteArray(data, qsizetype(size * count)).trimmed());
            return size * count;
        });
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &handle_->replies);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // Calls without data still get file facts as text here: not for stdout.
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
}

void FtpConnection::checkStillOpen() {
    // Between commands a server says nothing: words waiting on the control connection
    // (an idle time-out's "421") or its end mean the server closed the session. Found
    // here, it is a lost connection, never a silent new login under the command.
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (!open_ ||
        curl_easy_getinfo(handle_->easy.get(), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD)
        return;
    char words[256];
    const ssize_t got = ::recv(socket, words, sizeof words, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    QString detail = QStringLiteral("a conexão foi fechada pelo servidor.");
    if (got > 0)
        detail = printable(QByteArray(words, got).split('\n').first());
    handle_.reset();
    open_ = false;
    throw FtpError(QStringLiteral("O servidor FTP encerrou a sessão: %1").arg(detail),
                   FtpError::Cause::ConnectionLost);
}

void FtpConnection::perform(const QString& what, Transfer* transfer, Interrupt interrupt)
{
    CURL* easy = handle_->easy.get();
    struct Context {
        const Reports* reports;
        Transfer* transfer;
        Interrupt interrupt;
    } context{&reports_, transfer, interrupt};
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &context);
    // Runs on the calling thread, several times a second while the call waits or moves data.
    curl_easy_setopt(
        easy, CURLOPT_XFERINFOFUNCTION,
        +[](void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) -> int {
            auto* c = static_cast<Context*>(user);
            if (c->reports->closing && c->reports->closing())
                return 1;
            if (c->interrupt == Interrupt::ByAbort && c->reports->aborted &&
                c->reports->aborted())
                return 1;
            Transfer* t = c->transfer;
            if (t && t->reported && c->reports->work &&
                t->sinceReport.elapsed() >= kWorkReportInterval_ms) {
                const qint64 moved = qint64(std::max(downloaded, uploaded));
                if (moved != t->moved) {
                    t->moved = moved;
                    t->sinceReport.restart();
                    c->reports->work(t->offset + moved);
                }
            }
            return 0;
        });
    if (transfer) {
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION,
            +[](char* data, size_t size, size_t count, void* user) -> size_t {
                auto* t = static_cast<Transfer*>(user);
                const qint64 bytes = qint64(size * count);
                if (t->buffer) {
                    if (t->buffer->size() + bytes > kMaxListingBytes) {
                        t->localError = QStringLiteral("a listagem passa de %1 MiB")
                                            .arg(kMaxListingBytes >> 20);
                        return 0;
                    }
                    t->lines += std::count(data, data + bytes, '\n');
                    if (t->lines > kMaxListingEntries) {
                        t->localError = QStringLiteral("a listagem passa de %1 entradas")
                                            .arg(kMaxListingEntries);
                        return 0;
                    }
                    t->buffer->append(data, bytes);
                    return size_t(bytes);
                }
                qint64 used = 0;
                if (t->checked < t->overlap.size()) {
                    used = std::min(bytes, t->overlap.size() - t->checked);
                    if (std::memcmp(data, t->overlap.constData() + t->checked, size_t(used)) != 0) {
                        t->localError = resumeRefused(t->offset + t->overlap.size());
                        return 0;
                    }
                    t->checked += used;
                }
                if (!t->sink || t->sink->write(data + used, bytes - used) != bytes - used) {
                    t->localError = t->sink ? t->sink->errorString() : QString();
                    return 0;
                }
                return size_t(bytes);
            });
        curl_easy_setopt(easy, CURLOPT_READDATA, transfer);
        curl_easy_setopt(
            easy, CURLOPT_READFUNCTION,
            +[](char* data, size_t size, size_t count, void* user) -> size_t {
                auto* t = static_cast<Transfer*>(user);
                const qint64 n = t->source->read(data, qint64(size * count));
                if (n < 0) {
                    t->localError = t->source->errorString();
                    return CURL_READFUNC_ABORT;
                }
                return size_t(n);
            });
        transfer->sinceReport.start();
        if (transfer->reported && reports_.workBegin)
            reports_.workBegin(transfer->source ? transfer->source->size() : 0);
    }

    const CURLcode code = curl_easy_perform(easy);

    if (transfer) {
        curl_off_t down = 0, up = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
        transfer->done = qint64(std::max(down, up));
        if (code == CURLE_OK && transfer->reported && reports_.work)
            reports_.work(transfer->offset + transfer->done);
    }
    if (code == CURLE_OK)
        return;

    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw FtpError(QStringLiteral("%1: interrompida.").arg(what), FtpError::Cause::Aborted);
    QString detail;
    if (transfer && !transfer->localError.isEmpty()) {
        detail = transfer->localError; // ours, not the server's words about the cut
    } else {
        for (const QByteArray& reply : handle_->replies) {
            if (reply.startsWith('4') || reply.startsWith('5'))
                detail = printable(reply); // the server's own words say most
        }
    }
    if (detail.isEmpty())
        detail = QString::fromUtf8(*handle_->error ? handle_->error : curl_easy_strerror(code));
    // "421": the server closes the connection (an idle time-out, a shutdown).
    const bool lost = connectionLost(code) ||
                      std::any_of(handle_->replies.cbegin(), handle_->replies.cend(),
                                  [](const QByteArray& r) { return r.startsWith("421"); });
    if (lost)
        open_ = false;
    throw FtpError(QStringLiteral("%1 falhou: %2").arg(what, detail),
                   lost ? FtpError::Cause::ConnectionLost : FtpError::Cause::Failed);
}

QByteArray FtpConnection::changeDir(const QByteArray& dir)
{
    checkCommandName(dir);
    const QByteArray target = dir.startsWith('/') ? dir : joinPath(currentDir_, dir);
    prepare(folderUrlPath(target));
    curl_easy_setopt(handle_->easy.get(), CURLOPT_NOBODY, 1L);
    handle_->quote.reset(curl_slist_append(nullptr, "PWD"));
    curl_easy_setopt(handle_->easy.get(), CURLOPT_POSTQUOTE, handle_->quote.get());
    perform(QStringLiteral("A mudança para a pasta \"%1\"").arg(printable(dir)));

    // 257 "/the/folder" is the current directory ("" inside stands for ").
    QByteArray found;
    for (const QByteArray& reply : handle_->replies) {
        if (!reply.startsWith("257 "))
            continue;
        const qsizetype open = reply.indexOf('"');
        if (open < 0)
            continue;
        QByteArray path;
        for (qsizetype i = open + 1; i < reply.size(); ++i) {
            if (reply[i] == '"') {
                if (i + 1 < reply.size() && reply[i + 1] == '"') {
                    path += '"';
                    ++i;
                    continue;
                }
                found = path;
                break;
            }
            path += reply[i];
        }
    }
    currentDir_ = found.startsWith('/') ? found : target;
    return currentDir_;
}

QByteArray FtpConnection::listFolder(const QByteArray& folder, bool reported)
{
    prepare(folderUrlPath(folder));
    QByteArray lines;
    Transfer transfer;
    transfer.buffer = &lines;
    transfer.reported = reported;
    WorkEnd end(reported ? reports_.workEnd : std::function<void(bool)>());
    perform(QStringLiteral("A listagem de \"%1\"").arg(printable(folder)), &transfer);
    end.complete();
    return lines;
}

QByteArray FtpConnection::list()
{
    return listFolder(currentDir_, true);
}

qint64 FtpConnection::size(const QByteArray& folder, const QByteArray& name)
{
    checkCommandName(name);
    prepare(folderUrlPath(folder) + name.toPercentEncoding());
    curl_easy_setopt(handle_->easy.get(), CURLOPT_NOBODY, 1L);
    try {
        perform(QStringLiteral("O tamanho de \"%1\"").arg(printable(name)));
    } catch (const FtpError& failure) {
        if (failure.cause() == FtpError::Cause::Failed)
            return -1; // no such file, or the server keeps its size to itself
        throw;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(handle_->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return qint64(length);
}

// The server's size of a file: SIZE, or the folder's listing when SIZE is refused.
qint64 FtpConnection::confirmedSize(const QByteArray& folder, const QByteArray& name)
{
    if (const qint64 bytes = size(folder, name); bytes >= 0)
        return bytes;
    const QList<FtpEntry> entries =
        parseFtpListing(listFolder(folder, false), QDateTime::currentDateTime());
    for (const FtpEntry& entry : entries) {
        // A link's size is its own length, not its target's.
        if (entry.rawName == name && entry.kind == FtpEntry::Kind::File)
            return entry.size;
    }
    return -1;
}

void FtpConnection::retrieve(const QByteArray& folder, const QByteArray& name,
                             const QString& localPath, FtpGetMode mode, qint64 expectedSize)
{
    checkCommandName(name);
    const QString what = QStringLiteral("O download de \"%1\"").arg(printable(name));
    Transfer transfer;
    std::unique_ptr<QFileDevice> file;
    if (mode == FtpGetMode::Resume) {
        auto append = std::make_unique<QFile>(localPath);
        if (!append->open(QIODevice::WriteOnly | QIODevice::Append))
            throw FtpError(QStringLiteral("%1 falhou: %2").arg(what, append->errorString()),
                           FtpError::Cause::Failed);
        // The restart is asked a little early: what the server sends first must be the
        // file's own end before anything is appended.
        const qint64 held = append->size();
        const qint64 overlap = std::min(kResumeOverlap, held);
        QFile tail(localPath);
        if (!tail.open(QIODevice::ReadOnly) || !tail.seek(held - overlap) ||
            (transfer.overlap = tail.read(overlap)).size() != overlap)
            throw FtpError(QStringLiteral("%1 falhou: %2").arg(what, tail.errorString()),
                           FtpError::Cause::Failed);
        transfer.offset = held - overlap;
        file = std::move(append);
    } else {
        // The file appears under its name only once every byte has arrived.
        auto whole = std::make_unique<QSaveFile>(localPath);
        if (!whole->open(QIODevice::WriteOnly))
            throw FtpError(QStringLiteral("%1 falhou: %2").arg(what, whole->errorString()),
                           FtpError::Cause::Failed);
        file = std::move(whole);
    }
    transfer.sink = file.get();

    prepare(folderUrlPath(folder) + name.toPercentEncoding());
    if (transfer.offset > 0)
        curl_easy_setopt(handle_->easy.get(), CURLOPT_RESUME_FROM_LARGE,
                         curl_off_t(transfer.offset));
    WorkEnd end(reports_.workEnd);
    perform(what, &transfer); // on failure the temporary file goes with `file`

    // A server that sent less than the asked-for end of the file confirmed no restart.
    if (transfer.checked < transfer.overlap.size())
        throw FtpError(QStringLiteral("%1 falhou: %2")
                           .arg(what, resumeRefused(transfer.offset + transfer.overlap.size())),
                       FtpError::Cause::Failed);
    // A server may end the data early and still say "226": the size tells.
    const qint64 received = transfer.offset + transfer.done;
    if (expectedSize >= 0 && received != expectedSize)
        throw FtpError(QStringLiteral("%1 falhou: chegaram %2 de %3 bytes.")
                           .arg(what)
                           .arg(received)
                           .arg(expectedSize),
                       FtpError::Cause::Failed);
    if (auto* whole = dynamic_cast<QSaveFile*>(file.get())) {
        if (!whole->commit())
            throw FtpError(QStringLiteral("%1 falhou: %2").arg(what, whole->errorString()),
                           FtpError::Cause::Failed);
    } else if (!file->flush()) {
        throw FtpError(QStringLiteral("%1 falhou: %2").arg(what, file->errorString()),
                       FtpError::Cause::Failed);
    }
    end.complete();
}

bool FtpConnection::storeRefused() const
{
    // No "150" or "125": the server never opened the file, so it made nothing.
    return std::none_of(
        handle_->replies.cbegin(), handle_->replies.cend(),
        [](const QByteArray& r) { return r.startsWith("150") || r.startsWith("125"); });
}

bool FtpConnection::rename(const QByteArray& folder, const QByteArray& from, const QByteArray& to,
                           const QString& what, QString* refusal)
{
    try {
        // Not stopped by an abort: a file moved aside must get back.
        command({"RNFR " + from, "RNTO " + to}, folder, what, Interrupt::OnlyByClosing);
        return true;
    } catch (const FtpError& failure) {
        if (failure.cause() != FtpError::Cause::Failed)
            throw;
        if (refusal)
            *refusal = QString::fromUtf8(failure.what());
        return false;
    }
}

void FtpConnection::store(const QString& localPath, const QByteArray& folder,
                          const QByteArray& remoteName)
{
    checkCommandName(remoteName);
    const QString what = QStringLiteral("O envio de \"%1\"").arg(printable(remoteName));
    QFile source(localPath);
    if (!source.open(QIODevice::ReadOnly))
        throw FtpError(QStringLiteral("%1 falhou: %2").arg(what, source.errorString()),
                       FtpError::Cause::Failed);
    auto shown = [&folder](const QByteArray& name) {
        return QLatin1Char('"') + printable(joinPath(folder, name)) + QLatin1Char('"');
    };
    // Hidden, and with an extension no playout server takes for media; a server that
    // refuses hidden names gets a visible one. Both fit the longest file name.
    const QByteArray hidden = fittedName(".", remoteName, ".part");
    const QByteArray visible = fittedName("", remoteName, ".part");
    QByteArray temporary = hidden;
    Transfer transfer;
    transfer.source = &source;
    WorkEnd end(reports_.workEnd);
    bool made = true; // whether the server may hold a temporary file
    try {
        for (;;) {
            prepare(folderUrlPath(folder) + temporary.toPercentEncoding());
            curl_easy_setopt(handle_->easy.get(), CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(handle_->easy.get(), CURLOPT_INFILESIZE_LARGE,
                             curl_off_t(source.size()));
            try {
                perform(what, &transfer);
                break;
            } catch (const FtpError& failure) {
                if (failure.cause() != FtpError::Cause::Failed || !storeRefused())
                    throw;
                if (temporary == visible) {
                    made = false;
                    throw FtpError(QString::fromUtf8(failure.what()) +
                                       QStringLiteral(" Nenhum arquivo foi criado no servidor."),
                                   failure.cause());
                }
                temporary = visible;
                if (!source.seek(0))
                    throw FtpError(QStringLiteral("%1 falhou: %2").arg(what, source.errorString()),
                                   FtpError::Cause::Failed);
            }
        }

        const qint64 held = confirmedSize(folder, temporary);
        if (held != source.size())
            throw FtpError(held < 0 ? QStringLiteral("%1 falhou: o servidor não confirmou o "
                                                     "tamanho do arquivo.")
                                          .arg(what)
                                    : QStringLiteral("%1 falhou: o servidor tem %2 de %3 bytes.")
                                          .arg(what)
                                          .arg(held)
                                          .arg(source.size()),
                           FtpError::Cause::Failed);
    } catch (const FtpError& failure) {
        if (!made)
            throw;
        QString outcome;
        try {
            command({"DELE " + temporary}, folder, what, Interrupt::OnlyByClosing);
            outcome = QStringLiteral("O arquivo temporário %1 foi apagado do servidor.");
        } catch (const FtpError&) {
            outcome = QStringLiteral("O arquivo temporário %1 pode ter ficado no servidor.");
        }
        throw FtpError(QString::fromUtf8(failure.what()) + QLatin1Char(' ') +
                           outcome.arg(shown(temporary)),
                       failure.cause());
    }

    // The sent file takes its name. The file it replaces is never deleted before then:
    // a server that renames only onto a free name gets the old file moved aside first,
    // and back when the new one still cannot take the name.
    QString refusal;
    try {
        if (rename(folder, temporary, remoteName, what, &refusal)) {
            end.complete();
            return;
        }
    } catch (const FtpError& failure) {
        throw FtpError(QString::fromUtf8(failure.what()) +
                           QStringLiteral(" O arquivo enviado está em %1 ou já em %2.")
                               .arg(shown(temporary), shown(remoteName)),
                       failure.cause());
    }
    const QByteArray aside =
        fittedName(temporary == hidden ? "." : "", remoteName,
                   '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".old");
    const QString sentIsIn =
        QStringLiteral(" O arquivo enviado ficou no servidor como %1.").arg(shown(temporary));
    bool movedAside = false;
    try {
        // Only a file is moved aside: a folder or link of that name stays where it is.
        if (confirmedSize(folder, remoteName) < 0)
            throw FtpError(refusal + sentIsIn, FtpError::Cause::Failed);
        if (!rename(folder, remoteName, aside, what))
            throw FtpError(refusal +
                               QStringLiteral(" %1 ficou como estava.").arg(shown(remoteName)) +
                               sentIsIn,
                           FtpError::Cause::Failed);
        movedAside = true;
        QString second;
        if (rename(folder, temporary, remoteName, what, &second)) {
            try {
                command({"DELE " + aside}, folder, what, Interrupt::OnlyByClosing);
            } catch (const FtpError&) {
                status(QStringLiteral("A versão anterior de %1 ficou no servidor como %2.")
                           .arg(shown(remoteName), shown(aside)));
            }
            end.complete();
            return;
        }
        if (rename(folder, aside, remoteName, what))
            throw FtpError(second +
                               QStringLiteral(" %1 voltou ao seu nome.").arg(shown(remoteName)) +
                               sentIsIn,
                           FtpError::Cause::Failed);
        throw FtpError(second +
                           QStringLiteral(" A versão anterior de %1 ficou no servidor como %2.")
                               .arg(shown(remoteName), shown(aside)) +
                           sentIsIn,
                       FtpError::Cause::Failed);
    } catch (const FtpError& failure) {
        if (failure.cause() == FtpError::Cause::Failed)
            throw;
        // The connection went in the middle: only what is sure is said.
        throw FtpError(QString::fromUtf8(failure.what()) +
                           (movedAside ? QStringLiteral(" A versão anterior de %1 pode estar no "
                                                        "servidor como %2.")
                                             .arg(shown(remoteName), shown(aside))
                                       : QString()) +
                           QStringLiteral(" O arquivo enviado está em %1 ou em %2.")
                               .arg(shown(temporary), shown(remoteName)),
                       failure.cause());
    }
}

void FtpConnection::command(const QList<QByteArray>& lines, const QByteArray& folder,
                            const QString& what, Interrupt interrupt)
{
    prepare(folderUrlPath(folder));
    curl_easy_setopt(handle_->easy.get(), CURLOPT_NOBODY, 1L);
    curl_slist* list = nullptr;
    for (const QByteArray& line : lines)
        list = curl_slist_append(list, line.constData());
    handle_->quote.reset(list);
    curl_easy_setopt(handle_->easy.get(), CURLOPT_POSTQUOTE, handle_->quote.get());
    if (interrupt == Interrupt::OnlyByClosing)
        curl_easy_setopt(handle_->easy.get(), CURLOPT_TIMEOUT, kResponseTimeout_s);
    perform(what, nullptr, interrupt);
}

void FtpConnection::deleteFile(const QByteArray& folder, const QByteArray& name)
{
    checkCommandName(name);
    command({"DELE " + name}, folder,
            QStringLiteral("A remoção de \"%1\"").arg(printable(joinPath(folder, name))));
}

void FtpConnection::removeDir(const QByteArray& folder, const QByteArray& name)
{
    checkCommandName(name);
    command({"RMD " + name}, folder,
            QStringLiteral("A remoção da pasta \"%1\"").arg(printable(joinPath(folder, name))));
}

} // namespace zj8
