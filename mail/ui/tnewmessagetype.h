#pragma once

#include "mail/lettertext.h"

#include <QDialog>

class QComboBox;
class QPushButton;

namespace sw {
class Prompts;
}
namespace sw::store {
class TMainDataMod;
}

namespace sw::mail {

// "New Message Type": picks an optional template for a letter about one order or
// customer. OK starts the pending letter in the data module's OUTBOX (expanded from
// the template, or with only To) and closes with Accepted; the caller then shows the
// New E-mail Message window. A template that cannot be found keeps it open.
class TNewMessageType : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kHelpTopic = 40;

    TNewMessageType(Prompts &prompts, store::TMainDataMod &data, const QString &folder, const LetterRecord &record,
                    QWidget *parent = nullptr);

    QComboBox *TemplateCombo;
    QPushButton *OkButton;
    QPushButton *CancelButton;
    QPushButton *HelpButton;

    void OkButtonClick();

private:
    Prompts &m_prompts;
    store::TMainDataMod &m_data;
    QString m_folder;
    LetterRecord m_record;
};

} // namespace sw::mail
