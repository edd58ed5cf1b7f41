#pragma once

#include <QComboBox>

#include <functional>
#include <optional>

namespace sw::settings {

// Asks for a free colour starting from `current` (a Windows colour value); nothing
// when the merchant cancelled.
using CustomColourChooser = std::function<std::optional<int>(int current)>;

// A colour picker offering the sixteen standard colours by name and "Custom" (a free
// colour from the chooser). Colours are Windows colour values (red in the lowest byte).
class ColourPicker : public QComboBox
{
    Q_OBJECT
public:
    ColourPicker(CustomColourChooser chooser, QWidget *parent = nullptr);

    void setColour(int colour);
    int colour() const { return m_colour; }

signals:
    // The merchant picked a colour (not sent by setColour()).
    void colourPicked(int colour);

private:
    void picked(int index);
    void showColour();

    CustomColourChooser m_chooser;
    int m_colour = 0;
    bool m_filling = false;
};

} // namespace sw::settings
