#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QRadioButton;

namespace sw {
class Prompts;
}
namespace sw::store {
class TMainDataMod;
}

namespace sw::orders {

class ShippingWizardCore;

// "Shipping Wizard": the shipping log of the current order, an optional shipping notice
// from a Tessiva template, and the mark "Shipped" or "Partially Shipped".
class TShipping_Log : public QDialog
{
    Q_OBJECT
public:
    TShipping_Log(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder, QWidget *parent = nullptr);
    ~TShipping_Log() override;

    void OKBtnClick();
    void CancelBtnClick();

private:
    Prompts &m_prompts;
    std::unique_ptr<ShippingWizardCore> m_core;
    QRadioButton *m_completely;
    QRadioButton *m_partially;
    QComboBox *m_templates;
};

} // namespace sw::orders
