/*
 * Puts real widgets behind the command logic: one QAction per command, shared by the tool bar and
 * the menus, with child windows in an MDI area. A triggered action goes through runCommand() to
 * MainCommands, which calls back into this window as its host to count, close or minimize
 * children. State flows the other way by signals, which set each action's enabled state and show
 * or hide the status pane. Child windows are identified by a key and a role stored as properties
 * on their subwindows. The construction order matters, because later steps use the actions and
 * labels made earlier.
 */
#include "shell/ui/mainform.h"

#include "common/cco.h"
#include "common/datafolder.h"
#include "common/prompts.h"
#include "common/textutil.h"
#include "config/settings.h"
#include "shell/programversion.h"
#include "shell/ui/aboutbox.h"
#include "store/dataset/dataset.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace sw {

namespace {

constexpr QSize kRestoredSize(740, 487);
constexpr QSize kToolButtonSize(65, 40);

// The order here is the order on the bar. A command added to this list also needs a case in
// glyph(), or it shows the question mark that Help gets by default.
constexpr MainCommand kToolBarButtons[] = {
    MainCommand::Exit,       MainCommand::Orders, MainCommand::Customers, MainCommand::Affiliates,
    MainCommand::PostOffice, MainCommand::Online, MainCommand::ToDo,      MainCommand::Help,
};

QStyle::StandardPixmap glyph(MainCommand command)
{
    switch (command) {
    case MainCommand::Exit: return QStyle::SP_DialogCloseButton;
    case MainCommand::Orders: return QStyle::SP_FileDialogDetailedView;
    case MainCommand::Customers: return QStyle::SP_DirHomeIcon;
    case MainCommand::Affiliates: return QStyle::SP_DriveNetIcon;
    case MainCommand::PostOffice: return QStyle::SP_DialogSaveButton;
    case MainCommand::Online: return QStyle::SP_BrowserReload;
    case MainCommand::ToDo: return QStyle::SP_DialogApplyButton;
    default: return QStyle::SP_MessageBoxQuestion;
    }
}

// The dynamic properties that mark a child shown through showChild().
constexpr char kChildKeyProperty[] = "swChildKey";
constexpr char kChildRoleProperty[] = "swChildRole";

// No child gives Other. A child without the property is converted from 0.
ChildRole roleOf(const QMdiSubWindow *child)
{
    return child ? ChildRole(child->property(kChildRoleProperty).toInt()) : ChildRole::Other;
}

} // namespace

// MainCommands only stores the host reference while it is constructed, so handing it this
// unfinished window calls nothing here too early.
TMainForm::TMainForm(Prompts &prompts, Settings &settings, const QString &programFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_prompts(prompts)
    , m_settings(settings)
    , m_programFolder(programFolder)
    , m_dataFolder(DataFolder(programFolder))
    , m_commands(new MainCommands(prompts, *this, this))
    , m_mdiArea(new QMdiArea(this))
    , m_cco(new TCCO(QStringLiteral("CCO1"), this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Shopwarden"));
    resize(kRestoredSize);

    m_mdiArea->setObjectName(QStringLiteral("MdiArea"));
    m_mdiArea->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(m_mdiArea);

    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    tips.setColor(QPalette::ToolTipText, Qt::black);
    // This palette belongs to the application, so it colours the tips of its other windows too.
    QToolTip::setPalette(tips);

    // The actions come first because the tool bar and menus are filled from them, and the status
    // pane must exist before it is connected below.
    createActions();
    createToolBar();
    createMenus();
    createStatusBar();

    connect(m_commands, &MainCommands::commandChanged, this, &TMainForm::updateAction);
    connect(m_commands, &MainCommands::statusPaneVisibleChanged, m_statusPane, &QWidget::setVisible);
    // Qt also emits this with no window when the last child closes, which is how Minimize All gets
    // disabled and the window list emptied.
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this] {
        m_commands->updateMenus();
        rebuildWindowList();
    });
    // Registered after the connection above, so the resulting commandChanged enables the About
    // item that createMenus() left disabled for want of a handler.
    m_commands->setHandler(MainCommand::AboutShopwarden, [this] { AboutShopwardenClick(); });
    m_commands->setDataFolder(m_dataFolder);

    // Must come before the label is filled, since StoreDomain is read from the loaded settings.
    LoadSettings(m_settings, m_programFolder, m_dataFolder, m_prompts);
    m_activeDomain->setText(QStringLiteral("Active Database: ") + m_settings.StoreDomain);
    m_commands->updateMenus();
}

