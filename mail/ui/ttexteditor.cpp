/*
 * Browses the templates and leaves changes to others: a Tnewio dialog creates or modifies them,
 * and the core deletes them. The grid, the navigator and the body memo all hang on the data
 * module's DocsSource, so they follow one current record, and the dialog works on the same
 * DocsTable. The core answers whether that record can be modified, and the buttons are recomputed
 * whenever the data or the displayed body changes. Typing into the read-only memo is caught by an
 * event filter, which flashes the Modify button.
 */
#include "mail/ui/ttexteditor.h"

#include "common/prompts.h"
#include "mail/ui/letterview.h"
#include "mail/ui/tnewio.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbgrid.h"
#include "store/dataset/ui/dbnavigator.h"
#include "store/dataset/ui/fieldbinding.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace sw::mail {

namespace {

// A copy of the button's palette is changed in one role only, so its other colours stay as they
// were.
void setCaptionColour(QToolButton *button, const QColor &colour)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
}

} // namespace

TTextEditor::TTextEditor(Prompts &prompts, Settings &settings, store::TMainDataMod &data, const QString &folder,
                         QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_settings(settings)
    , m_data(data)
    , m_folder(folder)
    , m_core(*data.DocsTable, prompts)
{
    setObjectName(QStringLiteral("TTextEditor"));
    setWindowTitle(QStringLiteral("Tessiva Templates"));
    resize(720, 560);

    auto *bar = new QToolBar(QStringLiteral("Form Letters"), this);
    bar->setObjectName(QStringLiteral("FormLetters"));
    CloseButton = toolBarButton(bar, QStringLiteral("Close"), QStringLiteral("CloseButton"));
    NewTemplateButton = toolBarButton(bar, QStringLiteral("New Template"), QStringLiteral("NewTemplateButton"));
    HelpButton = toolBarButton(bar, QStringLiteral("Help"), QStringLiteral("HelpButton"));
    bar->addSeparator();
    ModifyButton = toolBarButton(bar, QStringLiteral("Modify / View"), QStringLiteral("ModifyButton"));
    DeleteButton = toolBarButton(bar, QStringLiteral("Delete"), QStringLiteral("DeleteButton"));
    setCaptionColour(ModifyButton, Qt::darkBlue);

    auto *model = new store::DatasetModel(this);
    model->setDataSource(data.DocsSource);
    model->setColumns({{QStringLiteral("DOCNAME"), QStringLiteral("Subject")},
                       {QStringLiteral("FROM"), QStringLiteral("From e-mail address")}});
    model->setReadOnly(true);
    DBGrid1 = new store::DbGrid(prompts, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setDatasetModel(model);
    DBGrid1->setColumnWidth(0, 320);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);

    DBNavigator1 = new store::DbNavigator(prompts, this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    // Only the move buttons are shown, so changes go through the tool bar, where canModify() is
    // checked.
    DBNavigator1->setVisibleButtons(store::DbNavigator::kMoveButtons);
    DBNavigator1->setDataSource(data.DocsSource);
    DBNavigator1->setHint(store::DbNavigator::Button::First, QStringLiteral("First record"));
    DBNavigator1->setHint(store::DbNavigator::Button::Prior, QStringLiteral("Prior record"));
    DBNavigator1->setHint(store::DbNavigator::Button::Next, QStringLiteral("Next record"));
    DBNavigator1->setHint(store::DbNavigator::Button::Last, QStringLiteral("Last record"));

    FORMMEMO = new QPlainTextEdit(this);
    FORMMEMO->setObjectName(QStringLiteral("FORMMEMO"));
    FORMMEMO->setReadOnly(true);
    FORMMEMO->installEventFilter(this);
    auto *binding = new store::FieldBinding(FORMMEMO, data.DocsSource, QStringLiteral("DOCBODY"));
    binding->setReadOnly(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(DBGrid1, 2);
    layout->addWidget(DBNavigator1, 0, Qt::AlignLeft);
    layout->addWidget(FORMMEMO, 3);

    connect(CloseButton, &QToolButton::clicked, this, &TTextEditor::CloseClick);
    connect(NewTemplateButton, &QToolButton::clicked, this, &TTextEditor::NewTemplateClick);
    connect(HelpButton, &QToolButton::clicked, this, [this] { m_prompts.showHelp(kHelpTopic); });
    connect(ModifyButton, &QToolButton::clicked, this, &TTextEditor::ModifyClick);
    connect(DeleteButton, &QToolButton::clicked, this, &TTextEditor::DeleteClick);
    // The buttons follow the displayed body.
    connect(FORMMEMO, &QPlainTextEdit::textChanged, this, &TTextEditor::updateButtons);
    // The body text alone is not enough: a change in the data may leave the displayed text as it
    // was and still alter what canModify() answers.
    connect(data.DocsSource, &store::DataSource::dataChange, this, [this] { updateButtons(); });
    updateButtons();
}

void TTextEditor::updateButtons()
{
    const bool can = m_core.canModify();
    ModifyButton->setEnabled(can);
    DeleteButton->setEnabled(can);
}

// The dialog is modal and works on the table shown here, so the buttons are recomputed once it
// returns, whether or not anything was saved.
void TTextEditor::openDialog(TemplateDialogCore::Mode mode)
{
    Tnewio dialog(mode, m_prompts, m_settings, *m_data.DocsTable, m_folder, this);
    dialog.exec();
    updateButtons();
}

void TTextEditor::NewTemplateClick()
{
    openDialog(TemplateDialogCore::Mode::New);
}

void TTextEditor::ModifyClick()
{
    // Asked again although the button is disabled without it, because the method is public and can
    // be called directly.
    if (m_core.canModify())
        openDialog(TemplateDialogCore::Mode::Modify);
}

void TTextEditor::DeleteClick()
{
    if (m_core.canModify())
        m_core.deleteCurrent();
    updateButtons();
}

void TTextEditor::CloseClick()
{
    close();
}

// The table belongs to the data module and not to this window, so the core settles it before the
// window closes.
void TTextEditor::done(int result)
{
    m_core.settleBeforeClose();
    QDialog::done(result);
}

void TTextEditor::flashModifyCaption()
{
    // The body is read-only; a key typed into it points at the button that edits it.
    setCaptionColour(ModifyButton, Qt::red);
    // Paints at once instead of waiting for the event loop, so the red caption appears together
    // with the beep.
    ModifyButton->repaint();
    QApplication::beep();
    // The button is the timer's context object, so the call is dropped if the button is destroyed
    // within the 200 ms. Each key starts its own timer: with keys at 0 and 150 ms the caption
    // turns blue at 200, and the second timer at 350 merely sets blue again.
    QTimer::singleShot(200, ModifyButton, [button = ModifyButton] { setCaptionColour(button, Qt::darkBlue); });
}

bool TTextEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FORMMEMO && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keys that produce no text, such as the arrows or Shift, do not flash the button, as they
        // only move or select.
        if (!key->text().isEmpty())
            flashModifyCaption();
    }
    // The key press is passed on and not consumed, so scrolling and selecting in the memo still
    // work.
    return QDialog::eventFilter(watched, event);
}

} // namespace sw::mail
