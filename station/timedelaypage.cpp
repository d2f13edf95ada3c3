// The "Time Delay" page: time delay, preview settings and output to a video board.

#include "timedelaypage.h"

#include "formbuilders.h"
#include "ui/spinedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QTimer>

namespace zj8 {

TimeDelayPage::TimeDelayPage(const PanelContext& context, QWidget* page)
    : QObject(page->window()), ctx_(context) {
    CheckBoxDelay = checkBox(page, QStringLiteral("CheckBoxDelay"), QStringLiteral("Time Delay"),
                             QRect(10, 8, 120, 22));
    label(page, QStringLiteral("Quality"), QRect(10, 40, 60, 22));
    numericDelayQuality = new SpinEdit(page);
    numericDelayQuality->setObjectName(QStringLiteral("numericDelayQuality"));
    numericDelayQuality->setGeometry(70, 38, 70, 26);
    numericDelayQuality->setRange(20, 100);
    numericDelayQuality->setValue(100);

    GBRecSettings = groupBox(page, QStringLiteral("GBRecSettings"), QStringLiteral("Rec Settings"),
                             QRect(640, 6, 220, 234));
    checkBoxAudio = checkBox(GBRecSettings, QStringLiteral("checkBoxAudio"),
                             QStringLiteral("Audio Preview"), QRect(12, 100, 190, 22));

    GBPlayerSettings = groupBox(page, QStringLiteral("GBPlayerSettings"),
                                QStringLiteral("Player Settings"), QRect(870, 6, 344, 234));
    checkBoxAudioPlay = checkBox(GBPlayerSettings, QStringLiteral("checkBoxAudioPlay"),
                                 QStringLiteral("Audio Preview"), QRect(12, 100, 190, 22));
    checkBoxOutput = checkBox(GBPlayerSettings, QStringLiteral("checkBoxOutput"),
                              QStringLiteral("Output to device:"), QRect(12, 150, 150, 22));
    ComboBoxRenderer = new QComboBox(GBPlayerSettings);
    ComboBoxRenderer->setObjectName(QStringLiteral("ComboBoxRenderer"));
    ComboBoxRenderer->setGeometry(12, 176, 320, 26);

    TimerDelay = new QTimer(this);
    TimerDelay->setObjectName(QStringLiteral("TimerDelay"));
    TimerDelay->setInterval(500);
    connect(TimerDelay, &QTimer::timeout, this, &TimeDelayPage::TimerDelayTimer);

    // Handlers that run as the operator's change would: on a change of state only.
    connect(checkBoxAudio, &QCheckBox::toggled, this, [this] { checkBoxVideoClick(); });
    connect(checkBoxAudioPlay, &QCheckBox::toggled, this, [this] { checkBoxVideoPlayClick(); });
    connect(numericDelayQuality, &SpinEdit::editTextChanged, this,
            [this] { numericDelayQualityChange(); });
}

void TimeDelayPage::setDelayAllowed(bool allowed) {
    CheckBoxDelay->setEnabled(allowed);
}

void TimeDelayPage::setOutputDevices(const QStringList& names) {
    const bool any = !names.isEmpty();
    checkBoxOutput->setEnabled(any);
    ComboBoxRenderer->setEnabled(any);
    if (!any)
        return;
    ComboBoxRenderer->addItems(names);
    ComboBoxRenderer->setCurrentIndex(0);
}

void TimeDelayPage::setAudioPreviewIngest(bool on) {
    checkBoxAudio->setChecked(on);
}

void TimeDelayPage::setAudioPreviewPlayer(bool on) {
    checkBoxAudioPlay->setChecked(on);
}

void TimeDelayPage::setDelayQuality(const QString& text) {
    numericDelayQuality->setText(text);
}

void TimeDelayPage::TimerDelayTimer() {}

void TimeDelayPage::numericDelayQualityChange() {}

void TimeDelayPage::checkBoxVideoClick() {}

void TimeDelayPage::checkBoxVideoPlayClick() {}

} // namespace zj8