TMainForm::~TMainForm()
{
    // The children close first, while the commands they may call still exist.
    disconnect(m_mdiArea, nullptr, this, nullptr);
    // Left to the base class, the area would be destroyed only after this class's own members,
    // which its children may still reach.
    delete m_mdiArea;
    // Override cursors are stacked for the whole application, so any still pushed by this window
    // would outlast it.
    while (m_waitCursorDepth > 0)
        setWaitCursor(false);
    setStartCursor(false);
}

// The module is kept by address and captured by reference, so it must outlive its use by this
// window and its commands.
void TMainForm::attachDataModule(store::TMainDataMod &module)
{
    m_dataModule = &module;
    m_commands->setDatabase([&module](const QString &folder) { return module.OpenDatabase(folder); },
                            [&module] { module.CloseDatabase(); });
    setStatusPaneSource(module.OSTAT_SOURCE);
}

// A registered callback takes over completely; only without one does the window close itself.
void TMainForm::endProgram()
{
    if (m_endProgram)
        m_endProgram();
    else
        close();
}

void TMainForm::setStartCursor(bool on)
{
    // The flag keeps pushes and pops of the application's cursor stack in pairs: a repeated "on"
    // pushes nothing, and an "off" without an "on" pops nothing. Unlike the wait cursor, this one
    // does not nest.
    if (on == m_startCursor)
        return;
    m_startCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TMainForm::createActions()
{
    for (int i = 0; i < kMainCommandCount; ++i) {
        const auto command = MainCommand(i);
        auto *action = new QAction(mainCommandCaption(command), this);
        action->setObjectName(mainCommandObjectName(command));
        // Containers only open their list, so their actions are left unconnected.
        if (!isMainCommandContainer(command))
            connect(action, &QAction::triggered, this, [this, command] { runCommand(command); });
        m_actions[i] = action;
    }
    for (MainCommand command : kToolBarButtons)
        action(command)->setIcon(style()->standardIcon(glyph(command)));
    action(MainCommand::OpenDatabase)->setVisible(false);
    action(MainCommand::CloseDatabase)->setVisible(false);
}

void TMainForm::createToolBar()
{
    auto *postOffice = new QMenu(this);
    postOffice->setObjectName(QStringLiteral("PostOfficeMenu"));
    for (MainCommand c : {MainCommand::OutBox, MainCommand::SentItems, MainCommand::NewEmailMessages,
                          MainCommand::TessivaTemplates, MainCommand::BulkMailer})
        postOffice->addAction(action(c));
    // The menu must be attached before the buttons are made, because the loop below looks for it
    // to choose the popup mode.
    action(MainCommand::PostOffice)->setMenu(postOffice);

    auto *help = new QMenu(this);
    help->setObjectName(QStringLiteral("HelpMenu"));
    for (MainCommand c : {MainCommand::HelpContents, MainCommand::GettingStarted,
                          MainCommand::TechnicalSupportInformation, MainCommand::AboutShopwarden})
        help->addAction(action(c));
    help->setDefaultAction(action(MainCommand::HelpContents));
    action(MainCommand::Help)->setMenu(help);

    m_mainTools = addToolBar(QStringLiteral("Main Tools"));
    m_mainTools->setObjectName(QStringLiteral("MainTools"));
    m_mainTools->setMovable(false);
    m_mainTools->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_mainTools->setIconSize(QSize(18, 18));

    for (MainCommand c : kToolBarButtons) {
        m_mainTools->addAction(action(c));
        // The bar creates the button itself when the action is added, so it can only be fetched
        // after addAction().
        auto *button = qobject_cast<QToolButton *>(m_mainTools->widgetForAction(action(c)));
        // Turns "OrdersAction" into "OrdersButton", so the button and its action can be found
        // separately by name.
        button->setObjectName(mainCommandObjectName(c).replace(QLatin1String("Action"), QLatin1String("Button")));
        button->setFixedSize(kToolButtonSize);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(mainCommandCaption(c));
        // A small face, as tool bar captions have, so "Customers" and "Post Office"
        // fit the fixed 65-pixel button.
        QFont font = button->font();
        font.setPointSizeF(7.5);
        font.setUnderline(true);
        button->setFont(font);
        QPalette pal = button->palette();
        // Only the active and inactive groups turn navy; the disabled group keeps its colour, so
        // an unusable button still looks greyed.
        pal.setColor(QPalette::Active, QPalette::ButtonText, QColor(0, 0, 128));
        pal.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(0, 0, 128));
        button->setPalette(pal);
        // A click anywhere on the button opens the list instead of triggering the action.
        if (action(c)->menu())
            button->setPopupMode(QToolButton::InstantPopup);
    }
}

