/*
 * Drives the dialog that lists delivered letters, filters them by recipient and deletes them.
 * Either constructor opens the core's table first and then calls build(), which creates the
 * widgets and wires them to that table. Commands go from a button or the grid's menu through a
 * click method to the core, and the enabled states are then worked out again from the core and the
 * address box. Closing goes through done(), which closes the table.
 */
#include "mail/ui/tsentitems.h"

#include "common/prompts.h"
#include "mail/ui/letterview.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/dbgrid.h"

#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace sw::mail {

TSentItems::TSentItems(Prompts &prompts, const QString &folder, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_core(new SentItemsCore(prompts, folder, this))
{
    m_core->open();
    // The button pointers have no value until build() has run, so nothing may call updateButtons()
    // before it.
    build();
}

TSentItems::TSentItems(Prompts &prompts, const QString &folder, const QString &address, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_core(new SentItemsCore(prompts, folder, this))
{
    m_core->openFilteredOn(address);
    // Runs even when the filter matched nothing, so the widgets exist whatever isOpen() then tells
    // the caller.
    build();
}

void TSentItems::build()
{
    setObjectName(QStringLiteral("TSentItems"));
    setWindowTitle(QStringLiteral("Sent Items"));
    resize(900, 600);

    auto *bar = new QToolBar(QStringLiteral("Sent Items"), this);
    bar->setObjectName(QStringLiteral("SentItemsBar"));
    EmptyButton = toolBarButton(bar, QStringLiteral("Empty"), QStringLiteral("EmptyButton"));
    CloseButton = toolBarButton(bar, QStringLiteral("Close"), QStringLiteral("CloseButton"));
    DeleteButton = toolBarButton(bar, QStringLiteral("Delete"), QStringLiteral("DeleteButton"));
    bar->addSeparator();
    AddressEdit = new QLineEdit(bar);
    AddressEdit->setObjectName(QStringLiteral("AddressEdit"));
    AddressEdit->setPlaceholderText(QStringLiteral("e-mail address"));
    AddressEdit->setMaximumWidth(220);
    bar->addWidget(AddressEdit);
    FilterButton = toolBarButton(bar, QStringLiteral("Filter"), QStringLiteral("FilterButton"));
    RemoveFilterButton = toolBarButton(bar, QStringLiteral("Remove Filter"), QStringLiteral("RemoveFilterButton"));
    bar->addSeparator();
    HelpButton = toolBarButton(bar, QStringLiteral("Help"), QStringLiteral("HelpButton"));

    m_view = new LetterView(m_prompts, m_core->source(), this);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    FilterOnAddress = PopupMenu1->addAction(QStringLiteral("Filter on this email address"));
    FilterOnAddress->setObjectName(QStringLiteral("FilterOnAddress"));
    store::DbGrid *grid = m_view->grid();
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, so it is mapped through the
    // viewport and not the grid's frame.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint &at) { PopupMenu1->popup(grid->viewport()->mapToGlobal(at)); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(m_view, 1);

    connect(EmptyButton, &QToolButton::clicked, this, &TSentItems::EmptyClick);
    connect(CloseButton, &QToolButton::clicked, this, &QDialog::close);
    connect(DeleteButton, &QToolButton::clicked, this, &TSentItems::DeleteClick);
    connect(FilterButton, &QToolButton::clicked, this, &TSentItems::FilterClick);
    connect(RemoveFilterButton, &QToolButton::clicked, this, &TSentItems::RemoveFilterClick);
    connect(HelpButton, &QToolButton::clicked, this, [this] { m_prompts.showHelp(kHelpTopic); });
    connect(FilterOnAddress, &QAction::triggered, this, &TSentItems::FilterOnAddressClick);
    connect(AddressEdit, &QLineEdit::textChanged, this, &TSentItems::updateButtons);
    // Only a signal without a field refreshes the buttons; one that names a field is ignored.
    // Changes made while the table was opening came before this connection, so build() ends with
    // its own updateButtons().
    connect(&m_core->source(), &store::DataSource::dataChange, this, [this](store::Field *field) {
        if (!field)
            updateButtons();
    });
    updateButtons();
}

bool TSentItems::isOpen() const
{
    return m_core->table().isActive();
}

// Each button follows its own condition. With an open table holding no letters and text in the
// address box, Delete is off while Filter and Empty are on.
void TSentItems::updateButtons()
{
    const bool has = m_core->hasLetters();
    DeleteButton->setEnabled(has);
    FilterOnAddress->setEnabled(has);
    FilterButton->setEnabled(!AddressEdit->text().isEmpty() && isOpen());
    RemoveFilterButton->setEnabled(m_core->isFiltered());
    EmptyButton->setEnabled(isOpen());
}

void TSentItems::EmptyClick()
{
    m_core->emptyAll();
    updateButtons();
}

void TSentItems::DeleteClick()
{
    m_core->deleteCurrent();
    updateButtons();
}

void TSentItems::FilterClick()
{
    // The button is disabled for an empty address, but this public method can also be called
    // directly.
    if (AddressEdit->text().isEmpty())
        return;
    m_core->filterOn(AddressEdit->text());
    updateButtons();
}

void TSentItems::RemoveFilterClick()
{
    m_core->removeFilter();
    updateButtons();
}

void TSentItems::FilterOnAddressClick()
{
    m_core->filterOnCurrentRecipient();
    updateButtons();
}

// QDialog's accept and reject both end here, so the table is closed whichever way the dialog
// finishes.
void TSentItems::done(int result)
{
    m_core->close();
    QDialog::done(result);
}

} // namespace sw::mail
