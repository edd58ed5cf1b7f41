/*
 * Gathers a template name and a type in a dialog, then hands both, with the data module's customer
 * list, to MailingListBuilder::build. The build runs inside OKBtnClick and reports back through
 * callbacks that drive the progress bar and let pending events through. m_running ties this
 * together: the callbacks set and clear it, and the OK, cancel and close paths consult it, so that
 * an event handled in mid-merge can neither start a second merge nor close the dialog.
 */
#include "customers/ui/tmailinglistbuilder.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "customers/mailinglist.h"
#include "shell/windowhost.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace sw::customers {

namespace {

QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

TMailingListBuilder::TMailingListBuilder(WindowHost &host, QWidget *parent)
    : QDialog(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("MailingListBuilder"));
    setWindowTitle(QStringLiteral("Mailing List Builder"));
    resize(460, 340);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrapped(QStringLiteral("The mailing list builder will take the current query and merge it with the "
                                             "Tessiva Template selected below. It will place all of the letters in your "
                                             "outbox."),
                              this));
    auto *pick = new QLabel(QStringLiteral("&Select an Tessiva Template:"), this);
    m_templates = new QComboBox(this);
    m_templates->setObjectName(QStringLiteral("TemplateBox"));
    // The buddy makes the label's Alt+S shortcut move the focus to the template box.
    pick->setBuddy(m_templates);
    layout->addWidget(pick);
    layout->addWidget(m_templates);
    layout->addSpacing(8);
    layout->addWidget(wrapped(QStringLiteral("Give your mailing list merge an outbox identification (TYPE). This will let "
                                             "you view, reference and delete these later without affecting the rest of "
                                             "the outbox records. This should be unique for each mailing list merge you "
                                             "perform."),
                              this));
    m_type = new QLineEdit(this);
    m_type->setObjectName(QStringLiteral("TypeEdit"));
    // Longer input is refused while typing, so the type handed to the merge never exceeds
    // kMailingTypeWidth characters.
    m_type->setMaxLength(kMailingTypeWidth);
    layout->addWidget(m_type);
    layout->addWidget(new QLabel(QStringLiteral("Example: \"Specials 05/06/1999\""), this));
    layout->addStretch(1);

    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("OKBtn"));
    m_cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(m_ok, &QPushButton::clicked, this, &TMailingListBuilder::OKBtnClick);
    connect(m_cancel, &QPushButton::clicked, this, &TMailingListBuilder::reject);
    layout->addWidget(buttons);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->hide();
    layout->addWidget(m_progress);

    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { m_host.prompts().showHelp(kMailingListBuilderTopic); });

    // If reading the templates fails, the error is shown and the dialog still opens, with an empty
    // template box.
    try {
        m_templates->addItems(mailingTemplates(host.dataFolder()));
    } catch (const store::DatasetError &e) {
        host.prompts().error(QString::fromUtf8(e.what()));
    }
    // Filling the box selects its first entry; clearing that makes the merchant choose a template
    // deliberately. The signals are connected only afterwards, so updateOk() is called once by
    // hand to set the button's first state.
    m_templates->setCurrentIndex(-1);
    connect(m_templates, &QComboBox::currentIndexChanged, this, &TMailingListBuilder::updateOk);
    connect(m_type, &QLineEdit::textChanged, this, &TMailingListBuilder::updateOk);
    updateOk();
}

void TMailingListBuilder::updateOk()
{
    m_ok->setEnabled(!m_running && canBuildMailing(m_templates->currentText(), m_type->text()));
}

void TMailingListBuilder::OKBtnClick()
{
    // The same test as in updateOk(), repeated because this handler is public and can be called
    // without the button.
    if (m_running || !canBuildMailing(m_templates->currentText(), m_type->text()))
        return;
    store::TMainDataMod &data = m_host.dataModule();
    MailingListBuilder builder(data, m_host.prompts(), m_host.dataFolder(), m_host.settings().infoMail);

    // The callbacks below hold a reference to this local timer, so `progress` must not be used
    // after this method returns.
    QElapsedTimer sinceEvents;
    MailingProgress progress;
    progress.started = [this, &sinceEvents](int total) {
        // Set before any events are processed, because an Escape or a click handled there must
        // already find the merge running.
        m_running = true;
        m_ok->setEnabled(false);
        m_cancel->setEnabled(false);
        m_progress->setRange(0, total);
        m_progress->setValue(0);
        m_progress->show();
        sinceEvents.start();
        // Lets the bar and the disabled buttons be painted before the first letter is merged.
        QCoreApplication::processEvents();
    };
    progress.advanced = [this, &sinceEvents](int done) {
        m_progress->setValue(done);
        // Paint and answer the window system a few times a second; more often would
        // only slow the merge down.
        if (sinceEvents.elapsed() >= 50) {
            QCoreApplication::processEvents();
            // Restarting after the events are handled counts the 50 ms from that point: updates
            // arriving 20, 40 and 60 ms later process events only at the third.
            sinceEvents.restart();
        }
    };
    progress.finished = [this] {
        m_progress->hide();
        m_running = false;
        m_cancel->setEnabled(true);
        // Has to follow the clearing of m_running, which updateOk() reads; in the other order OK
        // would stay disabled.
        updateOk();
    };

    MailingListBuilder::Outcome outcome = MailingListBuilder::Outcome::EmptyList;
    try {
        outcome = builder.build(*data.MainCustomersView, data.MainCustomersViewSource, m_templates->currentText(),
                                m_type->text(), progress).outcome;
    } catch (const store::DatasetError &e) {
        m_host.prompts().error(QString::fromUtf8(e.what()));
        outcome = MailingListBuilder::Outcome::Stopped;
    }
    // Done and Stopped close the dialog, and a DatasetError counts as Stopped. After any other
    // outcome it stays open with the template and type still filled in.
    if (outcome == MailingListBuilder::Outcome::Done || outcome == MailingListBuilder::Outcome::Stopped)
        accept();
}

// Cancel and Escape both end up here; while a merge runs they are dropped, not remembered for
// later.
void TMailingListBuilder::reject()
{
    if (!m_running)
        QDialog::reject();
}

void TMailingListBuilder::closeEvent(QCloseEvent *event)
{
    // Covers the window's own close button, which sends a close event; ignoring the event leaves
    // the dialog open.
    if (m_running)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace sw::customers
