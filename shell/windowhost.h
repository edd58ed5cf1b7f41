#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace sw {

class MainCommands;
class Prompts;
class TCCO;
struct Settings;

namespace store {
class TMainDataMod;
}

// What a child window is to the main window, so rules that depend on the active child
// (the status pane shows the order's status while the Orders View is active; the
// session closes every child but the Connections window) ask the role, never a class.
enum class ChildRole {
    Other,
    Connections,
    OrdersView,
    CustomersView,
};

// What the main window offers the windows of every subsystem. The desk program's main
// window implements it; a subsystem's `_ui` library sees only this interface, never the
// concrete window, and joins the program through one registration function:
//
//     void registerCommands(WindowHost &host);   // e.g. sw::sync::registerCommands
//
// which puts handlers behind the main window's commands (host.commands().setHandler)
// and opens its windows through showChild() or as modal dialogs parented to
// host.mainWindow().
//
// Every reference returned lives as long as the host; the host outlives every child.
class WindowHost
{
public:
    virtual ~WindowHost() = default;

    virtual Prompts &prompts() = 0;
    virtual Settings &settings() = 0;
    // The data module; attached before any command can run.
    virtual store::TMainDataMod &dataModule() = 0;
    virtual MainCommands &commands() = 0;
    // The text component windows replace placeholders through.
    virtual TCCO &cco() = 0;
    // The program's folder (reply files, the old sw.ini) and the database folder.
    virtual QString programFolder() const = 0;
    virtual QString dataFolder() const = 0;
    // The parent of modal dialogs.
    virtual QWidget *mainWindow() = 0;

    // Brings the one child window of `key` to the front, creating it with `create` when
    // none is open (the host takes ownership; closing the child deletes it). `key` is
    // the window's class name by convention. Returns the child's widget.
    virtual QWidget *showChild(const QString &key, ChildRole role, const std::function<QWidget *()> &create) = 0;
    // The open child of `key`, or null.
    virtual QWidget *child(const QString &key) const = 0;
    // The active child's role; Other when no child is active.
    virtual ChildRole activeChildRole() const = 0;
};

} // namespace sw
