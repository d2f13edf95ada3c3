/*
 * The copier copies one file either on the caller's thread through copy or on a QThread through
 * start. Both paths go through run, which checks the source, writes through a QSaveFile and
 * commits only after the last block. cancel_ and running_ are atomics shared with the worker
 * thread. error_ is written by whichever thread runs the copy.
 */
#include "filecopy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <vector>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace zj8 {

FileCopy::FileCopy(QObject* parent) : QObject(parent) {}

// Setting cancel_ makes run stop after its current block and discard the target's temporary file;
// wait then joins the thread.
FileCopy::~FileCopy() {
    if (worker_) {
        cancel_ = true;
        worker_->wait();
    }
}

bool FileCopy::isRunning() const {
    return running_;
}

bool FileCopy::start(const QString& source, const QString& target) {
    if (running_)
        return false;
    // The thread may still be finishing after running_ was cleared, so it is joined before being
    // replaced.
    if (worker_)
        worker_->wait(); // the last copy's thread, ending just after its afterCopy
    cancel_ = false;
    running_ = true;
    worker_.reset(QThread::create([this, source, target] {
        error_.clear();
        const bool ok = run(source, target);
        // running_ is cleared before afterCopy, so a receiver reacting to it can start the next
        // copy.
        running_ = false;
        emit afterCopy(ok);
    }));
    worker_->setObjectName(QStringLiteral("file copy"));
    worker_->start();
    return true;
}

bool FileCopy::copy(const QString& source, const QString& target) {
    error_.clear();
    const bool ok = run(source, target);
    emit afterCopy(ok);
    return ok;
}

bool FileCopy::run(const QString& source, const QString& target) {
    const QFileInfo info(source);
    if (source.isEmpty() || !info.exists() || info.isDir()) {
        error_ = source.isEmpty() ? tr("Nenhum arquivo selecionado para copiar.")
                                  : tr("O arquivo \"%1\" não existe.").arg(source);
        return false;
    }
    // Comparing absolute paths catches the same file named two ways, such as "a.txt" and
    // "./a.txt".
    if (QFileInfo(target).absoluteFilePath() == info.absoluteFilePath()) {
        error_ = tr("Origem e destino são o mesmo arquivo: \"%1\".").arg(source);
        return false;
    }
    emit beforeOpen(info.size());

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error_ = tr("Não foi possível abrir \"%1\": %2").arg(source, in.errorString());
        return false;
    }
    // Written beside the target and renamed at the end, so a failed copy never leaves
    // a partial file under the target's name.
    QSaveFile out(target);
    // Without the fallback, a folder where no temporary file can be made makes open fail instead
    // of writing over the target in place.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        error_ = tr("Não foi possível criar \"%1\": %2").arg(target, out.errorString());
        return false;
    }

    std::vector<char> buffer;
    qint64 copied = 0;
#ifdef Q_OS_LINUX
    // Let the kernel move the bytes while it can; fall back to plain reads and writes
    // (another file system type, or no support) from wherever it stopped.
    bool kernelCopy = true;
#else
    bool kernelCopy = false;
#endif
    for (;;) {
        qint64 n = -1;
#ifdef Q_OS_LINUX
        if (kernelCopy) {
            // With null offsets, copy_file_range reads and advances both files' own positions. On
            // error, both files are moved back to the bytes already counted, and plain reads take
            // over from there.
            n = ::copy_file_range(in.handle(), nullptr, out.handle(), nullptr,
                                  static_cast<size_t>(blockSize_), 0);
            if (n < 0) {
                kernelCopy = false;
                in.seek(copied);
                out.seek(copied);
            }
        }
#endif
        if (!kernelCopy) {
            buffer.resize(static_cast<size_t>(blockSize_));
            n = in.read(buffer.data(), qint64(buffer.size()));
        }
        if (n < 0) {
            error_ = tr("Erro ao ler \"%1\": %2").arg(source, in.errorString());
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        // On the kernel path the n bytes are already written.
        if (!kernelCopy && out.write(buffer.data(), n) != n) {
            error_ = tr("Erro ao gravar \"%1\": %2").arg(target, out.errorString());
            out.cancelWriting();
            return false;
        }
        copied += n;
        emit progress(copied);
        // Cancellation is checked once per block, so it can take up to one block size to take
        // effect.
        if (cancel_) {
            error_ = tr("Cópia de \"%1\" interrompida.").arg(source);
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        error_ = tr("Erro ao gravar \"%1\": %2").arg(target, out.errorString());
        return false;
    }

    // The modification time is set only after the commit. Append mode leaves the contents
    // untouched, and a failure here does not fail the copy.
    QFile done(target);
    if (done.open(QIODevice::Append))
        done.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    return true;
}

ProgressScale progressScaleFor(qint64 totalBytes) {
    ProgressScale scale;
    // For example, 6 GiB (6442450944 bytes) exceeds the int maximum at shift 0 and 1, and fits at
    // shift 2 as 1610612736.
    while ((totalBytes >> scale.shift) > std::numeric_limits<int>::max())
        ++scale.shift;
    scale.maximum = int(totalBytes >> scale.shift);
    return scale;
}

} // namespace zj8
