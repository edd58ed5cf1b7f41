/*
 * Shows a site session and starts, stops and outlasts it, while SiteSession does the work. A click
 * in the tree puts an action name into m_mainLabel, and Button1Click hands the password and that
 * name to StartSession, which returns only when the session is over. Meanwhile the session calls
 * back through the SessionFrontEnd overrides to fill the log, show the byte count, ask for a new
 * password and lock the start button. Since events are still handled during that call, closing is
 * deferred: CloseButtonClick sets m_closeWhenSessionEnds and aborts, and Button1Click closes the
 * window afterwards.
 */
#include "sync/ui/tupdatesiteform.h"

#include "common/prompts.h"
#include "shell/maincommands.h"
#include "shell/windowhost.h"
#include "sync/eventlog.h"
#include "sync/httptransport.h"
#include "sync/ui/tchangepassword.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace sw::sync {

namespace {

constexpr int kHelpTopic = 44;
// Serves as the caption of the group node and as the mark by which treeClicked tells that node
// from an action, so both uses must share this one text.
const QString kMaintenance = QStringLiteral("Maintenance");

// Styles the button that the toolbar made for an action, so the action must already have been
// added to the bar. The style sheet names a disabled colour too, because a plain navy rule would
// make a disabled button look active. The result is null if the action's widget is not a
// QToolButton.
QToolButton *linkButton(QToolBar *bar, QAction *action)
{
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
    if (button) {
        QFont font = button->font();
        font.setUnderline(true);
        button->setFont(font);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QToolButton { color: navy; } QToolButton:disabled { color: gray; }"));
    }
    return button;
}

} // namespace

// Maps slots 0 to 17 to standard icons of the current style. A slot outside that range, such as -1
// or 18, falls back to slot 0, the computer icon, so an unknown number never reads past the table.
// Log rows refer to icons by position, so entries must not be reordered.
QIcon TUpdateSiteForm::logIcon(int slot)
{
    static const QStyle::StandardPixmap pixmaps[18] = {
        QStyle::SP_ComputerIcon,         QStyle::SP_DriveNetIcon,       QStyle::SP_FileIcon,
        QStyle::SP_MessageBoxInformation, QStyle::SP_DriveHDIcon,       QStyle::SP_DirHomeIcon,
        QStyle::SP_DirIcon,              QStyle::SP_DirOpenIcon,        QStyle::SP_DriveNetIcon,
        QStyle::SP_CommandLink,          QStyle::SP_FileDialogInfoView, QStyle::SP_MessageBoxWarning,
        QStyle::SP_DialogApplyButton,    QStyle::SP_MessageBoxCritical, QStyle::SP_FileDialogDetailedView,
        QStyle::SP_BrowserReload,        QStyle::SP_FileDialogContentsView, QStyle::SP_DirLinkIcon,
    };
    if (slot < 0 || slot >= 18)
        slot = 0;
    return QApplication::style()->standardIcon(pixmaps[slot]);
}

