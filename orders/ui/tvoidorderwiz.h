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


// "Void Order": the reason in the notes, then the order moves to the "Void" list.
class TVoidOrderWiz : public QDialog
{
    Q_OBJECT
public:
    TVoidOrderWiz(store::TMainDataMod &data, Prompts &prompts, QWidget *parent = nullptr);

    void OKBtnClick();
    void CancelBtnClick();

protected:
    void done(int result) override;

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
};

} // namespace sw::orders