void TMainForm::createMenus()
{
    // Creates the menu for a container command but does not insert it; the caller does that with
    // addMenu(). It discards the action made in createActions(), so it must not be used for a
    // command already on the tool bar, whose button would vanish with its action.
    auto addMenu = [this](QWidget *parent, MainCommand command) {
        auto *menu = new QMenu(mainCommandCaption(command), parent);
        menu->setObjectName(mainCommandObjectName(command));
        // The menu's own action stands for the command, so enabling it greys the title.
        m_actions[int(command)]->deleteLater();
        m_actions[int(command)] = menu->menuAction();
        // The menu has the plain name and its action the longer one: "FileMenu" and
        // "FileMenuAction".
        menu->menuAction()->setObjectName(mainCommandObjectName(command) + QLatin1String("Action"));
        return menu;
    };

    QMenu *file = addMenu(menuBar(), MainCommand::FileMenu);
    file->addAction(action(MainCommand::OpenDatabase));
    file->addAction(action(MainCommand::CloseDatabase));
    file->addAction(action(MainCommand::FileExit));
    menuBar()->addMenu(file);

    QMenu *options = addMenu(menuBar(), MainCommand::OptionsMenu);
    QMenu *vital = addMenu(options, MainCommand::VitalConfigsMenu);
    for (MainCommand c : {MainCommand::NetConnectionSettings, MainCommand::WebDocuments, MainCommand::SpoofPrevention})
        vital->addAction(action(c));
    options->addMenu(vital);
    options->addSeparator();
    for (MainCommand c : {MainCommand::CompanyInformation, MainCommand::StylesAndColors, MainCommand::PaymentTypes})
        options->addAction(action(c));
    options->addSeparator();
    QMenu *taxes = addMenu(options, MainCommand::TaxesMenu);
    for (MainCommand c : {MainCommand::RegionalTaxes, MainCommand::SmartTaxes})
        taxes->addAction(action(c));
    options->addMenu(taxes);
    options->addSeparator();
    for (MainCommand c : {MainCommand::ShippingSettings, MainCommand::CurrencyConversion, MainCommand::Coupons,
                          MainCommand::AllAccountDiscount, MainCommand::GiftWrapping, MainCommand::MerchantAccounts})
        options->addAction(action(c));
    menuBar()->addMenu(options);

    m_windowMenu = addMenu(menuBar(), MainCommand::WindowMenu);
    m_windowMenu->addAction(action(MainCommand::MinimizeAll));
    // Rebuilt on opening as well as on activation, so a child title changed in between is shown
    // correctly.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &TMainForm::rebuildWindowList);
    menuBar()->addMenu(m_windowMenu);

    // The commandChanged signal is not connected yet, and the menu actions have just replaced the
    // old ones, so each state is set once by hand.
    for (int i = 0; i < kMainCommandCount; ++i)
        updateAction(MainCommand(i));
}

void TMainForm::createStatusBar()
{
    m_activeDomain = new QLabel(this);
    m_activeDomain->setObjectName(QStringLiteral("ActiveDomain"));
    QPalette black = m_activeDomain->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    m_activeDomain->setPalette(black);
    statusBar()->addWidget(m_activeDomain);

    m_statusPane = new QLabel(this);
    m_statusPane->setObjectName(QStringLiteral("RzDBStatusPane1"));
    statusBar()->addWidget(m_statusPane);
    // Hidden to match the initial state in MainCommands, which signals only changes and would
    // never hide a pane it already takes for hidden.
    m_statusPane->setVisible(false);
}

