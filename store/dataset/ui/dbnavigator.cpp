/*
 * Builds a row of tool buttons from one table and runs the matching dataset command when a button
 * is clicked. Signals from the link lead to updateButtons(), which enables each button from the
 * dataset's state and position. activate() relies on that result: it refuses a disabled button,
 * runs the command, shows a failure through the prompts and then updates the buttons again.
 * Buttons are stored by slot(), so table order affects only their place on screen.
 */
#include "store/dataset/ui/dbnavigator.h"

#include "common/prompts.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/datalink.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <bit>

namespace sw::store {

namespace {

// One row of the button table; the hint serves as both tooltip and accessible name until setHint()
// replaces them.
struct ButtonSpec
{
    DbNavigator::Button button;
    const char *objectName;
    const char *glyph;
    const char *hint;
};

// In the order they appear.
constexpr ButtonSpec kSpecs[DbNavigator::kButtonCount] = {
    {DbNavigator::Button::First, "nbFirst", "|\u25C0", "First record"},
    {DbNavigator::Button::Prior, "nbPrior", "\u25C0", "Prior record"},
    {DbNavigator::Button::Next, "nbNext", "\u25B6", "Next record"},
    {DbNavigator::Button::Last, "nbLast", "\u25B6|", "Last record"},
    {DbNavigator::Button::Insert, "nbInsert", "+", "Insert record"},
    {DbNavigator::Button::Delete, "nbDelete", "\u2212", "Delete record"},
    {DbNavigator::Button::Edit, "nbEdit", "\u25B2", "Edit record"},
    {DbNavigator::Button::Post, "nbPost", "\u2713", "Post edit"},
    {DbNavigator::Button::Cancel, "nbCancel", "\u2715", "Cancel edit"},
    {DbNavigator::Button::Refresh, "nbRefresh", "\u21BB", "Refresh data"},
};

const QString kDeleteQuestion = QStringLiteral("Delete record?");

// Turns a button's flag into its array index by counting the zero bits below the set one: a value
// of 8 gives 3. The value must have exactly one bit set, since a combination would yield its
// lowest button and zero would yield the full bit width.
int slot(DbNavigator::Button button)
{
    return std::countr_zero(unsigned(button));
}

} // namespace

DbNavigator::DbNavigator(Prompts &prompts, QWidget *parent)
    : QWidget(parent)
    , m_prompts(prompts)
    , m_link(new DataLink(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const ButtonSpec &def : kSpecs) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(def.objectName));
        b->setText(QString::fromUtf8(def.glyph));
        b->setToolTip(QString::fromUtf8(def.hint));
        b->setAccessibleName(QString::fromUtf8(def.hint));
        b->setAutoRaise(true);
        const Button which = def.button;
        connect(b, &QToolButton::clicked, this, [this, which] { activate(which); });
        layout->addWidget(b);
        // The array has to be filled before the constructor ends with updateButtons(), which uses
        // these pointers without a test.
        m_buttons[slot(which)] = b;
    }
    // A change that names a field concerns a value within the record, while the buttons depend on
    // position and state, so only changes without a field count.
    connect(m_link, &DataLink::dataChange, this, [this](Field *field) {
        if (!field)
            updateButtons();
    });
    connect(m_link, &DataLink::stateChange, this, &DbNavigator::updateButtons);
    connect(m_link, &DataLink::recordsChanged, this, &DbNavigator::updateButtons);
    updateButtons();
}

DbNavigator::~DbNavigator() = default;

void DbNavigator::setDataSource(DataSource *source)
{
    m_link->setDataSource(source);
    updateButtons();
}

DataSource *DbNavigator::dataSource() const
{
    return m_link->dataSource();
}

void DbNavigator::setVisibleButtons(Buttons buttons)
{
    m_visible = buttons;
    // Hiding a button leaves its enabled state alone, so activate() still works for a button that
    // is not shown.
    for (const ButtonSpec &def : kSpecs)
        m_buttons[slot(def.button)]->setVisible(buttons.testFlag(def.button));
}

