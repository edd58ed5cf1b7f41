#pragma once

#include "sync/eventlog.h"
#include "sync/sitesession.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMdiArea;
class QTreeWidget;
class QTreeWidgetItem;

namespace sw {
class Prompts;
class WindowHost;
struct Settings;
namespace store {
class TMainDataMod;
}
} // namespace sw

namespace sw::sync {

// The Connections window ("Orvane Connections"): the action tree, the password box, the
// event log and the byte counter. Everything a session does lives in SiteSession; this
// window shows it. Its close box is refused while a session runs, since the session's
// request is still under way in its event loop; Close then offers to stop the request
// and closes the window once the session has ended.
class TUpdateSiteForm : public QWidget, private SessionFrontEnd
{
    Q_OBJECT
public:
    // None of the references is owned; all must outlive the window.
    TUpdateSiteForm(Prompts &prompts, Settings &settings, store::TMainDataMod &data, const QString &programFolder,
                    const QString &dataFolder, QWidget *parent = nullptr);
    ~TUpdateSiteForm() override;

    SiteSession &session() { return *m_session; }
    QString sessionAction() const;
    // Rows of the event log as shown: type, message and icon slot.
    QList<LogRow> logRows() const { return m_rows; }
    // The icons of the log's image list, by slot.
    static QIcon logIcon(int slot);

    void CloseButtonClick();
    void Button1Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void clearLog() override;
    void addLogRow(const LogRow &row) override;
    void setSessionRunning(bool running) override;
    void setTransferPanelVisible(bool visible) override;
    void setTransferState(const QString &text) override;
    std::optional<QString> askNewPassword() override;
    void clearPassword() override;
    void processEvents() override;
    bool previewsPublish() const override { return true; }

    void treeClicked(QTreeWidgetItem *item);
    void closeWindow();

    Prompts &m_prompts;
    SiteSession *m_session;
    QAction *m_closeButton = nullptr;
    QAction *m_startButton = nullptr;
    QLineEdit *m_passEdit = nullptr;
    QLabel *m_mainLabel = nullptr;
    QTreeWidget *m_tree = nullptr;
    QWidget *m_transferPanel = nullptr;
    QLabel *m_transferState = nullptr;
    QTreeWidget *m_eventLog = nullptr;
    QList<LogRow> m_rows;
    bool m_closeWhenSessionEnds = false;
};

// Brings the Connections window to the front, or creates it as a maximized child of
// `host` when there is none; its session uses the host's main-window services.
TUpdateSiteForm *showConnectionsWindow(WindowHost &host);

} // namespace sw::sync
