#pragma once

#include "common/prompts.h"
#include "sync/sitesession.h"

#include <cstdio>

namespace sw::sync {

// A message as one line of text: every line break (CR LF, CR or LF) written as "\n".
QString oneLine(const QString &text);

// The command line's answers for the session: log rows go to standard output as the
// type, a tab and the message; every message a window would show in a box goes to
// standard error. Nothing is asked: a question is answered No.
class ConsolePrompts : public Prompts
{
public:
    void notice(const QString &text) override;
    bool question(const QString &text) override;
    void warning(const QString &text) override;
    void error(const QString &text) override;
    QString openFileName(const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &) override { return {}; }
    void showHelp(int) override {}
};

class ConsoleFrontEnd : public SessionFrontEnd
{
public:
    // The new password the Change Password action uses, already checked.
    void setNewPassword(const QString &password) { m_newPassword = password; }

    void clearLog() override {}
    void addLogRow(const LogRow &row) override;
    void setSessionRunning(bool) override {}
    void setTransferPanelVisible(bool) override {}
    void setTransferState(const QString &) override {}
    std::optional<QString> askNewPassword() override { return m_newPassword; }
    void clearPassword() override {}
    void processEvents() override {}

private:
    std::optional<QString> m_newPassword;
};

} // namespace sw::sync
