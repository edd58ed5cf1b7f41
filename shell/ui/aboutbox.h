#pragma once

#include <QDialog>

namespace sw {

// The About box: the product name, the legal notice and "Version: " with the program's
// version, closed by its one OK button.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
};

} // namespace sw
