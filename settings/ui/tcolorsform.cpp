/*
 * Edits the page colours and the background image path through one settings form. Each colour
 * picker is tied by hand to a field of the form: the field's changes are shown in the picker, and
 * a picked colour is written to the field. The values wait there until OK applies the form. An
 * event filter on the path field adds a notice when it is clicked.
 */
#include "settings/ui/tcolorsform.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "config/settingsbuffer.h"
#include "settings/storeidentity.h"
#include "settings/ui/dialogparts.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

constexpr int kHelpTopic = 13;

} // namespace

TColorsForm::TColorsForm(Prompts &prompts, Settings &settings, const QString &dataFolder,
                         CustomColourChooser chooser, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_form(settings, dataFolder, prompts)
{
    setObjectName(QStringLiteral("ColorsForm"));
    setWindowTitle(QStringLiteral("Colors and Appearance"));

    auto *body = new QGroupBox(QStringLiteral("<BODY Attributes>"), this);
    auto *bodyFields = new QFormLayout(body);
    // Declares the colours on the buffer before the pickers below look up their fields.
    declarePageColours(m_form.buffer());
    // A picker has no bind() of its own: it copies to and from its field.
    const auto picker = [&](const char *name, const char *caption, int Settings::*member) {
        auto *p = new ColourPicker(chooser, body);
        p->setObjectName(QString::fromLatin1(name));
        bodyFields->addRow(QString::fromLatin1(caption), p);
        // Both handlers below keep this reference after the helper has returned, so the field must
        // stay at the same place in memory while the pickers are in use.
        SettingField &field = m_form.field(member);
        field.setChangeHandler([p, &field] { p->setColour(field.whole()); });
        // Shows the stored colour at once; the handler above is for changes that come later.
        p->setColour(field.whole());
        connect(p, &ColourPicker::colourPicked, this, [&field](int colour) { field.setWhole(colour); });
        return p;
    };
    BGColor = picker("BGColor", "Background:", &Settings::BGColor);
    TextColor = picker("TextColor", "Text:", &Settings::TextColor);
    LinkColor = picker("LinkColor", "Link:", &Settings::LinkColor);
    ALinkColor = picker("ALinkColor", "Active Link:", &Settings::ALinkColor);
    VlinkColor = picker("VlinkColor", "Visited Link:", &Settings::VlinkColor);

    auto *advanced = new QGroupBox(QStringLiteral("Advanced Options"), this);
    auto *advancedFields = new QFormLayout(advanced);
    BGImagePath = textEdit(advanced, "BGImagePath");
    // Installed once BGImagePath is set, because eventFilter() compares the watched object with
    // that member.
    BGImagePath->installEventFilter(this);
    m_form.bind(BGImagePath, &Settings::BGImagePath);
    advancedFields->addRow(QStringLiteral("Background Image Path:"), BGImagePath);

    const DialogButtons buttons = okCancelHelp(*this);
    connect(buttons.ok, &QPushButton::clicked, this, &TColorsForm::OKBtnClick);
    connect(buttons.help, &QPushButton::clicked, this, &TColorsForm::HelpBtnClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(body);
    layout->addWidget(advanced);
    layout->addLayout(buttons.row);

    resize(400, 330);
    centreOnScreen(*this, parent);
}

void TColorsForm::OKBtnClick()
{
    // A failed save has been reported and changed nothing; the dialog stays open.
    if (m_form.apply().saved())
        accept();
}

void TColorsForm::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

// The event type is tested before the cast, so only a mouse release is ever treated as a
// QMouseEvent.
bool TColorsForm::eventFilter(QObject *watched, QEvent *event)
{
    // On release, so the field has taken focus before the notice takes the mouse; the
    // field stays editable.
    if (watched == BGImagePath && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        m_prompts.notice(QString::fromLatin1(kBackgroundImageNotice));
    // The event is handed on after the notice, so the field still handles the click itself.
    return QDialog::eventFilter(watched, event);
}

} // namespace sw::settings
