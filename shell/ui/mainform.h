#pragma once

#include "shell/maincommands.h"
#include "shell/windowhost.h"
#include "store/datamodule/maindata.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace sw {

class Prompts;
class TCCO;
struct Settings;

namespace store {
class DataSource;
class TMainDataMod;
}

// The MDI frame of the desk application: the "Main Tools" tool bar, the File, Options
// and Window menus, the status bar with the domain pane and the data-bound INFSTRING
// pane, and one action per command (named by mainCommandObjectName()). What the
// commands do lives in MainCommands; the window only shows its state and forwards.
// It is also the data module's host, and the WindowHost through which every
// subsystem's windows join the program.
class TMainForm : public QMainWindow, public store::MainDataHost, public WindowHost, private MainCommandsHost
{
    Q_OBJECT
public:
    // The creation handler: sets the data folder below `programFolder`, loads
    // `settings` from it (LoadSettings; problems are shown through `prompts`), and shows
    // StoreDomain in the domain pane. `prompts` and `settings` are not owned and must
    // outlive the window.
    TMainForm(Prompts &prompts, Settings &settings, const QString &programFolder, QWidget *parent = nullptr);
    ~TMainForm() override;

    // WindowHost
    Prompts &prompts() override { return m_prompts; }
    Settings &settings() override { return m_settings; }
    store::TMainDataMod &dataModule() override;
    MainCommands &commands() override { return *m_commands; }
    TCCO &cco() override { return *m_cco; }
    QString programFolder() const override { return m_programFolder; }
    QString dataFolder() const override { return m_dataFolder; }
    QWidget *mainWindow() override { return this; }
    QWidget *showChild(const QString &key, ChildRole role, const std::function<QWidget *()> &create) override;
    QWidget *child(const QString &key) const override;
    ChildRole activeChildRole() const override;

    QAction *action(MainCommand command) const { return m_actions[int(command)]; }
    QMdiArea *mdiArea() const { return m_mdiArea; }

    // Runs a command as its action does: an error it raises is shown in the standard
    // error box (Prompts::error) and the program goes on.
    void runCommand(MainCommand command);

    void EnableMainCommands(bool enabled) { m_commands->EnableMainCommands(enabled); }
    void CloseChildWindowsExceptConnections() { m_commands->CloseChildWindowsExceptConnections(); }
    void ShowOrdersView() { m_commands->ShowOrdersView(); }
    static QByteArray UrlEncode(const QString &text);
    static QString ProgramVersion();
    // Makes `module` the database Open and Close Database work on and binds the status
    // pane to its OSTAT_SOURCE. The module must outlive its use by this window.
    void attachDataModule(store::TMainDataMod &module);

    // What endProgram() runs. The program passes a function that ends the process and
    // does not return; without one, endProgram() only closes this window.
    void setEndProgram(std::function<void()> endProgram) { m_endProgram = std::move(endProgram); }

    // The pane RzDBStatusPane1 shows the field INFSTRING of the current row of
    // `source` (the data module's OSTAT_SOURCE); nothing while its dataset is closed.
    void setStatusPaneSource(store::DataSource *source);

    // Whether the active MDI child is the Orders View, or the Customers View, by the
    // role it was shown with.
    bool ordersViewActive() const override { return activeChildRole() == ChildRole::OrdersView; }
    bool customersViewActive() const override { return activeChildRole() == ChildRole::CustomersView; }
    void endProgram() override;
    void setStartCursor(bool on) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    int childCount() const override;
    void closeChild(int index) override;
    void minimizeChild(int index) override;
    bool childIsConnectionsWindow(int index) const override;
    bool activeChildIsOrdersView() const override { return ordersViewActive(); }
    void processEvents() override;
    void setWaitCursor(bool on) override;
    void bringToForeground() override;
    void closeMainWindow() override;

    void createActions();
    void createToolBar();
    void createMenus();
    void createStatusBar();
    void updateAction(MainCommand command);
    void rebuildWindowList();
    void refreshStatusPane();
    void AboutShopwardenClick();
    QList<QMdiSubWindow *> children() const;

    Prompts &m_prompts;
    Settings &m_settings;
    QString m_programFolder;
    QString m_dataFolder;
    MainCommands *m_commands;
    std::array<QAction *, kMainCommandCount> m_actions{};
    QMdiArea *m_mdiArea;
    QToolBar *m_mainTools = nullptr;
    QMenu *m_windowMenu = nullptr;
    QList<QAction *> m_windowListActions;
    QLabel *m_activeDomain = nullptr;
    QLabel *m_statusPane = nullptr;
    QPointer<store::DataSource> m_statusSource;
    QList<QMetaObject::Connection> m_statusConnections;
    TCCO *m_cco;
    store::TMainDataMod *m_dataModule = nullptr;
    std::function<void()> m_endProgram;
    int m_waitCursorDepth = 0;
    bool m_startCursor = false;
};

} // namespace sw
