/*
 * Offers the named colours and a last entry for a free colour, and keeps the chosen value in
 * m_colour. Both setColour() and a pick by the merchant end in showColour(), which derives the
 * selected entry, swatch and label from that value; only a pick sends the signal.
 */
#include "settings/ui/colourpicker.h"

#include "settings/storeidentity.h"

#include <QPainter>
#include <QPixmap>

namespace sw::settings {

namespace {

QIcon swatch(int colour)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    // An outline reaches one pixel past the given width and height, so 15 by 11 frames the 16 by
    // 12 pixmap.
    painter.drawRect(0, 0, 15, 11);
    return QIcon(pixmap);
}

} // namespace

ColourPicker::ColourPicker(CustomColourChooser chooser, QWidget *parent)
    : QComboBox(parent)
    , m_chooser(std::move(chooser))
{
    for (const NamedColour &named : namedColours())
        addItem(swatch(named.value), QString::fromLatin1(named.name), named.value);
    // Must stay last: picked() and showColour() find this entry by its position.
    addItem(QString::fromLatin1(kCustomColourName));
    connect(this, &QComboBox::activated, this, &ColourPicker::picked);
    showColour();
}

void ColourPicker::setColour(int colour)
{
    m_colour = pageColour(colour);
    showColour();
}

void ColourPicker::picked(int index)
{
    if (m_filling)
        return;
    if (index < int(namedColours().size())) {
        m_colour = itemData(index).toInt();
    } else if (m_chooser) {
        // A cancelled chooser leaves m_colour unchanged.
        if (const std::optional<int> chosen = m_chooser(m_colour))
            m_colour = pageColour(*chosen);
    }
    // Moves the selection off Custom again when the choice was cancelled or equals a named colour.
    showColour();
    emit colourPicked(m_colour);
}

void ColourPicker::showColour()
{
    m_filling = true;
    const int custom = count() - 1;
    int index = custom;
    for (int i = 0; i < custom; ++i) {
        if (itemData(i).toInt() == m_colour)
            index = i;
    }
    setItemIcon(custom, swatch(m_colour));
    // Red is taken from the lowest byte but written first: 0x102030 gives #302010, shown as
    // "Custom (#302010)".
    const QString hex = QStringLiteral("#%1%2%3")
                            .arg(m_colour & 0xFF, 2, 16, QLatin1Char('0'))
                            .arg((m_colour >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                            .arg((m_colour >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                            .toUpper();
    const QString customName = QString::fromLatin1(kCustomColourName);
    setItemText(custom, index == custom ? customName + QStringLiteral(" (") + hex + u')' : customName);
    setCurrentIndex(index);
    m_filling = false;
}

} // namespace sw::settings
