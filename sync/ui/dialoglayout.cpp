/*
 * Lays out a right-aligned button row and centres a dialog on a screen.
 */
#include "sync/ui/dialoglayout.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>

namespace sw::sync {

QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *button : buttons)
        row->addWidget(button);
    return row;
}

void centreOnScreen(QWidget &dialog, QWidget *parent)
{
    // Uses the available area, which leaves out taskbars and docks; without a screen the dialog
    // stays put.
    if (QScreen *screen = parent ? parent->screen() : dialog.screen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
}

} // namespace sw::sync
