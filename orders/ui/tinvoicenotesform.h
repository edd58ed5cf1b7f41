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


// "Order Notes": the notes grid of the current order.
class TInvoiceNotesForm : public QDialog
{
    Q_OBJECT
public:
    TInvoiceNotesForm(store::TMainDataMod &data, Prompts &prompts, QWidget *parent = nullptr);

    void OKBtnClick();
    void CancelBtnClick();

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
};

} // namespace sw::orders
