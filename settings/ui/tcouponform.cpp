/*
 * Shows the coupon table in an editable grid above a check box that turns coupons on. The base
 * class supplies the grid and navigator over the table, while m_form carries the check box alone.
 * Done stores the check box through m_form and closes the dialog only when that save succeeds.
 */
#include "settings/ui/tcouponform.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/ui/dialogparts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/ui/dbgrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

constexpr int kHelpTopic = 18;

} // namespace

// `data.Coupons` is dereferenced for the base class, so it must be set before the dialog is built.
// The base is constructed before m_form and the body, which is why navigator() and grid() can be
// used below. CloseTable asks for the table to be closed afterwards, unlike the gift and currency
// dialogs, which pass KeepOpen.
TCouponForm::TCouponForm(Prompts &prompts, Settings &settings, const QString &dataFolder, store::TMainDataMod &data,
                         QWidget *parent)
    : TableGridDialog(prompts, *data.Coupons, data.CouponsSource,
                      {{QStringLiteral("CODE"), QStringLiteral("Coupon Code")},
                       {QStringLiteral("DISCOUNT"), QStringLiteral("Discount Percentage")}},
                      AfterClose::CloseTable, parent)
    , m_form(settings, dataFolder, prompts)
{
    setObjectName(QStringLiteral("CouponForm"));
    setWindowTitle(QStringLiteral("Coupons"));
    CouponCheck = new QCheckBox(QStringLiteral("Enable coupons on my site"), this);
    CouponCheck->setObjectName(QStringLiteral("CouponCheck"));
    m_form.bind(CouponCheck, &Settings::AcceptCoupons);
    const DialogButtons buttons = doneHelp(*this);
    connect(buttons.ok, &QPushButton::clicked, this, &TCouponForm::DoneBtnClick);
    connect(buttons.help, &QPushButton::clicked, this, &TCouponForm::HelpBtnClick);

    auto *bottom = buttons.row;
    // Index 0 puts the check box in front of whatever doneHelp() has already placed in the row.
    bottom->insertWidget(0, CouponCheck);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(navigator());
    layout->addWidget(grid(), 1);
    layout->addLayout(bottom);
    grid()->setColumnWidth(0, 140);
    resize(400, 300);
    centreOnScreen(*this, parent);
}

void TCouponForm::DoneBtnClick()
{
    // A failed save has been reported and changed nothing; the dialog stays open.
    if (m_form.apply().saved())
        accept();
}

void TCouponForm::HelpBtnClick()
{
    prompts().showHelp(kHelpTopic);
}

} // namespace sw::settings
