#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QPushButton;

namespace sw {
class Prompts;
}
namespace sw::store {
class TMainDataMod;
}

namespace sw::orders {

class CompleteOrderCore;

// "Complete Order": a thank-you letter from a chosen template into the OutBox and the
// mark "Complete". F1 opens its help.
class TCompleteOrderForm : public QDialog
{
    Q_OBJECT
public:
    TCompleteOrderForm(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder,
                       QWidget *parent = nullptr);
    ~TCompleteOrderForm() override;

    void OKBtnClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateOk();

    Prompts &m_prompts;
    std::unique_ptr<CompleteOrderCore> m_core;
    QComboBox *m_templates;
    QPushButton *m_ok;
};

} // namespace sw::orders