void TMainForm::updateAction(MainCommand command)
{
    // Uses isUsable() rather than isEnabled(), so a command with nothing behind it stays grey even
    // when switched on.
    m_actions[int(command)]->setEnabled(m_commands->isUsable(command));
}

// The last stop for errors from a command. This runs from a signal, and Qt does not support
// exceptions passing through its signal delivery, so the expected kinds are caught here.
void TMainForm::runCommand(MainCommand command)
{
    try {
        m_commands->run(command);
    } catch (const std::exception &error) {
        m_prompts.error(QString::fromUtf8(error.what()));
    } catch (const store::SilentAbort &) {
        // The rule that rejected the record has shown its own message.
    }
}

QByteArray TMainForm::UrlEncode(const QString &text)
{
    // The qualifier is needed: an unqualified call would find this member and recurse without end.
    return sw::UrlEncode(text);
}

QString TMainForm::ProgramVersion()
{
    return sw::ProgramVersion();
}

void TMainForm::setStatusPaneSource(store::DataSource *source)
{
    // The old source is let go first, so its later changes no longer refresh the pane and setting
    // the same source twice does not double the updates.
    for (const auto &connection : std::as_const(m_statusConnections))
        disconnect(connection);
    m_statusConnections.clear();
    m_statusSource = source;
    if (source) {
        m_statusConnections << connect(source, &store::DataSource::dataChange, this, &TMainForm::refreshStatusPane)
                            << connect(source, &store::DataSource::stateChange, this, &TMainForm::refreshStatusPane);
    }
    // Refreshed at once, since the new source may not change for a while. A null source clears the
    // text.
    refreshStatusPane();
}

void TMainForm::refreshStatusPane()
{
    QString text;
    store::Dataset *dataset = m_statusSource ? m_statusSource->dataset() : nullptr;
    // The text starts empty and stays so without a source, a dataset, an open dataset or an
    // INFSTRING field.
    if (dataset && dataset->isActive()) {
        try {
            if (store::Field *field = dataset->findField(QStringLiteral("INFSTRING")))
                text = field->asString();
        } catch (const std::exception &) {
            // A record that cannot be read shows an empty pane; the window that moved
            // to it reports the error.
        }
    }
    m_statusPane->setText(text);
}

store::TMainDataMod &TMainForm::dataModule()
{
    // attachDataModule() must have been called before. The assertion checks this only in builds
    // that have assertions enabled.
    Q_ASSERT_X(m_dataModule, "TMainForm::dataModule", "no data module attached");
    return *m_dataModule;
}

// One window per key: an existing one is brought forward and its widget returned, and create() is
// called only when the key is not found. The new widget then belongs to its subwindow.
QWidget *TMainForm::showChild(const QString &key, ChildRole role, const std::function<QWidget *()> &create)
{
    for (QMdiSubWindow *existing : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (existing->property(kChildKeyProperty).toString() == key) {
            // Activating alone would leave a minimized child as an icon.
            if (existing->isMinimized())
                existing->showMaximized();
            m_mdiArea->setActiveSubWindow(existing);
            existing->raise();
            return existing->widget();
        }
    }
    QWidget *widget = create();
    QMdiSubWindow *sub = m_mdiArea->addSubWindow(widget);
    // Closing deletes the child instead of hiding it, so the next call with this key builds a
    // fresh window.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Both properties are set before the window is shown, so an activation caused by showing it
    // already finds them.
    sub->setProperty(kChildKeyProperty, key);
    sub->setProperty(kChildRoleProperty, int(role));
    sub->showMaximized();
    // The role is known only now: let the status pane and the Window menu follow.
    m_commands->updateMenus();
    rebuildWindowList();
    return widget;
}

QWidget *TMainForm::child(const QString &key) const
{
    for (QMdiSubWindow *existing : m_mdiArea->subWindowList())
        if (existing->property(kChildKeyProperty).toString() == key)
            return existing->widget();
    return nullptr;
}

ChildRole TMainForm::activeChildRole() const
{
    return roleOf(m_mdiArea->activeSubWindow());
}

