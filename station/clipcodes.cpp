/*
 * Formats clip codes as zero-padded numbers, finds the next code the search list does not yet
 * hold, fills a newly appended clip row, checks text against a field's size, and keeps a dataset's
 * bound controls disabled for the life of a scope object. proximoCodigoLivre relies on
 * formataCodigo, so codes are compared in the same text form they are stored in.
 */
#include "clipcodes.h"

#include "catalogue/datamodule.h"

#include <cstdlib>

namespace zj8 {

QString formataCodigo(int n) {
    // The magnitude is taken in 64 bits so that the smallest int keeps its size; 42 gives
    // "00000042" and -5 gives "-00000005".
    const QString digits =
        QString::number(std::abs(static_cast<qint64>(n))).rightJustified(8, QLatin1Char('0'));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

int proximoCodigoLivre(TDM& dm) {
    Dataset& list = dm.sql_clips_pesquisa;
    list.last();
    int n = dm.sql_clips_pesquisaID.asInteger() + 1;
    while (list.locate(QStringLiteral("codigo"), formataCodigo(n)))
        ++n;
    return n;
}

void setNewClipFields(TDM& dm, const QString& file, const QString& code, const QString& title) {
    dm.Sql_ClipsARQUIVO.setAsString(file);
    dm.Sql_ClipsCODIGO.setAsString(code);
    dm.Sql_ClipsTITULO.setAsString(title);
    dm.Sql_ClipsCUE_IN.setAsCurrency(0);
    dm.Sql_ClipsCUE_OUT.setAsFloat(0.0);
}

QString fieldTooLong(const Field& field, const QString& value, const QString& what) {
    // A size of zero or less sets no limit, so any value fits and the result is empty.
    if (field.size() <= 0 || value.size() <= field.size())
        return QString();
    return what + QStringLiteral(" tem %1 caracteres; cabem no máximo %2.\r\nNão será cadastrado")
                      .arg(value.size())
                      .arg(field.size());
}

ControlsHeld::ControlsHeld(Dataset& dataset) : dataset_(dataset) {
    dataset_.disableControls();
}

ControlsHeld::~ControlsHeld() {
    dataset_.enableControls();
}

} // namespace zj8
