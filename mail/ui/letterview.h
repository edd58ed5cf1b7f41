#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QToolBar;
class QToolButton;

namespace sw {
class Prompts;
}
namespace sw::store {
class DataSource;
class DatasetModel;
class DbGrid;
}

namespace sw::mail {

// What the OutBox and Sent Items windows show of their letters: a read-only grid
// (Date, To, Subject, From, Message Type), the To, From and Subject of the current
// letter as labels, and its body, read-only.
class LetterView : public QWidget
{
    Q_OBJECT
public:
    LetterView(Prompts &prompts, store::DataSource &source, QWidget *parent = nullptr);

    store::DbGrid *grid() const { return m_grid; }
    QPlainTextEdit *body() const { return m_body; }

private:
    store::DatasetModel *m_model;
    store::DbGrid *m_grid;
    QPlainTextEdit *m_body;
};

// A tool bar button with a caption under nothing but its text, named for findChild.
QToolButton *toolBarButton(QToolBar *bar, const QString &caption, const QString &objectName);

} // namespace sw::mail