QList<QMdiSubWindow *> TMainForm::children() const
{
    QList<QMdiSubWindow *> out;
    for (QMdiSubWindow *child : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        // A closed child stays in the area's list until its deferred deletion but is already
        // hidden. Leaving it out makes it disappear from the count at once, so an index is good
        // only until the next close.
        if (!child->isHidden())
            out.append(child);
    }
    return out;
}

int TMainForm::childCount() const
{
    return int(children().size());
}

void TMainForm::closeChild(int index)
{
    const auto list = children();
    // An index outside the list is ignored. close() may also be refused by the child, and the
    // result is not passed on.
    if (index >= 0 && index < list.size())
        list.at(index)->close();
}

void TMainForm::minimizeChild(int index)
{
    const auto list = children();
    if (index >= 0 && index < list.size())
        list.at(index)->showMinimized();
}

bool TMainForm::childIsConnectionsWindow(int index) const
{
    const auto list = children();
    return index >= 0 && index < list.size() && roleOf(list.at(index)) == ChildRole::Connections;
}

void TMainForm::processEvents()
{
    // Deferred deletions are sent explicitly because processEvents() does not by itself promise to
    // deliver them; closed children are thus really gone before other events run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void TMainForm::setWaitCursor(bool on)
{
    // Calls nest: each "on" pushes a cursor and each "off" pops one. An "off" without a matching
    // "on" is ignored, so it cannot remove a cursor set elsewhere.
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_waitCursorDepth;
    } else if (m_waitCursorDepth > 0) {
        QApplication::restoreOverrideCursor();
        --m_waitCursorDepth;
    }
}

void TMainForm::bringToForeground()
{
    QWidget *target = QApplication::activeModalWidget();
    // A hidden or disabled dialog cannot usefully take the focus, so the main window is used
    // instead.
    if (!target || !target->isVisible() || !target->isEnabled())
        target = this;
    // Does nothing while the target is not shown, as when the constructor runs the first menu
    // update, and does not raise a window that is already active.
    if (target->isVisible() && !target->isActiveWindow()) {
        target->raise();
        target->activateWindow();
    }
}

void TMainForm::closeMainWindow()
{
    // Goes through closeEvent(), so a child can still keep the program open.
    close();
}

void TMainForm::rebuildWindowList()
{
    // Deleting an action also takes it out of the menu. Only the entries made here, including the
    // separator, are in this list, so Minimize All stays.
    qDeleteAll(m_windowListActions);
    m_windowListActions.clear();
    const auto list = children();
    if (list.isEmpty())
        return;
    m_windowListActions << m_windowMenu->addSeparator();
    QMdiSubWindow *active = m_mdiArea->activeSubWindow();
    for (qsizetype i = 0; i < list.size(); ++i) {
        QMdiSubWindow *child = list.at(i);
        // Doubled so that a title such as "A & B" shows its ampersand instead of turning it into
        // an access key.
        const QString title = child->windowTitle().replace(QLatin1Char('&'), QLatin1String("&&"));
        // The first nine entries get a digit as access key: i = 0 gives "&1 title", while i = 9,
        // the tenth, has only its title. The title is inserted last, so a "%1" inside it is not
        // replaced by the number.
        auto *item = m_windowMenu->addAction(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(title) : title);
        item->setCheckable(true);
        item->setChecked(child == active);
        // The entry can outlast its window until the next rebuild; the guarded pointer then
        // becomes null and the click does nothing.
        connect(item, &QAction::triggered, this, [this, child = QPointer<QMdiSubWindow>(child)] {
            if (child)
                m_mdiArea->setActiveSubWindow(child);
        });
        m_windowListActions << item;
    }
}

void TMainForm::AboutShopwardenClick()
{
    TAboutBox box(this);
    box.exec();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // A child that refuses to close (the Connections window while its session's request
    // is under way) keeps the program running: destroying it then would pull the window
    // out from under the session.
    m_mdiArea->closeAllSubWindows();
    for (const QMdiSubWindow *child : m_mdiArea->subWindowList()) {
        // Tests visibility, not presence, because children that did close may still be listed
        // while they wait for deletion.
        if (child->isVisible()) {
            event->ignore();
            return;
        }
    }
    // Reached only when no child objected, so a refused exit leaves the help open.
    m_prompts.closeHelp();
    QMainWindow::closeEvent(event);
}

} // namespace sw
