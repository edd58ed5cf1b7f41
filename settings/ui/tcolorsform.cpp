#include "settings/ui/tcolorsform.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/settingsedit.h"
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
    , m_settings(settings)
    , m_dataFolder(dataFolder)
{
    setObjectName(QStringLiteral("ColorsForm"));
    setWindowTitle(QStringLiteral("Colors and Appearance"));

    auto *body = new QGroupBox(QStringLiteral("<BODY Attributes>"), this);
    auto *bodyFields = new QFormLayout(body);
    const auto picker = [&](const char *name, const char *caption) {
        auto *p = new ColourPicker(chooser, body);
        p->setObjectName(QString::fromLatin1(name));
        bodyFields->addRow(QString::fromLatin1(caption), p);
        return p;
    };
    BGColor = picker("BGColor", "Background:");
    TextColor = picker("TextColor", "Text:");
    LinkColor = picker("LinkColor", "Link:");
    ALinkColor = picker("ALinkColor", "Active Link:");
    VlinkColor = picker("VlinkColor", "Visited Link:");

    auto *advanced = new QGroupBox(QStringLiteral("Advanced Options"), this);
    auto *advancedFields = new QFormLayout(advanced);
    BGImagePath = textEdit(advanced, "BGImagePath");
    BGImagePath->installEventFilter(this);
    advancedFields->addRow(QStringLiteral("Background Image Path:"), BGImagePath);

    auto *ok = makeButton(this, "OKBtn", QStringLiteral("&OK"));
    ok->setDefault(true);
    auto *cancel = makeButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    auto *help = makeButton(this, "HelpBtn", QStringLiteral("&Help"));
    connect(ok, &QPushButton::clicked, this, &TColorsForm::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TColorsForm::HelpBtnClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(body);
    layout->addWidget(advanced);
    layout->addLayout(buttonRow({ok, cancel, help}));

    const PageColours colours = PageColours::load(settings);
    BGColor->setColour(colours.BGColor);
    TextColor->setColour(colours.TextColor);
    LinkColor->setColour(colours.LinkColor);
    ALinkColor->setColour(colours.ALinkColor);
    VlinkColor->setColour(colours.VlinkColor);
    BGImagePath->setText(colours.BGImagePath);
    resize(400, 330);
    centreOnScreen(*this, parent);
}

void TColorsForm::OKBtnClick()
{
    Settings changed = m_settings;
    PageColours{BGColor->colour(),   TextColor->colour(),  LinkColor->colour(),
                ALinkColor->colour(), VlinkColor->colour(), BGImagePath->text()}
        .store(changed);
    if (!commitSettings(m_settings, changed, m_dataFolder)) {
        m_prompts.error(settingsNotSavedText(m_dataFolder));
        return;
    }
    accept();
}

void TColorsForm::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

bool TColorsForm::eventFilter(QObject *watched, QEvent *event)
{
    // On release, so the field has taken focus before the notice takes the mouse; the
    // field stays editable.
    if (watched == BGImagePath && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        m_prompts.notice(QString::fromLatin1(kBackgroundImageNotice));
    return QDialog::eventFilter(watched, event);
}

} // namespace sw::settings
