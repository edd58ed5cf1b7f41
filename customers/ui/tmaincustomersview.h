#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QMenu;
class QToolButton;
class QAction;
class QVBoxLayout;

namespace sw {
class Prompts;
class WindowHost;
}
namespace sw::store {
class DatasetModel;
class DbGrid;
}

namespace sw::customers {

class CustomersSearch;

inline constexpr int kCustomersViewTopic = 43;
inline constexpr char kCloseCustomersViewQuestion[] = "Are you sure you want to close the Customers View window?";

// The Customers View: every customer account, or the result of the last search, from
// which a customer's profile and the mailing list builder open. An MDI child; at most
// one exists (the main window keeps it by its class name). The list is the data
// module's MainCustomersView; the searches are CustomersSearch's.
class TMainCustomersView : public QWidget
{
    Q_OBJECT
public:
    explicit TMainCustomersView(WindowHost &host, QWidget *parent = nullptr);
    ~TMainCustomersView() override;

    CustomersSearch &search() { return *m_search; }

    // Tool bar and menu handlers.
    void CloseBtnClick();
    void FindMenuPopup();
    void CustomerNumberClick();
    void searchFieldClick(const QString &field);
    void RemoveQueryClick();
    void ProfileBtnClick();
    void BuildListBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildToolBar(QVBoxLayout *layout);
    QMenu *buildFindMenu();
    void registerButtons();
    void evaluateCommands();
    void run(const std::function<void()> &command);

    WindowHost &m_host;
    Prompts &m_prompts;
    std::unique_ptr<CustomersSearch> m_search;
    QLineEdit *m_searchEdit = nullptr;
    QToolButton *m_find = nullptr;
    QAction *m_customerNumber = nullptr;
    QToolButton *m_profile = nullptr;
    QToolButton *m_buildList = nullptr;
    store::DatasetModel *m_model = nullptr;
    store::DbGrid *m_grid = nullptr;
};

} // namespace sw::customers
