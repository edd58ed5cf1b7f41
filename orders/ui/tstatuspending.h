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


// "Status Pending": notes, then the order moves to the "Status Pending" list on "&OK".
class Tstatuspending : public QDialog
{
    Q_OBJECT
public:
    Tstatuspending(store::TMainDataMod &data, Prompts &prompts, QWidget *parent = nullptr);

    void OKBtnClick();

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
};

} // namespace sw::orders
