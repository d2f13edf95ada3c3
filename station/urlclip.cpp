/*
 * Checks a clip's address and title against their column sizes, writes an address into the
 * catalogue as a clip row, and opens an address in a player without blocking the GUI thread.
 * catalogueUrlClip takes the code from the box or from nextFreeCode, lets a nonzero numeric title
 * replace it, asks before adding a second clip for a known address, steps the code past taken
 * ones, then appends and posts the row. UrlOpener keeps a single thread pointer: open starts a
 * thread that adds the address to the playlist, and the finished handler clears that pointer and
 * hands the item to done.
 */
#include "urlclip.h"

#include "clipcodes.h"

#include <QLineEdit>
#include <QThread>

namespace zj8 {

QString urlClipTooLong(TDM& dm, const QString& url, const QString& title) {
    // The title is checked first, so when both are too long only the title's message comes back.
    for (const QString& problem :
         {fieldTooLong(dm.Sql_ClipsTITULO, title, QStringLiteral("O título \"") + title + '"'),
          fieldTooLong(dm.Sql_ClipsARQUIVO, url, QStringLiteral("O endereço \"") + url + '"')}) {
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

UrlClipOutcome catalogueUrlClip(TDM& dm, Prompts& prompts, QLineEdit& codeBox,
                                const std::function<int()>& nextFreeCode, const UrlClipRow& row) {
    // The box is rewritten with the formatted number before any question, so it shows that number
    // even when the row is then declined.
    int n = codeBox.text().isEmpty() ? nextFreeCode() : codeBox.text().toInt(); // 0: no number
    codeBox.setText(formataCodigo(n));

    bool number = false;
    const qint64 titleNumber = row.title.toLongLong(&number);
    // Example: the title "42" makes the code 42, and "4294967297" (2^32 + 1) makes it 1; a title
    // of "0" or with non-digits keeps n.
    if (number && titleNumber != 0)
        n = static_cast<qint32>(static_cast<quint32>(titleNumber)); // its low 32 bits

    Dataset& list = dm.sql_clips_pesquisa;
    // Declined only when the address is found and the answer is not Yes; a Yes goes on to a new
    // code.
    if (list.locate(QStringLiteral("arquivo"), row.url) &&
        prompts.confirm(QStringLiteral("Clipe já cadastrado!\n\r") + row.url +
                            QStringLiteral("\r\n") +
                            QStringLiteral(" Gostaria de cadastrar o clip com outro código ?"),
                        Buttons::YesNo) != Answer::Yes)
        return UrlClipOutcome::Declined;

    QString code = formataCodigo(n);
    // Example: with 42 and 43 taken, a start of 42 ends at 44.
    while (list.locate(QStringLiteral("codigo"), code)) {
        n = static_cast<qint32>(static_cast<quint32>(n) + 1u); // wraps as the 32-bit code does
        code = formataCodigo(n);
    }

    Dataset& clips = dm.Sql_Clips;
    clips.disableControls();
    // The destructor re-enables the controls on every way out of the function, the rethrow
    // included.
    struct Enable {
        Dataset& d;
        ~Enable() { d.enableControls(); }
    } enable{clips};
    try {
        clips.append();
        dm.Sql_ClipsARQUIVO.setAsString(row.url);
        dm.Sql_ClipsCODIGO.setAsString(code);
        dm.Sql_ClipsTITULO.setAsString(row.title);
        dm.Sql_ClipsCUE_IN.setAsCurrency(0);
        dm.Sql_ClipsCUE_OUT.setAsFloat(0.0);
        dm.Sql_ClipsINFO.setAsString(row.info);
        dm.Sql_ClipsFORMATO.setAsString(row.formato);
        dm.Sql_ClipsTIPO.setAsString(QStringLiteral("ST"));
        clips.post();
    } catch (...) {
        if (clips.isEditing())
            clips.cancel(); // no half-made row stays behind
        throw;
    }
    clips.refresh();
    clips.last();
    return UrlClipOutcome::Added;
}

UrlOpener::UrlOpener(QObject* parent) : QObject(parent) {}

// A QThread destroyed while it still runs aborts the program, so the destructor waits first.
UrlOpener::~UrlOpener() {
    if (thread_)
        thread_->wait();
}

void UrlOpener::open(std::shared_ptr<IMPlaylist> playlist, const QString& url,
                     std::function<void(std::shared_ptr<IMItem>)> done) {
    // Shared by the worker and the finished handler: the worker writes it before finishing, and
    // the handler reads it afterwards.
    auto result = std::make_shared<std::shared_ptr<IMItem>>();
    // The address is converted before the thread starts; an exception from the add leaves a null
    // item.
    thread_ = QThread::create([playlist, path = url.toStdString(), result] {
        try {
            *result = playlist->PlaylistAdd(nullptr, path, "", 0);
        } catch (const std::exception&) {
            *result = nullptr;
        }
    });
    thread_->setParent(this);
    connect(thread_, &QThread::finished, this, [this, result, done = std::move(done)] {
        thread_->deleteLater();
        thread_ = nullptr;
        done(*result);
    });
    thread_->start();
}

} // namespace zj8
