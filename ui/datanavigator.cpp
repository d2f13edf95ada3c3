/*
 * The navigator builds its buttons from one table and sends every press through click, which runs
 * act and reports exceptions through the prompts or a warning. Button states are worked out again
 * from the dataset on each of the source's four signals and after every click. All actions do
 * nothing without an active dataset.
 */
#include "datanavigator.h"

#include "prompts.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace zj8 {

namespace {

struct ButtonText {
    NavButton button;
    const char* name;
    const char* caption;
    const char* hint;
};

// Table order is the left-to-right layout order; name becomes the button's object name, caption
// its text and hint its tooltip. It has exactly one entry for each NavButton, so buttons_ holds
// all ten.
const ButtonText kButtons[] = {
    {NavButton::First, "first", "|<", "First row"},
    {NavButton::Prior, "prior", "<", "Previous row"},
    {NavButton::Next, "next", ">", "Next row"},
    {NavButton::Last, "last", ">|", "Last row"},
    {NavButton::Insert, "insert", "+", "New row"},
    {NavButton::Delete, "delete", "-", "Delete row"},
    {NavButton::Edit, "edit", "^", "Edit row"},
    {NavButton::Post, "post", "\u2713", "Save changes"},
    {NavButton::Cancel, "cancel", "x", "Cancel changes"},
    {NavButton::Refresh, "refresh", "\u21bb", "Read again"},
};

} // namespace

DataNavigator::DataNavigator(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const ButtonText& text : kButtons) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(text.name));
        b->setText(QString::fromUtf8(text.caption));
        b->setToolTip(QLatin1String(text.hint));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
        buttons_.insert(text.button, b);
        // The enum value is copied into the lambda, one per button.
        const NavButton which = text.button;
        connect(b, &QToolButton::clicked, this, [this, which] { click(which); });
    }
    // With no source yet, every button starts disabled.
    updateButtons();
}

void DataNavigator::setDataSource(DataSource* source)
{
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        for (auto signal : {&DataSource::stateChanged, &DataSource::datasetChanged,
                            &DataSource::scrolled, &DataSource::recordChanged})
            connect(source_, signal, this, &DataNavigator::updateButtons);
    }
    updateButtons();
}

void DataNavigator::setVisibleButtons(const QList<NavButton>& visible)
{
    for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it)
        it.value()->setVisible(visible.contains(it.key()));
}

void DataNavigator::setHint(NavButton button, const QString& hint)
{
    // Every NavButton has a button, so the lookup is never null.
    buttons_.value(button)->setToolTip(hint);
}

void DataNavigator::updateButtons()
{
    Dataset* d = source_ ? source_->dataset() : nullptr;
    const bool active = d && d->isActive();
    const bool editing = active && d->isEditing();
    // First and Prior are disabled at the start of the dataset, Next and Last at its end.
    buttons_[NavButton::First]->setEnabled(active && !d->bof());
    buttons_[NavButton::Prior]->setEnabled(active && !d->bof());
    buttons_[NavButton::Next]->setEnabled(active && !d->eof());
    buttons_[NavButton::Last]->setEnabled(active && !d->eof());
    buttons_[NavButton::Insert]->setEnabled(active);
    buttons_[NavButton::Delete]->setEnabled(active && !d->isEmpty());
    // Edit is offered only outside edit state; Post and Cancel only inside it, which implies an
    // active dataset.
    buttons_[NavButton::Edit]->setEnabled(active && !editing);
    buttons_[NavButton::Post]->setEnabled(editing);
    buttons_[NavButton::Cancel]->setEnabled(editing);
    buttons_[NavButton::Refresh]->setEnabled(active);
}

void DataNavigator::click(NavButton button)
{
    try {
        act(button);
    } catch (const std::exception& e) {
        if (prompts_)
            prompts_->inform(QString::fromUtf8(e.what()));
        else
            qWarning("%s", e.what());
    }
    // Runs even after a failure or a declined delete, so the buttons show the dataset's real state
    // and listeners always hear the click.
    updateButtons();
    emit clicked(button);
}

void DataNavigator::act(NavButton button)
{
    Dataset* d = source_ ? source_->dataset() : nullptr;
    if (!d || !d->isActive())
        return;
    switch (button) {
    case NavButton::First:
        d->first();
        break;
    case NavButton::Prior:
        d->prior();
        break;
    case NavButton::Next:
        d->next();
        break;
    case NavButton::Last:
        d->last();
        break;
    case NavButton::Insert:
        d->insert();
        break;
    case NavButton::Delete:
        // The question is asked only when both confirmDelete_ and prompts_ are set; any answer but
        // Yes leaves the row in place.
        if (confirmDelete_ && prompts_ &&
            prompts_->confirm(QStringLiteral("Delete record?"), Buttons::YesNo) != Answer::Yes)
            return;
        d->remove();
        break;
    case NavButton::Edit:
        d->edit();
        break;
    case NavButton::Post:
        d->post();
        break;
    case NavButton::Cancel:
        d->cancel();
        break;
    case NavButton::Refresh:
        d->refresh();
        break;
    }
}

} // namespace zj8
