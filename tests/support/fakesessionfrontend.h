#pragma once

#include "sync/eventlog.h"
#include "sync/sitesession.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sw::test {

// A session's window as a test sees it: records the log and the running state, and
// answers the Change Password dialog with newPassword (nothing: cancelled). Header
// only, so suites that do not run sessions need not link the sync library.
class FakeSessionFrontEnd : public sync::SessionFrontEnd
{
public:
    QList<sync::LogRow> rows;
    QList<bool> running;  // every setSessionRunning call, in order
    std::optional<QString> newPassword;
    int passwordCleared = 0;
    int dialogShown = 0;
    QString transferState;
    // Whether a publish is previewed and asked about first, as on the desk.
    bool previewPublish = false;

    void clearLog() override { rows.clear(); }
    void addLogRow(const sync::LogRow &row) override { rows.append(row); }
    void setSessionRunning(bool on) override { running.append(on); }
    void setTransferPanelVisible(bool) override {}
    void setTransferState(const QString &text) override { transferState = text; }
    std::optional<QString> askNewPassword() override
    {
        ++dialogShown;
        return newPassword;
    }
    void clearPassword() override { ++passwordCleared; }
    void processEvents() override {}
    bool previewsPublish() const override { return previewPublish; }

    // The messages of the log rows of one type ("Notice", "Function", ...), in order.
    QStringList messages(const QString &type) const
    {
        QStringList result;
        for (const sync::LogRow &row : rows)
            if (row.type == type)
                result.append(row.message);
        return result;
    }
};

}  // namespace sw::test
