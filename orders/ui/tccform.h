#pragma once

#include <QDialog>

#include <memory>

namespace sw {
class Prompts;
}
namespace sw::store {
class TMainDataMod;
}

namespace sw::orders {


class CreditCardCore;

// "Credit Card PopUp": billing and card data beside the merchant accounts; opens
// Receive Payment and Phone Payment, and reformats the card number on a click.
class TCCForm : public QDialog
{
    Q_OBJECT
public:
    TCCForm(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder, QWidget *parent = nullptr);
    ~TCCForm() override;

    void ReceivePaymentBtnClick();
    void ModifyBtnClick();
    void CardNumClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
    QString m_dataFolder;
    std::unique_ptr<CreditCardCore> m_core;
    QWidget *m_cardNumber = nullptr;
};

} // namespace sw::orders
