#pragma once

#include "config/ui/settingsform.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace sw {

class Prompts;
struct Settings;

namespace sync {

// Advanced Spoof Prevention: the expression and the three rules by which the site
// rejects requests that do not come from the store's own pages. The controls are bound
// to `settings` at creation; only OK stores them, and only when sw.ini in `dataFolder`
// could be saved (otherwise the dialog says so and stays open). The suggestion is built
// from settings.StoreDomain. `prompts` and `settings` are not owned and must outlive the
// dialog.
class TSecurityStuff : public QDialog
{
    Q_OBJECT
public:
    TSecurityStuff(Prompts &prompts, Settings &settings, const QString &dataFolder,
                   QWidget *parent = nullptr);

    void SuggestLabelClick();
    void RejectMethodClick();
    void OKBtnClick();
    void HelpBtnClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Prompts &m_prompts;
    SettingsForm m_form;
    QLineEdit *MSecURL;
    QLabel *SuggestLabel;
    QCheckBox *mSecRef;
    QCheckBox *MSecGet;
    QCheckBox *MSecPost;
};

} // namespace sync
} // namespace sw
