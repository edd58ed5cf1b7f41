#include "settings/ui/tcouponform.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/pricesettings.h"
#include "settings/settingsedit.h"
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

TCouponForm::TCouponForm(Prompts &prompts, Settings &settings, const QString &dataFolder, store::TMainDataMod &data,
                         QWidget *parent)
    : TableGridDialog(prompts, *data.Coupons, data.CouponsSource,
                      {{QStringLiteral("CODE"), QStringLiteral("Coupon Code")},
                       {QStringLiteral("DISCOUNT"), QStringLiteral("Discount Percentage")}},
                      AfterClose::CloseTable, parent)
    , m_settings(settings)
    , m_dataFolder(dataFolder)
{
    setObjectName(QStringLiteral("CouponForm"));
    setWindowTitle(QStringLiteral("Coupons"));
    CouponCheck = new QCheckBox(QStringLiteral("Enable coupons on my site"), this);
    CouponCheck->setObjectName(QStringLiteral("CouponCheck"));
    CouponCheck->setChecked(CouponOptions::load(settings).AcceptCoupons);
    auto *done = makeButton(this, "DoneBtn", QStringLiteral("&Done"));
    auto *help = makeButton(this, "HelpBtn", QStringLiteral("&Help"));
    connect(done, &QPushButton::clicked, this, &TCouponForm::DoneBtnClick);
    connect(help, &QPushButton::clicked, this, &TCouponForm::HelpBtnClick);

    auto *bottom = buttonRow({done, help});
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
    Settings changed = m_settings;
    CouponOptions{CouponCheck->isChecked()}.store(changed);
    if (!commitSettings(m_settings, changed, m_dataFolder)) {
        prompts().error(settingsNotSavedText(m_dataFolder));
        return;
    }
    accept();
}

void TCouponForm::HelpBtnClick()
{
    prompts().showHelp(kHelpTopic);
}

} // namespace sw::settings
