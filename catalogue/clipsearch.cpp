/*
 * Builds the SQL statement of the clip search from what the user typed. The text is first cleaned,
 * then turned into a SELECT of whole clip rows in code order. Text of three or more characters
 * goes through the FTS5 trigram index when the catalogue has one. Otherwise it goes through a GLOB
 * scan of six columns, where each character becomes a bracket set of its case forms.
 */
#include "clipsearch.h"

#include "catalogueschema.h"

#include <QList>
#include <QStringList>

namespace zj8 {

namespace {

// SQLite column names ignore case, so lower case finds the upper-case columns.
const QString kColumns[] = {QStringLiteral("codigo"),  QStringLiteral("titulo"),
                            QStringLiteral("arquivo"), QStringLiteral("tipo"),
                            QStringLiteral("cliente"), QStringLiteral("detalhe")};

// Doubles single quotes: O'Neil becomes 'O''Neil'.
QString sqlLiteral(QString text) {
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QList<char32_t> codePoints(const QString& text) {
    QList<char32_t> points;
    for (char32_t c : text.toUcs4())
        points << c;
    return points;
}

// One character of a GLOB pattern matching it in any case: "[Çç]"; signs that GLOB reads
// stand in brackets of their own.
QString globCharacter(char32_t c) {
    // For 'ç', the lower, upper, title and folded forms add only 'Ç', giving "[çÇ]". Duplicates
    // are skipped so each form appears once.
    QList<char32_t> forms{c};
    for (char32_t other :
         {QChar::toLower(c), QChar::toUpper(c), QChar::toTitleCase(c), QChar::toCaseFolded(c)}) {
        if (!forms.contains(other))
            forms << other;
    }
    if (forms.size() == 1) {
        // A character with no other case that GLOB would read as a wildcard or set start is put
        // alone in brackets: '*' becomes "[*]".
        if (c == U'*' || c == U'?' || c == U'[')
            return QLatin1Char('[') + QString::fromUcs4(&c, 1) + QLatin1Char(']');
        return QString::fromUcs4(&c, 1);
    }
    QString set = QStringLiteral("[");
    for (char32_t form : forms)
        set += QString::fromUcs4(&form, 1);
    return set + QLatin1Char(']');
}

QString scanStatement(const QString& text) {
    // GLOB compares case exactly, so the case sets make it case-blind, and the stars around it
    // make it a substring match. For example, "ab" gives *[aA][bB]*.
    QString pattern = QStringLiteral("*");
    for (char32_t c : codePoints(text))
        pattern += globCharacter(c);
    pattern += QLatin1Char('*');
    const QString p = sqlLiteral(pattern);
    QStringList terms;
    for (const QString& column : kColumns)
        terms << column + QLatin1String(" glob ") + p;
    return QLatin1String("select * from clips where ") + terms.join(QLatin1String(" or ")) +
           QLatin1String(" order by codigo");
}

QString indexStatement(const QString& text) {
    // The whole text becomes one quoted FTS5 phrase, with inner double quotes doubled. The trigram
    // tokenizer then treats it as a substring to find, not as query syntax.
    QString phrase = text;
    phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1String("select * from clips where id in (select rowid from ") + clipTextIndex() +
           QLatin1String(" where ") + clipTextIndex() + QLatin1String(" match ") +
           sqlLiteral(QLatin1Char('"') + phrase + QLatin1Char('"')) +
           QLatin1String(") order by codigo");
}

} // namespace

QString cleanSearchText(const QString& typed) {
    QString text;
    int kept = 0;
    // The limit counts characters, not UTF-16 units, so up to 510 units may be returned.
    for (qsizetype i = 0; i < typed.size() && kept < kSearchTextMax; ++i) {
        const QChar c = typed.at(i);
        // A valid pair is added whole and counts as one. "ab\n𝄞" gives "ab𝄞", with three
        // characters kept.
        if (c.isHighSurrogate() && i + 1 < typed.size() && typed.at(i + 1).isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(c, typed.at(i + 1));
            ++i;
            if (QChar::category(point) != QChar::Other_Control) {
                text += QString::fromUcs4(&point, 1);
                ++kept;
            }
            continue;
        }
        // This drops lone surrogate halves and control characters, such as tabs and line breaks.
        if (c.isSurrogate() || c.category() == QChar::Other_Control)
            continue;
        text += c;
        ++kept;
    }
    return text;
}

QString clipSearchStatement(const QString& typed, bool textIndex) {
    const QString text = cleanSearchText(typed);
    if (text.isEmpty())
        return QStringLiteral("select * from clips order by codigo");
    // Three characters make the index's smallest piece.
    if (textIndex && codePoints(text).size() >= 3)
        return indexStatement(text);
    return scanStatement(text);
}

} // namespace zj8
