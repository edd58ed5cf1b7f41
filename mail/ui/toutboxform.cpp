#include "mail/ui/toutboxform.h"

#include "common/prompts.h"
#include "mail/ui/letterview.h"
#include "mail/ui/teditmessage.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/dbgrid.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace sw::mail {

TOUTBOXFORM::TOUTBOXFORM(Prompts &prompts, store::TMainDataMod &data, const QString &folder, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_core(new OutBoxCore(data, prompts, folder, this))
{
    setObjectName(QStringLiteral("TOUTBOXFORM"));
    setWindowTitle(QStringLiteral("OutBox"));
    resize(900, 600);

    auto *bar = new QToolBar(QStringLiteral("OutBox"), this);
    bar->setObjectName(QStringLiteral("OutBoxBar"));
    EditButton = toolBarButton(bar, QStringLiteral("Edit"), QStringLiteral("EditButton"));
    DeleteButton = toolBarButton(bar, QStringLiteral("Delete"), QStringLiteral("DeleteButton"));
    CloseButton = toolBarButton(bar, QStringLiteral("Close"), QStringLiteral("CloseButton"));
    bar->addSeparator();
    SendButton = toolBarButton(bar, QStringLiteral("Send Messages"), QStringLiteral("SendButton"));
    HelpButton = toolBarButton(bar, QStringLiteral("Help"), QStringLiteral("HelpButton"));

    m_view = new LetterView(prompts, m_core->source(), this);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    FilterType = PopupMenu1->addAction(QStringLiteral("Filter for messages of this type"));
    FilterType->setObjectName(QStringLiteral("FilterType"));
    FilterRecipient = PopupMenu1->addAction(QStringLiteral("Filter for messages of this recipient"));
    FilterRecipient->setObjectName(QStringLiteral("FilterRecipient"));
    RemoveFilter = PopupMenu1->addAction(QStringLiteral("Remove filter"));
    RemoveFilter->setObjectName(QStringLiteral("RemoveFilter"));
    PopupMenu1->addSeparator();
    DeleteAllOfType = PopupMenu1->addAction(QStringLiteral("Delete all letters in the outbox of this type"));
    DeleteAllOfType->setObjectName(QStringLiteral("DeleteAllOfType"));
    store::DbGrid *grid = m_view->grid();
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint &at) {
        PopupMenu1Popup();
        PopupMenu1->popup(grid->viewport()->mapToGlobal(at));
    });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    ProgressBar1 = new QProgressBar(StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setMaximumWidth(160);
    ProtocolPane = new QLabel(StatusBar1);
    ProtocolPane->setObjectName(QStringLiteral("ProtocolPane"));
    StatusBar1->addWidget(ProgressBar1);
    StatusBar1->addWidget(new QLabel(QStringLiteral("Mail Send Progress"), StatusBar1));
    StatusBar1->addWidget(ProtocolPane, 1);
    StatusBar1->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(m_view, 1);
    layout->addWidget(StatusBar1);

    connect(EditButton, &QToolButton::clicked, this, &TOUTBOXFORM::EditClick);
    connect(DeleteButton, &QToolButton::clicked, this, &TOUTBOXFORM::DeleteClick);
    connect(CloseButton, &QToolButton::clicked, this, &QDialog::close);
    connect(HelpButton, &QToolButton::clicked, this, [this] { m_prompts.showHelp(kHelpTopic); });
    connect(SendButton, &QToolButton::clicked, this, [this] {
        if (m_send)
            m_send(*this);
    });
    connect(FilterType, &QAction::triggered, this, [this] { m_core->filterOnType(); });
    connect(FilterRecipient, &QAction::triggered, this, [this] { m_core->filterOnRecipient(); });
    connect(RemoveFilter, &QAction::triggered, this, [this] { m_core->removeFilter(); });
    connect(DeleteAllOfType, &QAction::triggered, this, &TOUTBOXFORM::DeleteAllOfTypeClick);
    connect(&m_core->source(), &store::DataSource::dataChange, this, [this](store::Field *field) {
        if (!field)
            updateButtons();
    });
    updateButtons();
}

void TOUTBOXFORM::setSendHandler(std::function<void(TOUTBOXFORM &)> handler)
{
    m_send = std::move(handler);
    updateButtons();
}

void TOUTBOXFORM::updateButtons()
{
    const bool has = m_core->hasLetters() && !m_sending;
    EditButton->setEnabled(has);
    DeleteButton->setEnabled(has);
    SendButton->setEnabled(has && m_send);
}

void TOUTBOXFORM::setSending(bool sending)
{
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Ignoring a
    // repeated call keeps them paired: true, true, false would otherwise leave the wait cursor on.
    if (sending == m_sending)
        return;
    m_sending = sending;
    if (sending) {
        ProtocolPane->clear();
        showProgress(0, 1);
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
        m_core->table().refresh();
    }
    StatusBar1->setVisible(sending);
    updateButtons();
}

void TOUTBOXFORM::showProgress(int sent, int total)
{
    // A QProgressBar whose minimum and maximum are both 0 shows a busy animation. Raising the
    // maximum to at least 1 turns showProgress(0, 0) into an empty bar with the range 0 to 1.
    ProgressBar1->setMaximum(qMax(total, 1));
    ProgressBar1->setValue(sent);
}

void TOUTBOXFORM::showTrail(const QString &line)
{
    ProtocolPane->setText(line);
}

bool TOUTBOXFORM::openOutBox()
{
    if (!m_core->open()) {
        m_prompts.notice(QString::fromLatin1(kNoMessagesMessage));
        return false;
    }
    updateButtons();
    return true;
}

void TOUTBOXFORM::showOutBox()
{
    if (openOutBox())
        exec();
}

// The Close button, Esc and the title bar all arrive here through reject(). Returning without
// QDialog::done() leaves the window visible, which also makes Qt ignore the close event. Otherwise
// an unfinished edit is dropped before its table is closed.
void TOUTBOXFORM::done(int result)
{
    // The letters being sent stay where the run expects them until it has ended.
    if (m_sending)
        return;
    m_core->cancelEdit();
    m_core->close();
    QDialog::done(result);
}

void TOUTBOXFORM::EditClick()
{
    if (!m_core->hasLetters())
        return;
    // Edit mode is entered before the editor is built on the same core, so the order of these
    // lines matters.
    m_core->beginEdit();
    TEditMessage edit(m_prompts, *m_core, this);
    edit.exec();
    updateButtons();
}

void TOUTBOXFORM::DeleteClick()
{
    m_core->deleteCurrent();
    updateButtons();
}

// Deleting by type has its own test in the core. The Remove filter action is not touched, so it
// stays available even when a filter leaves no letters to show.
void TOUTBOXFORM::PopupMenu1Popup()
{
    const bool has = m_core->hasLetters();
    FilterType->setEnabled(has);
    FilterRecipient->setEnabled(has);
    DeleteAllOfType->setEnabled(m_core->canDeleteAllOfType());
}

void TOUTBOXFORM::DeleteAllOfTypeClick()
{
    m_core->deleteAllOfType();
    updateButtons();
}

} // namespace sw::mail