TUpdateSiteForm::TUpdateSiteForm(Prompts &prompts, Settings &settings, store::TMainDataMod &data,
                                 const QString &programFolder, const QString &dataFolder, QWidget *parent)
    : QWidget(parent), m_prompts(prompts)
{
    setObjectName(QStringLiteral("UpdateSiteForm"));
    setWindowTitle(QStringLiteral("Orvane Connections"));
    resize(740, 376);
    // The form is the session's parent and so deletes it, and it also passes itself as the front
    // end. None of the widgets exist yet, so the callbacks that use them can work only once the
    // constructor has finished.
    m_session = new SiteSession(prompts, settings, data, *this, programFolder, dataFolder, this);

    auto *toolBar = new QToolBar(QStringLiteral("Internet Connections"), this);
    toolBar->setObjectName(QStringLiteral("InternetConnections"));
    m_closeButton = toolBar->addAction(QStringLiteral("Close"));
    m_closeButton->setObjectName(QStringLiteral("CloseButton"));
    linkButton(toolBar, m_closeButton);
    toolBar->addWidget(new QLabel(QStringLiteral("  Password: "), toolBar));
    m_passEdit = new QLineEdit(toolBar);
    m_passEdit->setObjectName(QStringLiteral("PassEdit"));
    m_passEdit->setEchoMode(QLineEdit::Password);
    m_passEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
    m_passEdit->setFixedWidth(121);
    toolBar->addWidget(m_passEdit);
    m_startButton = toolBar->addAction(QStringLiteral("Start Session"));
    m_startButton->setObjectName(QStringLiteral("Button1"));
    // Matches the empty password box; the textChanged handler below enables the action when text
    // arrives.
    m_startButton->setEnabled(false);
    linkButton(toolBar, m_startButton);
    QAction *help = toolBar->addAction(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("HelpButton"));
    linkButton(toolBar, help);

    auto *actionLine = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Session Action:"), this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    m_mainLabel = new QLabel(QString::fromLatin1(kNoActionSelected), this);
    m_mainLabel->setObjectName(QStringLiteral("MainLabel"));
    m_mainLabel->setFont(bold);
    m_mainLabel->setStyleSheet(QStringLiteral("color: navy;"));
    actionLine->addWidget(caption);
    actionLine->addWidget(m_mainLabel, 1);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("RzTreeView1"));
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setMouseTracking(true);
    // The first three actions become top-level nodes and the next three go under Maintenance, so
    // the list must hold at least six. The node text is later passed to StartSession as the action
    // name and must not be altered for display.
    const QStringList actions = sessionActions();
    for (int i = 0; i < 3; ++i)
        new QTreeWidgetItem(m_tree, {actions[i]});
    auto *maintenance = new QTreeWidgetItem(m_tree, {kMaintenance});
    for (int i = 3; i < 6; ++i)
        new QTreeWidgetItem(maintenance, {actions[i]});
    m_tree->expandAll();

    m_transferPanel = new QWidget(this);
    m_transferPanel->setObjectName(QStringLiteral("TransferPanel"));
    auto *transferLayout = new QHBoxLayout(m_transferPanel);
    transferLayout->addWidget(new QLabel(QStringLiteral("Bytes Transferred:"), m_transferPanel));
    m_transferState = new QLabel(QStringLiteral("0"), m_transferPanel);
    m_transferState->setObjectName(QStringLiteral("TransferState"));
    transferLayout->addWidget(m_transferState, 1);
    m_transferPanel->hide();

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_tree, 1);
    leftLayout->addWidget(m_transferPanel);

    m_eventLog = new QTreeWidget(this);
    m_eventLog->setObjectName(QStringLiteral("EventLog"));
    m_eventLog->setColumnCount(2);
    m_eventLog->setHeaderLabels({QStringLiteral("Type"), QStringLiteral("Message")});
    m_eventLog->setRootIsDecorated(false);
    m_eventLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_eventLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_eventLog->header()->setSectionsClickable(false);
    m_eventLog->setColumnWidth(0, 99);
    m_eventLog->setColumnWidth(1, 386);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(m_eventLog);
    // The widths add up to 740, the initial width of the window. The stretch factor then gives
    // extra width to the event log.
    splitter->setSizes({227, 513});
    splitter->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(toolBar);
    layout->addLayout(actionLine);
    layout->addWidget(splitter, 1);

    // While a session runs, setSessionRunning alone controls the start action. Without the test,
    // typing a password during the session would enable it and allow a second start from within
    // the first.
    connect(m_passEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_session->running())
            m_startButton->setEnabled(!text.isEmpty());
    });
    connect(m_closeButton, &QAction::triggered, this, &TUpdateSiteForm::CloseButtonClick);
    connect(m_startButton, &QAction::triggered, this, &TUpdateSiteForm::Button1Click);
    connect(help, &QAction::triggered, this, [this] { m_prompts.showHelp(kHelpTopic); });
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { treeClicked(item); });
}

TUpdateSiteForm::~TUpdateSiteForm() = default;

// The label is the only place where the chosen action is kept. Until an action is clicked it
// returns the kNoActionSelected text, not an empty string.
QString TUpdateSiteForm::sessionAction() const
{
    return m_mainLabel->text();
}

// A click on the Maintenance heading leaves the earlier choice in place, since the heading is not
// an action.
void TUpdateSiteForm::treeClicked(QTreeWidgetItem *item)
{
    if (!item || item->text(0) == kMaintenance)
        return;
    m_mainLabel->setText(item->text(0));
}

