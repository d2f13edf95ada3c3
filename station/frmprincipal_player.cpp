// Player and seek bar.

#include "frmprincipal.h"

#include <QTimer>

namespace zj8 {

void TFrmPrincipal::BtStopClick(QObject*)
{
    if (m_pFile)
        m_pFile->FilePlayStop(0);
    TimerPlay->stop();
}

void TFrmPrincipal::TimerPlayTimer()
{
}

} // namespace zj8
