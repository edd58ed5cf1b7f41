#pragma once

#include "mail/templates.h"

#include <QDialog>

class QPlainTextEdit;
class QToolButton;

namespace sw {
class Prompts;
struct Settings;
}
namespace sw::store {
class DbGrid;
class DbNavigator;
class TMainDataMod;
}

namespace sw::mail {

// "Tessiva Templates": the templates of the data module's DocsTable in a read-only
// grid with a navigator, the current template's body below, read-only, and the tool bar
// "Form Letters". Modal; the caller frees it.
class TTextEditor : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kHelpTopic = 26;

    TTextEditor(Prompts &prompts, Settings &settings, store::TMainDataMod &data, const QString &folder,
                QWidget *parent = nullptr);

    store::DbGrid *DBGrid1;
    store::DbNavigator *DBNavigator1;
    QPlainTextEdit *FORMMEMO;
    QToolButton *CloseButton;
    QToolButton *NewTemplateButton;
    QToolButton *HelpButton;
    QToolButton *ModifyButton;
    QToolButton *DeleteButton;

    void NewTemplateClick();
    void ModifyClick();
    void DeleteClick();
    void CloseClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    void updateButtons();
    void flashModifyCaption();
    void openDialog(TemplateDialogCore::Mode mode);

    Prompts &m_prompts;
    Settings &m_settings;
    store::TMainDataMod &m_data;
    QString m_folder;
    TemplatesCore m_core;
};

} // namespace sw::mail
