#pragma once

#include "config/ui/settingsform.h"
#include "settings/ui/colourpicker.h"

#include <QDialog>

class QLineEdit;

namespace sw {
class Prompts;
struct Settings;
}

namespace sw::settings {

// Colors and Appearance: the five page colours and the background image, stored by OK.
// A click into the image path shows a notice about secure pages. `chooser` picks a
// custom colour (the program passes the colour dialog). References must outlive the
// dialog.
class TColorsForm : public QDialog
{
    Q_OBJECT
public:
    TColorsForm(Prompts &prompts, Settings &settings, const QString &dataFolder, CustomColourChooser chooser,
                QWidget *parent = nullptr);

    void OKBtnClick();
    void HelpBtnClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Prompts &m_prompts;
    SettingsForm m_form;
    ColourPicker *BGColor;
    ColourPicker *TextColor;
    ColourPicker *LinkColor;
    ColourPicker *ALinkColor;
    ColourPicker *VlinkColor;
    QLineEdit *BGImagePath;
};

} // namespace sw::settings
