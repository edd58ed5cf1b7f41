#pragma once

#include "config/ui/settingsform.h"
#include "settings/shippingsettings.h"

#include <QDialog>

#include <array>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QTabWidget;

namespace sw {
class Prompts;
struct Settings;
namespace store {
class DatasetModel;
class DbGrid;
class DbNavigator;
class TMainDataMod;
}
}

namespace sw::settings {

// Shipping Method: the method buttons with one page of fees per method, the weight
// table and the shipping extensions (grids on the data module's ShipIt and ShipItExt),
// the live carriers' accounts (passwords and key masked) and a custom method code.
// OK stores through ShippingSettings (a failed save keeps the dialog open); Cancel stores
// no setting. Rows of the two grids are
// posted as the merchant leaves them, and a row still in edit when the dialog closes
// is posted then (a refusal keeps the dialog open). References must outlive the dialog.
class TBasicShipForm : public QDialog
{
    Q_OBJECT
public:
    TBasicShipForm(Prompts &prompts, Settings &settings, const QString &dataFolder, store::TMainDataMod &data,
                   QWidget *parent = nullptr);

    void OKBtnClick();
    void HelpBtnClick();
    // A method button was chosen.
    void MethodClick(ShippingChoice choice);
    void ShowExtensionsClick();
    void InformationClick();
    void ExtensionsHelpClick();
    void UPSCheckClick();
    void USPSCheckClick();

    // The page shown now; None when every page is hidden.
    ShippingPage currentPage() const;

    void done(int result) override;

private:
    void showPage(ShippingPage page);
    void updateEnabling();

    Prompts &m_prompts;
    SettingsForm m_form;
    ShippingSettings m_shipping;
    store::TMainDataMod &m_data;

    QButtonGroup *m_methods;
    std::array<QRadioButton *, 6> m_methodButtons{};
    QLineEdit *DefWeightEdit;
    QLabel *ShowExtensionsLink;
    QLineEdit *DefaultShippingMessageEdit;
    QLineEdit *CustomCodeEdit;
    QStackedWidget *Pages;

    QLineEdit *BasicBaseEdit;
    QLineEdit *BasicPercentEdit;
    QLineEdit *PerItemFirstEdit;
    QLineEdit *PerItemSecondEdit;
    QLineEdit *WeightCalcEdit;
    QLineEdit *WeightBaseEdit;
    QLineEdit *AdvancedBaseEdit;
    store::DbNavigator *ShipItNavigator;
    store::DbGrid *ShipItGrid;
    QCheckBox *UseExtensionsCheck;
    store::DbNavigator *ShipItExtNavigator;
    store::DbGrid *ShipItExtGrid;

    QTabWidget *LiveTabs;
    QLineEdit *OriginZipEdit;
    QLineEdit *HandlingEdit;
    QCheckBox *CombineCheck;
    QButtonGroup *m_weightGroup;
    std::array<QRadioButton *, 3> m_weightMethods{};
    QCheckBox *UPSCheck;
    QLineEdit *UPSUsernameEdit;
    QLineEdit *UPSPasswordEdit;
    QLineEdit *UPSKeyEdit;
    QCheckBox *USPSCheck;
    QLineEdit *USPSUsernameEdit;
    QLineEdit *USPSPasswordEdit;
};

} // namespace sw::settings
