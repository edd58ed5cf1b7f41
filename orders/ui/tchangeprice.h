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


class ChangePriceCore;

// "Change Price": the total at opening, "New Total:" bound to TOTAL and the notes grid.
class TChangePrice : public QDialog
{
    Q_OBJECT
public:
    TChangePrice(store::TMainDataMod &data, Prompts &prompts, QWidget *parent = nullptr);
    ~TChangePrice() override;

    void OKBtnClick();
    void CancelBtnClick();

protected:
    void done(int result) override;

private:
    Prompts &m_prompts;
    std::unique_ptr<ChangePriceCore> m_core;
};

} // namespace sw::orders
