#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace sw {
class WindowHost;
}

namespace sw::customers {

inline constexpr int kMailingListBuilderTopic = 38;

// The Mailing List Builder: one template merged with every subscribed customer of the
// Customers View's current list into the OutBox, under a type the merchant chooses. The
// merge is MailingListBuilder's; while it runs the buttons are off, the dialog cannot be
// closed and pending events are let through so the window stays live.
class TMailingListBuilder : public QDialog
{
    Q_OBJECT
public:
    explicit TMailingListBuilder(WindowHost &host, QWidget *parent = nullptr);

    void OKBtnClick();
    bool running() const { return m_running; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void updateOk();

    WindowHost &m_host;
    QComboBox *m_templates = nullptr;
    QLineEdit *m_type = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QProgressBar *m_progress = nullptr;
    bool m_running = false;
};

} // namespace sw::customers
