#pragma once

#include <QDialog>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace sw {
class Prompts;
class WindowHost;
}
namespace sw::store {
class DataSource;
class DatasetModel;
class DbGrid;
}

namespace sw::customers {

class CustomerDetail;

// The tabs of a Customer Pop-Up, in order.
enum class PopUpTab { Billing = 0, Shipping = 1, Notes = 2, PurchaseHistory = 3 };

inline constexpr char kGiftModuleNote[] =
    "Note: If you are using the Gift Module, this profile does not include gift addresses. See the HTML tab in "
    "the order view window for detailed shipping information.";

// What the two Customer Pop-Ups share: the four tabs over a CustomerDetail and the
// commands. Modal, created anew for each use; closing stores the merchant's note.
class CustomerPopUpDialog : public QDialog
{
    Q_OBJECT
public:
    ~CustomerPopUpDialog() override;

    CustomerDetail &detail() { return *m_detail; }
    void setCurrentTab(PopUpTab tab);

    // The commands.
    void GoToSelectedOrderClick();
    void ViewTheseOrdersClick();
    void EmailBtnClick();
    void SentItemsFilterClick();
    void CloseBtnClick();

    void done(int result) override;

protected:
    CustomerPopUpDialog(WindowHost &host, std::unique_ptr<CustomerDetail> detail, const QString &caption,
                        int helpTopic, QWidget *parent);

    WindowHost &m_host;
    Prompts &m_prompts;

private:
    QWidget *buildBilling();
    QWidget *buildShipping();
    QWidget *buildNotes();
    QWidget *buildHistory();
    QLineEdit *boundEdit(store::DataSource *source, const char *field, const QString &name);
    void showFigures();
    // Stores the note and closes the datasets once; false when the note was refused.
    bool finish();
    void showOrders(const QString &field, const std::optional<QString> &value);

    std::unique_ptr<CustomerDetail> m_detail;
    int m_helpTopic;
    bool m_finished = false;
    QTabWidget *m_tabs = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_average = nullptr;
    QLabel *m_total = nullptr;
};

} // namespace sw::customers
