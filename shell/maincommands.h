#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>

namespace sw {

class Prompts;

// Every command object of the main window whose Enabled state the program switches:
// the tool bar buttons (left to right), the menus and submenus, and the menu items.
enum class MainCommand {
    Exit,
    Orders,
    Customers,
    Affiliates,
    PostOffice,
    Online,
    ToDo,
    Help,

    FileMenu,
    OpenDatabase,
    CloseDatabase,
    FileExit,

    OptionsMenu,
    VitalConfigsMenu,
    NetConnectionSettings,
    WebDocuments,
    SpoofPrevention,
    CompanyInformation,
    StylesAndColors,
    PaymentTypes,
    TaxesMenu,
    RegionalTaxes,
    SmartTaxes,
    ShippingSettings,
    CurrencyConversion,
    Coupons,
    AllAccountDiscount,
    GiftWrapping,
    MerchantAccounts,

    WindowMenu,
    MinimizeAll,

    OutBox,
    SentItems,
    NewEmailMessages,
    TessivaTemplates,
    BulkMailer,

    HelpContents,
    GettingStarted,
    TechnicalSupportInformation,
    AboutShopwarden,
};
inline constexpr int kMainCommandCount = int(MainCommand::AboutShopwarden) + 1;

// The caption the merchant sees ("&" marks the access key) and the object name of the
// command's action, so tests and later windows find it with findChild.
QString mainCommandCaption(MainCommand command);
QString mainCommandObjectName(MainCommand command);
// Menus, submenus and the two drop-down buttons: they open a list instead of running
// something, so they are usable whenever they are enabled.
bool isMainCommandContainer(MainCommand command);

inline constexpr char kExitQuestion[] = "Are you sure you want to exit the program?";
inline constexpr char kInitProcMessage[] =
    "Contact Orvane technical support and report that the \"data create process failed CODE=INITPROC";
inline constexpr char kAlreadyRunningMessage[] =
    "Shopwarden is already running or the database repair utility is open!";

inline constexpr int kGettingStartedTopic = 45;
inline constexpr int kTechnicalSupportTopic = 60;

// What the command logic needs of the main window. MDI children are counted and
// indexed in the window's creation order, the order its Window menu lists them.
class MainCommandsHost
{
public:
    virtual ~MainCommandsHost() = default;

    virtual int childCount() const = 0;
    // Asks child `index` to close; a child may refuse.
    virtual void closeChild(int index) = 0;
    virtual void minimizeChild(int index) = 0;
    virtual bool childIsConnectionsWindow(int index) const = 0;
    virtual bool activeChildIsOrdersView() const = 0;
    // Lets pending window events run (paints, deferred deletes of closed children).
    virtual void processEvents() = 0;
    // The SQL-wait cursor, on or off.
    virtual void setWaitCursor(bool on) = 0;
    // Brings the application to the foreground: its active modal window when there is
    // one, else the main window.
    virtual void bringToForeground() = 0;
    // Closes the main window, which ends the program.
    virtual void closeMainWindow() = 0;
};

// The main window's commands without the widgets: which commands are enabled, what
// Open Database, Close Database, Exit, Minimize All and the Help items do and in which
// order, and the rule that updates the Window menu and the status pane whenever the
// active child changes. The window builds one action per command, keeps each action's
// enabled state equal to isUsable() (commandChanged says when) and calls run() when an
// action fires.
//
// A command is usable when it is enabled and something stands behind it: a built-in
// operation, a handler registered with setHandler() (the windows of the Orders,
// Customers, Connections, mail, option and To-Do parts register theirs), or a list it
// drops down. Until then the command stays visible and disabled.
class MainCommands : public QObject
{
    Q_OBJECT
public:
    // `prompts` and `host` are not owned and must outlive this object.
    MainCommands(Prompts &prompts, MainCommandsHost &host, QObject *parent = nullptr);
    ~MainCommands() override;

    // The Enabled state as the program set it (design time: every button except Exit
    // and Help disabled, and the Options menu disabled).
    bool isEnabled(MainCommand command) const;
    void setEnabled(MainCommand command, bool enabled);
    bool isAvailable(MainCommand command) const;
    bool isUsable(MainCommand command) const { return isEnabled(command) && isAvailable(command); }

    // Puts `handler` behind a command of a later part (an empty function removes it).
    // Built-in commands keep their own operation.
    void setHandler(MainCommand command, std::function<void()> handler);
    // Runs the command's operation when it is usable; returns whether it ran. Errors
    // raised by the operation propagate to the caller.
    bool run(MainCommand command);

    // The folder OpenDatabase opens and the data module's open and close operations.
    // Without an open operation Open Database fails as if the folder could not be opened.
    void setDataFolder(const QString &folder) { m_dataFolder = folder; }
    QString dataFolder() const { return m_dataFolder; }
    void setDatabase(std::function<bool(const QString &folder)> open, std::function<void()> close);

    // Sets Exit, Orders, Customers, Post Office, Online, To-Do and Help and the File,
    // Options and Window menus to `enabled`; Affiliates is never touched.
    void EnableMainCommands(bool enabled);

    // The hidden File items. Both end with the File menu enabled, also when a step
    // raised an error (which then propagates): Exit must stay reachable.
    // OpenDatabase: disable the commands, close every child (last to first), close and
    // reopen the database in dataFolder(); enable the commands when that succeeded, else
    // show the INITPROC error.
    void OpenDatabase();
    void CloseDatabase();

    // Asks the exit question; closes the main window only on Yes.
    void ExitClick();
    // Minimizes every child, last to first.
    void MinimizeAll();
    // Closes every child but the Connections window, under the SQL-wait cursor, which
    // is reset on every path.
    void CloseChildWindowsExceptConnections();
    // The Orders command: opens or activates the Orders View once it has a handler.
    void ShowOrdersView();

    // Runs whenever the active child changes: Minimize All is enabled while a child
    // exists, the application comes to the foreground, and the data-bound status pane
    // is visible exactly while the active child is the Orders View.
    void updateMenus();
    bool statusPaneVisible() const { return m_statusPaneVisible; }

signals:
    // isEnabled or isAvailable of `command` may have changed.
    void commandChanged(sw::MainCommand command);
    void statusPaneVisibleChanged(bool visible);

private:
    void closeChildrenLastToFirst();
    // What Open and Close Database share: commands off, every child and the database closed.
    void closeEverything();

    Prompts &m_prompts;
    MainCommandsHost &m_host;
    std::array<bool, kMainCommandCount> m_enabled{};
    std::array<std::function<void()>, kMainCommandCount> m_handlers;
    std::array<bool, kMainCommandCount> m_builtIn{};
    std::function<bool(const QString &)> m_openDatabase;
    std::function<void()> m_closeDatabase;
    QString m_dataFolder;
    bool m_statusPaneVisible = false;
};

} // namespace sw
