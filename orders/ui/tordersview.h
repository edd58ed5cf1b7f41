#pragma once

#include "orders/orderscore.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QMenu;
class QPrinter;
class QTabWidget;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;

namespace sw {
class Prompts;
class WindowHost;
}
namespace sw::store {
class DatasetModel;
class DbGrid;
class DbNavigator;
}

namespace sw::orders {

// What the Orders View opens in other subsystems; an empty function leaves the command
// with a message that the part is missing.
struct OrdersViewServices
{
    // The Customer Pop-Up on the current order's customer; `notesTab` selects its
    // "Notes" tab.
    std::function<void(bool notesTab)> customerPopUp;
    // The New Message dialog for the current order.
    std::function<void()> sendLetter;
    // The Shipping Wizard and the Complete Order dialog.
    std::function<void()> shippingWizard;
    std::function<void()> completeOrder;
};

// The Orders View: the orders of one state at a time, the commands on the current order
// and on all orders of its state, and the order's invoice page. An MDI child; at most
// one exists (the main window keeps it by its class name). The commands are OrdersCore's;
// this window builds the widgets, forwards their events and shows errors.
class TOrdersView : public QWidget, private OrdersHost
{
    Q_OBJECT
public:
    TOrdersView(WindowHost &host, OrdersViewServices services, QWidget *parent = nullptr);
    ~TOrdersView() override;

    OrdersCore &core() { return *m_core; }

    // The view of one field's value, for the customer pop-ups: the selector shows
    // "Custom" without running its change handling.
    void ShowCustomView(const QString &fieldName, const QString &value);
    // Switches to the "Main Orders View" tab (the Orders command on an open view).
    void showMainTab();

    // The tool bar and menu handlers.
    void FilterBoxChange();
    void CloseBtnClick();
    void CCPopUpBtnClick();
    void markOrder(const QString &state);
    void markAll(const QString &state);
    void changePaymentMethod(const QString &method);
    void ReceivePaymentWizardClick();
    void ShipOrderWizardClick();
    void CompleteOrderWizardClick();
    void StatusPendingClick();
    void VoidThisOrderClick();
    void ChangePriceClick();
    void DeleteOrderClick();
    void SendLetterClick();
    void ShowAllOrdersFromCustomerClick();
    void OrderNotesClick();
    void ShippingLogClick();
    void CustomerNotesClick();
    void ProfileBtnClick();
    void searchClick();

    // The Web Page View: loads the current order's page (or null.html) into the viewer.
    void loadPage();
    // Prints the shown page on `printer` (the default printer, or one the print dialog
    // set up, or a PDF file).
    void printPage(QPrinter &printer);
    void PrintDefaultClick();
    void PrintSelectClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // OrdersHost.
    void enableMainCommands(bool enabled) override;
    void setWaitCursor(bool on) override;
    void beep() override;

    void buildToolBar(QVBoxLayout *layout);
    QMenu *buildActivitiesMenu();
    QMenu *buildNotesMenu();
    void buildTabs(QVBoxLayout *layout);
    void registerButtons();
    void evaluateCommands();
    // Runs a command; an error is shown in the standard error box and the order is back
    // in Browse.
    void run(const std::function<void()> &command);
    void sortByColumn(int column);
    void restoreWidths();
    void saveWidths();

    WindowHost &m_host;
    Prompts &m_prompts;
    OrdersViewServices m_services;
    std::unique_ptr<OrdersCore> m_core;
    QComboBox *m_filterBox = nullptr;
    QLineEdit *m_search = nullptr;
    store::DbNavigator *m_navigator = nullptr;
    QToolButton *m_ccPopUp = nullptr;
    QToolButton *m_activities = nullptr;
    QToolButton *m_notes = nullptr;
    QToolButton *m_profile = nullptr;
    QTabWidget *m_tabs = nullptr;
    store::DatasetModel *m_model = nullptr;
    store::DbGrid *m_grid = nullptr;
    QTextBrowser *m_browser = nullptr;
    QString m_sortIndex = QStringLiteral("INVDATE");
    int m_waitDepth = 0;
};

} // namespace sw::orders
