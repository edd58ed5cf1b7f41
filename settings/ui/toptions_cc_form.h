#pragma once

#include "config/ui/settingsform.h"
#include "settings/paymentoptions.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace sw {
class Prompts;
struct Settings;
}

namespace sw::settings {

// Payment Options: which payment types the cart offers, how it takes cards, and the
// list of card names kept in ccitems.txt. OK stores the boxes, the fee when it reads
// as a number, and the card list, all or nothing; a failed save keeps the dialog open.
// References must outlive the dialog.
class TOPTIONS_CC_FORM : public QDialog
{
    Q_OBJECT
public:
    TOPTIONS_CC_FORM(Prompts &prompts, Settings &settings, const QString &dataFolder, QWidget *parent = nullptr);

    void OKBtnClick();
    void HelpBtnClick();
    void AddBtnClick();
    // A double click on the entry at `row` removes it.
    void CardListDblClick(int row);

private:
    void updateEnabling();
    void showCards();

    Prompts &m_prompts;
    SettingsForm m_form;
    std::unique_ptr<PaymentOptions> m_options;
    QTabWidget *PageControl1;
    QCheckBox *AcceptCCCheck;
    QListWidget *CardList;
    QLineEdit *CardEdit;
    QPushButton *AddBtn;
    QCheckBox *ChecksByMailCheck;
    QCheckBox *PurchaseOrderCheck;
    QCheckBox *CodOrdersCheck;
    QCheckBox *CardsByPhoneCheck;
    QLineEdit *CodFeeEdit;
    QRadioButton *LocalRadio;
    QRadioButton *RemoteRadio;
    QRadioButton *RealtimeRadio;
    QCheckBox *CVVCheck;
    QCheckBox *CCPhoneCheck;
};

} // namespace sw::settings
