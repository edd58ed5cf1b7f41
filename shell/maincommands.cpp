/*
 * Keeps an enabled flag, a built-in flag and an optional handler for each command, all in arrays
 * indexed by the enum value. run() is the single gate: it refuses what is not usable, then calls a
 * built-in operation or the registered handler. Changes go out through commandChanged, which lets
 * the window refresh its actions. Opening and closing the database share one sequence that turns
 * commands off, closes the children and then closes the database. Everything that touches real
 * windows goes through the host.
 */
#include "shell/maincommands.h"

#include "common/prompts.h"

#include <QScopeGuard>

namespace sw {

namespace {

// One row of the table below. The texts are read as Latin-1, so other characters would come out
// wrong.
struct CommandText
{
    MainCommand command;
    const char *objectName;
    // A doubled "&&" shows one ampersand: "Orvane Location && &Web Documents" reads "Orvane
    // Location & Web Documents" with W as the access key.
    const char *caption;
};

// In enum order; checked once at compile time below.
constexpr CommandText kCommands[] = {
    {MainCommand::Exit, "ExitButtonAction", "Exit"},
    {MainCommand::Orders, "OrdersAction", "Orders"},
    {MainCommand::Customers, "CustomersAction", "Customers"},
    {MainCommand::Affiliates, "AffiliatesAction", "Affiliates"},
    {MainCommand::PostOffice, "PostOfficeAction", "Post Office"},
    {MainCommand::Online, "OnlineAction", "Online"},
    {MainCommand::ToDo, "ToDoAction", "To-Do"},
    {MainCommand::Help, "HelpAction", "Help"},

    {MainCommand::FileMenu, "FileMenu", "&File"},
    {MainCommand::OpenDatabase, "OpenDatabaseAction", "Open Database"},
    {MainCommand::CloseDatabase, "CloseDatabaseAction", "Close Database"},
    {MainCommand::FileExit, "ExitAction", "E&xit"},

    {MainCommand::OptionsMenu, "OptionsMenu", "&Options"},
    {MainCommand::VitalConfigsMenu, "VitalConfigsMenu", "Vital Configs (Do These First)"},
    {MainCommand::NetConnectionSettings, "NetConnectionSettingsAction", "&Net Connection Settings"},
    {MainCommand::WebDocuments, "WebDocumentsAction", "Orvane Location && &Web Documents"},
    {MainCommand::SpoofPrevention, "SpoofPreventionAction", "Advanced Sp&oof Prevention"},
    {MainCommand::CompanyInformation, "CompanyInformationAction", "&Company Information"},
    {MainCommand::StylesAndColors, "StylesAndColorsAction", "St&yles and Colors"},
    {MainCommand::PaymentTypes, "PaymentTypesAction", "&Payment Types and Credit Cards"},
    {MainCommand::TaxesMenu, "TaxesMenu", "&Taxes"},
    {MainCommand::RegionalTaxes, "RegionalTaxesAction", "State and &Regional Taxes"},
    {MainCommand::SmartTaxes, "SmartTaxesAction", "S&mart Taxes"},
    {MainCommand::ShippingSettings, "ShippingSettingsAction", "Shippin&g Settings"},
    {MainCommand::CurrencyConversion, "CurrencyConversionAction", "Currency Conversion Options"},
    {MainCommand::Coupons, "CouponsAction", "Co&upons"},
    {MainCommand::AllAccountDiscount, "AllAccountDiscountAction", "All Account &Discount"},
    {MainCommand::GiftWrapping, "GiftWrappingAction", "&Gift Wrapping"},
    {MainCommand::MerchantAccounts, "MerchantAccountsAction", "My &Merchant Accounts"},

    {MainCommand::WindowMenu, "WindowMenu", "&Window"},
    {MainCommand::MinimizeAll, "MinimizeAllAction", "&Minimize All"},

    {MainCommand::OutBox, "OutBoxAction", "OutBox"},
    {MainCommand::SentItems, "SentItemsAction", "Sent Items"},
    {MainCommand::NewEmailMessages, "NewEmailMessagesAction", "New E-mail Messages"},
    {MainCommand::TessivaTemplates, "TessivaTemplatesAction", "Tessiva Templates"},
    {MainCommand::BulkMailer, "BulkMailerAction", "Bulk Mailer"},

    {MainCommand::HelpContents, "HelpContentsAction", "Main Program Help Contents"},
    {MainCommand::GettingStarted, "GettingStartedAction", "Getting Started"},
    {MainCommand::TechnicalSupportInformation, "TechnicalSupportInformationAction", "Technical Support Information"},
    {MainCommand::AboutShopwarden, "AboutShopwardenAction", "About Shopwarden"},
};
// A command added to the enum without a row here, or the reverse, stops the build.
static_assert(std::size(kCommands) == kMainCommandCount);

// Lookups index the table by enum value without searching, so a misplaced row would give a command
// another's caption. With Orders (1) and Customers (2) swapped, index 1 would hold 2 and this
// returns false.
constexpr bool commandsInEnumOrder()
{
    for (int i = 0; i < kMainCommandCount; ++i) {
        if (int(kCommands[i].command) != i)
            return false;
    }
    return true;
}
static_assert(commandsInEnumOrder());

// The File menu is in this set, so it goes off with the rest during a database change;
// OpenDatabase() and CloseDatabase() bring it back themselves.
constexpr MainCommand kMainCommandSet[] = {
    MainCommand::Orders, MainCommand::Customers, MainCommand::PostOffice, MainCommand::Online,
    MainCommand::ToDo,   MainCommand::Help,      MainCommand::Exit,       MainCommand::FileMenu,
    MainCommand::OptionsMenu, MainCommand::WindowMenu,
};

// Disabled until the database is open, so nothing but Exit and Help can be used before.
constexpr MainCommand kDisabledAtStart[] = {
    MainCommand::Orders, MainCommand::Customers, MainCommand::Affiliates, MainCommand::PostOffice,
    MainCommand::Online, MainCommand::ToDo,      MainCommand::OptionsMenu,
    // Enabled by the first menu update that finds a child.
    MainCommand::MinimizeAll,
};

// Each of these needs its own case in run(). Without one it would fall to the default branch and
// call an empty std::function, which throws.
constexpr MainCommand kBuiltIn[] = {
    MainCommand::Exit,         MainCommand::FileExit,      MainCommand::OpenDatabase,
    MainCommand::CloseDatabase, MainCommand::MinimizeAll,  MainCommand::HelpContents,
    MainCommand::GettingStarted, MainCommand::TechnicalSupportInformation,
};

// These count as available without a handler; run() refuses them and setHandler() ignores them.
constexpr MainCommand kContainers[] = {
    MainCommand::PostOffice,  MainCommand::Help,      MainCommand::FileMenu,   MainCommand::OptionsMenu,
    MainCommand::VitalConfigsMenu, MainCommand::TaxesMenu, MainCommand::WindowMenu,
};

// There is no range check, so the value must be a real enumerator.
int at(MainCommand command)
{
    return int(command);
}

} // namespace

QString mainCommandCaption(MainCommand command)
{
    return QString::fromLatin1(kCommands[at(command)].caption);
}

QString mainCommandObjectName(MainCommand command)
{
    return QString::fromLatin1(kCommands[at(command)].objectName);
}

bool isMainCommandContainer(MainCommand command)
{
    for (MainCommand c : kContainers) {
        if (c == command)
            return true;
    }
    return false;
}

MainCommands::MainCommands(Prompts &prompts, MainCommandsHost &host, QObject *parent)
    : QObject(parent)
    , m_prompts(prompts)
    , m_host(host)
{
    // The flags are written directly instead of through setEnabled(): nothing can be connected to
    // this object yet, so a signal would reach nobody.
    m_enabled.fill(true);
    for (MainCommand c : kDisabledAtStart)
        m_enabled[at(c)] = false;
    for (MainCommand c : kBuiltIn)
        m_builtIn[at(c)] = true;
}

MainCommands::~MainCommands() = default;

bool MainCommands::isEnabled(MainCommand command) const
{
    return m_enabled[at(command)];
}

void MainCommands::setEnabled(MainCommand command, bool enabled)
{
    // Setting the same state again emits nothing, so callers may repeat themselves freely, as
    // updateMenus() does on each activation.
    if (m_enabled[at(command)] == enabled)
        return;
    m_enabled[at(command)] = enabled;
    emit commandChanged(command);
}

bool MainCommands::isAvailable(MainCommand command) const
{
    return m_builtIn[at(command)] || bool(m_handlers[at(command)]) || isMainCommandContainer(command);
}

void MainCommands::setHandler(MainCommand command, std::function<void()> handler)
{
    // Such a request is dropped silently, which keeps a built-in operation from being replaced.
    if (m_builtIn[at(command)] || isMainCommandContainer(command))
        return;
    m_handlers[at(command)] = std::move(handler);
    // Emitted without comparing old and new, since adding or removing a handler can change
    // isAvailable() while isEnabled() stays the same.
    emit commandChanged(command);
}

bool MainCommands::run(MainCommand command)
{
    // Containers need their own test because an enabled one is usable and would otherwise reach
    // the default branch with no handler.
    if (!isUsable(command) || isMainCommandContainer(command))
        return false;
    switch (command) {
    case MainCommand::Exit:
    case MainCommand::FileExit:
        ExitClick();
        break;
    case MainCommand::OpenDatabase:
        OpenDatabase();
        break;
    case MainCommand::CloseDatabase:
        CloseDatabase();
        break;
    case MainCommand::MinimizeAll:
        MinimizeAll();
        break;
    case MainCommand::HelpContents:
        m_prompts.showHelp(0);
        break;
    case MainCommand::GettingStarted:
        m_prompts.showHelp(kGettingStartedTopic);
        break;
    case MainCommand::TechnicalSupportInformation:
        m_prompts.showHelp(kTechnicalSupportTopic);
        break;
    // Only commands with a registered handler get here: isUsable() has ruled out an empty one, and
    // the built-ins have their cases above.
    default: {
        // A copy: the handler may replace itself while it runs.
        const auto handler = m_handlers[at(command)];
        handler();
        break;
    }
    }
    // True means the operation was called, not that it succeeded: it is also returned when the
    // user declines to exit or the database fails to open.
    return true;
}

// Either function may be empty; both are tested before they are called.
void MainCommands::setDatabase(std::function<bool(const QString &)> open, std::function<void()> close)
{
    m_openDatabase = std::move(open);
    m_closeDatabase = std::move(close);
}

void MainCommands::EnableMainCommands(bool enabled)
{
    for (MainCommand c : kMainCommandSet)
        setEnabled(c, enabled);
}

void MainCommands::closeChildrenLastToFirst()
{
    // Counting down keeps the remaining indices valid when a closed child leaves the list. With
    // three children, closing 0 first would move the old 1 to 0, and the next step would skip it.
    // A child that refuses simply stays.
    for (int i = m_host.childCount() - 1; i >= 0; --i)
        m_host.closeChild(i);
}

void MainCommands::closeEverything()
{
    // This comes first so that the events processed below cannot start one of these commands
    // halfway through.
    EnableMainCommands(false);
    closeChildrenLastToFirst();
    // Gives closed children the chance to be deleted while the database they may use is still
    // open.
    m_host.processEvents();
    if (m_closeDatabase)
        m_closeDatabase();
    m_host.processEvents();
}

void MainCommands::OpenDatabase()
{
    // Set up before anything can throw. After a successful open the File menu is already on and
    // this changes nothing; after a failure it is the only one of the switched commands to come
    // back.
    const auto fileMenuBack = qScopeGuard([this] { setEnabled(MainCommand::FileMenu, true); });
    closeEverything();
    if (m_openDatabase && m_openDatabase(m_dataFolder))
        EnableMainCommands(true);
    else
        m_prompts.error(QString::fromLatin1(kInitProcMessage));
}

void MainCommands::CloseDatabase()
{
    const auto fileMenuBack = qScopeGuard([this] { setEnabled(MainCommand::FileMenu, true); });
    closeEverything();
}

void MainCommands::ExitClick()
{
    if (m_prompts.question(QString::fromLatin1(kExitQuestion)))
        m_host.closeMainWindow();
}

void MainCommands::MinimizeAll()
{
    for (int i = m_host.childCount() - 1; i >= 0; --i)
        m_host.minimizeChild(i);
}

void MainCommands::CloseChildWindowsExceptConnections()
{
    m_host.setWaitCursor(true);
    // Runs also when closing a child throws, so each switch to the wait cursor is matched by one
    // back.
    const auto cursorBack = qScopeGuard([this] { m_host.setWaitCursor(false); });
    // Downwards, for the same reason as in closeChildrenLastToFirst(); a skipped child keeps its
    // place below or above the ones closed.
    for (int i = m_host.childCount() - 1; i >= 0; --i) {
        if (!m_host.childIsConnectionsWindow(i))
            m_host.closeChild(i);
    }
}

// Calls the handler directly, without run()'s test, so it works even while the Orders command is
// disabled. Without a handler it does nothing. The copy protects a handler that replaces itself.
void MainCommands::ShowOrdersView()
{
    const auto &handler = m_handlers[at(MainCommand::Orders)];
    if (handler) {
        const auto copy = handler;
        copy();
    }
}

void MainCommands::updateMenus()
{
    const bool anyChild = m_host.childCount() > 0;
    setEnabled(MainCommand::MinimizeAll, anyChild);
    m_host.bringToForeground();
    // With no children the host is not asked at all, and the pane counts as hidden.
    const bool paneVisible = anyChild && m_host.activeChildIsOrdersView();
    // Signals only a real change. The field starts as false, so the window must start with its
    // pane hidden to agree with it.
    if (paneVisible != m_statusPaneVisible) {
        m_statusPaneVisible = paneVisible;
        emit statusPaneVisibleChanged(paneVisible);
    }
}

} // namespace sw
