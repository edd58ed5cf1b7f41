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


class ReceivePaymentCore;

// "Receive Payment": the order's invoice, name and total, the notes grid, and the move
// to "Payment Received" on "&OK". Modal, made anew for each use.
class TReceivePay_Form : public QDialog
{
    Q_OBJECT
public:
    TReceivePay_Form(store::TMainDataMod &data, Prompts &prompts, QWidget *parent = nullptr);
    ~TReceivePay_Form() override;

    // After the dialog closed: whether the current order is another one than at opening.
    bool orderChanged() const;

    void OKBtnClick();

private:
    Prompts &m_prompts;
    std::unique_ptr<ReceivePaymentCore> m_core;
    bool m_changed = false;
};

} // namespace sw::orders