void TUpdateSiteForm::CloseButtonClick()
{
    if (m_session->running()) {
        // The session's request runs in a loop inside Button1Click: the window can only
        // go once that call has returned, so the request is stopped and Button1Click
        // closes the window.
        if (!m_prompts.question(QStringLiteral("A session is running. Stop it and close the Connections window?")))
            return;
        // This click is handled inside the StartSession call, which cannot return before this
        // method does, so Button1Click is sure to find the flag set.
        m_closeWhenSessionEnds = true;
        m_session->transport().abort();
        return;
    }
    if (!m_prompts.question(QStringLiteral("Are you sure you want to close the Connections window?")))
        return;
    closeWindow();
}

// Inside an MDI area the frame has to be closed, or it could stay behind without its content. The
// frame in turn closes this widget, so closeEvent is consulted on both paths.
void TUpdateSiteForm::closeWindow()
{
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        frame->close();
    else
        close();
}

// The password must be set before StartSession, which blocks until the session ends. Only after it
// has returned may a close requested meanwhile be carried out, as closeEvent refuses while the
// session runs.
void TUpdateSiteForm::Button1Click()
{
    m_session->setPassword(m_passEdit->text());
    m_session->StartSession(m_mainLabel->text());
    if (m_closeWhenSessionEnds) {
        // Reset before closing, so that a window that is kept and used again does not close itself
        // after the next session.
        m_closeWhenSessionEnds = false;
        closeWindow();
    }
}

void TUpdateSiteForm::closeEvent(QCloseEvent *event)
{
    if (m_session->running()) {
        event->ignore();
        return;
    }
    // Closing a widget may merely hide it, so the password is removed from the box explicitly.
    m_passEdit->clear();
    QWidget::closeEvent(event);
}

void TUpdateSiteForm::clearLog()
{
    m_rows.clear();
    m_eventLog->clear();
}

// Keeps m_rows and the visible tree in step: both are appended to here and emptied together in
// clearLog, so row n of one is row n of the other.
void TUpdateSiteForm::addLogRow(const LogRow &row)
{
    m_rows.append(row);
    auto *item = new QTreeWidgetItem(m_eventLog, {row.type, row.message});
    item->setIcon(0, logIcon(row.icon));
    m_eventLog->scrollToItem(item);
}

// Override cursors form a stack, so each call with true needs one with false; a second true in a
// row would leave the wait cursor showing after the session.
void TUpdateSiteForm::setSessionRunning(bool running)
{
    if (running)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    // Close stays available: it stops a running request.
    m_startButton->setEnabled(!running);
}

void TUpdateSiteForm::setTransferPanelVisible(bool visible)
{
    m_transferPanel->setVisible(visible);
    // repaint draws at once, whereas show and setText only schedule painting for the event loop,
    // which may not run soon while the session is busy. setTransferState does the same for the
    // counter.
    if (visible)
        m_transferPanel->repaint();
}

void TUpdateSiteForm::setTransferState(const QString &text)
{
    m_transferState->setText(text);
    m_transferState->repaint();
}

std::optional<QString> TUpdateSiteForm::askNewPassword()
{
    return TChangePassword::ask(m_prompts, this);
}

void TUpdateSiteForm::clearPassword()
{
    m_passEdit->clear();
}

// Lets pending input and painting through during a session, including a click on Close, so
// CloseButtonClick can run in the middle of StartSession.
void TUpdateSiteForm::processEvents()
{
    QCoreApplication::processEvents();
}

TUpdateSiteForm *showConnectionsWindow(WindowHost &host)
{
    // The session callbacks set below keep this pointer after the function has returned, so the
    // host must outlive the window. They are installed as part of creating the form, before anyone
    // can start a session in it.
    WindowHost *h = &host;
    QWidget *widget = host.showChild(QStringLiteral("TUpdateSiteForm"), ChildRole::Connections, [h] {
        auto *form = new TUpdateSiteForm(h->prompts(), h->settings(), h->dataModule(), h->programFolder(),
                                         h->dataFolder());
        form->session().setEnableMainCommands([h](bool enabled) { h->commands().EnableMainCommands(enabled); });
        form->session().setCloseOtherChildren([h] { h->commands().CloseChildWindowsExceptConnections(); });
        form->setWindowIcon(TUpdateSiteForm::logIcon(8));
        return form;
    });
    // Gives null if showChild returned null or a widget of another type, so callers need to check
    // the result.
    return qobject_cast<TUpdateSiteForm *>(widget);
}

} // namespace sw::sync