void DbNavigator::setHint(Button button, const QString &hint)
{
    m_buttons[slot(button)]->setToolTip(hint);
    m_buttons[slot(button)]->setAccessibleName(hint);
}

QString DbNavigator::hint(Button button) const
{
    return m_buttons[slot(button)]->toolTip();
}

QToolButton *DbNavigator::button(Button button) const
{
    return m_buttons[slot(button)];
}

void DbNavigator::activate(Button button)
{
    Dataset *ds = m_link->dataset();
    // Direct calls obey the same rule as clicks: a command whose button is disabled does nothing
    // and emits no clicked signal.
    if (!ds || !m_buttons[slot(button)]->isEnabled())
        return;
    try {
        switch (button) {
        case Button::First: ds->first(); break;
        case Button::Prior: ds->prior(); break;
        case Button::Next: ds->next(); break;
        case Button::Last: ds->last(); break;
        case Button::Insert: ds->insert(); break;
        case Button::Delete:
            // The question is asked only when confirmation is on. A refusal skips the removal, but
            // the buttons are still updated and clicked is still emitted.
            if (!m_confirmDelete || m_prompts.question(kDeleteQuestion))
                ds->remove();
            break;
        case Button::Edit: ds->edit(); break;
        case Button::Post: ds->post(); break;
        case Button::Cancel: ds->cancel(); break;
        case Button::Refresh: ds->refresh(); break;
        }
    } catch (const std::exception &e) {
        m_prompts.error(QString::fromUtf8(e.what()));
    }
    // Runs after a failed command too, as the dataset may have changed state or position before it
    // threw.
    updateButtons();
    emit clicked(button);
}

void DbNavigator::updateButtons()
{
    Dataset *ds = m_link->dataset();
    const bool active = ds && ds->isActive();
    const DatasetState state = active ? ds->state() : DatasetState::Inactive;
    const bool browse = state == DatasetState::Browse;
    const bool editing = state == DatasetState::Edit || state == DatasetState::Insert;
    const bool canModify = active && !DataLink::readOnlyDataset(ds);
    // The starting values are the cautious ones: if reading the position throws at once, the four
    // moves and Delete stay disabled.
    bool atStart = true;
    bool atEnd = true;
    bool empty = true;
    if (active) {
        try {
            empty = ds->isEmpty();
            // bof()/eof() only report a move that hit an end; standing on the first or
            // last record counts as being there too.
            const bool inserting = state == DatasetState::Insert;
            const int no = ds->recNo();
            // Records count from 1, so standing on record 1 disables First and Prior even when
            // bof() is false. During an insert the number does not count as standing on the first
            // record, and only bof() or an empty dataset does.
            atStart = empty || ds->bof() || (!inserting && no <= 1);
            // Looking one record ahead: counting a long view on every move is slow.
            atEnd = empty || ds->eof() || (!inserting && ds->isLastRecord());
        } catch (const DatasetError &) {
        }
    }
    const auto enable = [this](Button b, bool on) { m_buttons[slot(b)]->setEnabled(on); };
    enable(Button::First, active && !atStart);
    enable(Button::Prior, active && !atStart);
    enable(Button::Next, active && !atEnd);
    enable(Button::Last, active && !atEnd);
    // Changes start from Browse and end from Edit or Insert, so these three buttons and the Post
    // and Cancel pair are never enabled together. A query's result set disables all five but keeps
    // the moves and Refresh.
    enable(Button::Insert, canModify && browse);
    enable(Button::Delete, canModify && browse && !empty);
    enable(Button::Edit, canModify && browse);
    enable(Button::Post, canModify && editing);
    enable(Button::Cancel, canModify && editing);
    // No separate test for an open dataset is needed, because an inactive one was given the
    // Inactive state above.
    enable(Button::Refresh, browse);
}

} // namespace sw::store
