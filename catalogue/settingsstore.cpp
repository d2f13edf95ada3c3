/*
 * Routes every setting read and write. Passwords go to SecretStore; everything else goes to a
 * native-format user QSettings opened for each call. Reader helpers turn setting texts into
 * numbers and switches. A value that QSettings would split into a list is read again as its raw
 * text from the settings file.
 */
#include "settingsstore.h"

#include "secretstore.h"

#include <QFile>
#include <QSettings>

namespace zj8 {

namespace {

const QString kOrganisation = QStringLiteral("Brenlow");
const QString kApplication = QStringLiteral("Zoravel-J8");

// QSettings reads an unquoted comma as a list of texts; a value edited by hand with a
// comma ("/srv/a,b") means the text as it stands in the file.
QString textAsWritten(const QString& file, const QString& name)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The file is scanned line by line as INI text, so "dir=/srv/a,b" returns "/srv/a,b"; the
    // first matching key wins.
    bool general = true; // keys before any section belong to it
    while (!in.atEnd()) {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            general = line == QLatin1String("[General]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 skips lines that start with '='.
        if (general && equals > 0 && line.left(equals).trimmed() == name)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

bool wholeNumber(const QString& text, int& out)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (ok)
        out = n;
    return ok;
}

} // namespace

bool isSecretSetting(const QString& name)
{
    for (const char* pass : {"pass1", "pass2", "pass3"}) {
        if (name.compare(QLatin1String(pass), Qt::CaseInsensitive) == 0)
            return true;
    }
    return name.endsWith(QLatin1String("_senha"), Qt::CaseInsensitive);
}

QString leGravaRegistro(const QString& operation, const QString& name, const QString& value)
{
    const bool read = operation == QLatin1String("ler");
    if (isSecretSetting(name)) {
        SecretStore& secrets = SecretStore::instance();
        if (read) {
            const SecretStore::Answer answer = secrets.answer(name);
            // stored is false while Reading, when Unreadable, and when nothing is stored; in each
            // case the caller's default is returned.
            return answer.stored ? answer.text : value;
        }
        // The write returns "OK" at once; the store's outcome arrives later through writeFinished.
        secrets.write(name, value);
        return QStringLiteral("OK");
    }

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                       kApplication);
    if (read) {
        // An absent key returns the default, so a stored empty value is told apart from no value.
        if (!settings.contains(name))
            return value;
        const QVariant stored = settings.value(name);
        if (stored.typeId() == QMetaType::QStringList)
            return textAsWritten(settings.fileName(), name);
        return stored.toString();
    }

    settings.setValue(name, value);
    // sync writes now, so that status reports a failure here and SettingsError is thrown.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw SettingsError(
            QStringLiteral("Não foi possível gravar a configuração \"%1\" em %2")
                .arg(name, settings.fileName())
                .toStdString());
    return QStringLiteral("OK");
}

int settingNumber(const QString& text, int fallback)
{
    // n starts as the fallback because wholeNumber assigns only on success: " 12 " gives 12, while
    // "1.5" or "" gives the fallback.
    int n = fallback;
    wholeNumber(text, n);
    return n;
}

bool settingSwitchStrict(const QString& text)
{
    int n = 0;
    // "2" and "-1" read as on and "0" as off; "yes" throws.
    if (wholeNumber(text, n))
        return n != 0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    throw ConversionError(
        QStringLiteral("'%1' is not a valid boolean value").arg(text).toStdString());
}

bool settingSwitch(const QString& text)
{
    try {
        return settingSwitchStrict(text);
    } catch (const ConversionError&) {
        return false;
    }
}

} // namespace zj8
