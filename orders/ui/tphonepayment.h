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


class PhonePaymentCore;

// "Phone Payment": the card data of the current order, typed by the merchant. The order
// is in edit while the dialog is open; "&OK" stores it, "&Cancel" drops what was typed.
class TPhonePayment : public QDialog
{
    Q_OBJECT
public:
    TPhonePayment(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder, QWidget *parent = nullptr);
    ~TPhonePayment() override;

    void OKBtnClick();
    void CancelBtnClick();

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
    std::unique_ptr<PhonePaymentCore> m_core;
};

} // namespace sw::orders
