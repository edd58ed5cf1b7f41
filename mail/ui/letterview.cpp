#include "mail/ui/letterview.h"

#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbgrid.h"
#include "store/dataset/ui/fieldbinding.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace sw::mail {

namespace {

QLabel *boundLabel(store::DataSource &source, const char *field, const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text keeps a subject or address containing markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    new store::FieldBinding(label, &source, QString::fromLatin1(field));
    return label;
}

} // namespace

LetterView::LetterView(Prompts &prompts, store::DataSource &source, QWidget *parent)
    : QWidget(parent)
    , m_model(new store::DatasetModel(this))
    , m_grid(new store::DbGrid(prompts, this))
    , m_body(new QPlainTextEdit(this))
{
    m_model->setDataSource(&source);
    m_model->setColumns({{QStringLiteral("IDATE"), QStringLiteral("Date")},
                         {QStringLiteral("TO"), QStringLiteral("To")},
                         {QStringLiteral("SUBJECT"), QStringLiteral("Subject")},
                         {QStringLiteral("FROM"), QStringLiteral("From")},
                         {QStringLiteral("TYPE"), QStringLiteral("Message Type")}});
    m_model->setReadOnly(true);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setDatasetModel(m_model);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // A date with its time on one line; a usual address and subject in full.
    m_grid->setColumnWidth(0, 150);
    m_grid->setColumnWidth(1, 210);
    m_grid->setColumnWidth(2, 210);
    m_grid->setColumnWidth(3, 180);

    auto *lower = new QWidget(this);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("To:"), boundLabel(source, "TO", "ToLabel", lower));
    form->addRow(QStringLiteral("From:"), boundLabel(source, "FROM", "FromLabel", lower));
    form->addRow(QStringLiteral("Subject:"), boundLabel(source, "SUBJECT", "SubjectLabel", lower));
    m_body->setObjectName(QStringLiteral("BodyMemo"));
    m_body->setReadOnly(true);
    auto *bodyBinding = new store::FieldBinding(m_body, &source, QStringLiteral("BODY"));
    bodyBinding->setReadOnly(true);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addLayout(form);
    lowerLayout->addWidget(m_body, 1);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_grid);
    splitter->addWidget(lower);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
}

// The bar takes the button in, and the pointer is returned so that the caller can connect it; no
// action is attached here.
QToolButton *toolBarButton(QToolBar *bar, const QString &caption, const QString &objectName)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(objectName);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

} // namespace sw::mail
