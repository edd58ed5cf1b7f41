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


// "Shipping Log": the shipping records of the current order, editable; marks nothing.
class TShippingNotes : public QDialog
{
    Q_OBJECT
public:
    TShippingNotes(store::TMainDataMod &data, Prompts &prompts, QWidget *parent = nullptr);

protected:
    void done(int result) override;

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
};

} // namespace sw::orders
