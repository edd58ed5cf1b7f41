/*
 * Builds the whole box in its constructor: three labels filled from the program's version
 * functions above one OK button that accepts the dialog.
 */
#include "shell/ui/aboutbox.h"

#include "shell/programversion.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace sw {

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Shopwarden"));

    auto *product = new QLabel(ProductName(), this);
    product->setObjectName(QStringLiteral("ProductName"));
    QFont big = product->font();
    big.setBold(true);
    // Half as large again as the default font, so 9 points become 13.5.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    product->setFont(big);

    auto *copyright = new QLabel(LegalCopyright(), this);
    copyright->setObjectName(QStringLiteral("Copyright"));
    auto *version = new QLabel(QStringLiteral("Version: ") + ProgramVersion(), this);
    version->setObjectName(QStringLiteral("Version"));
    // A label guesses its format by default; plain text makes sure nothing in these strings is
    // taken for markup.
    for (QLabel *label : {product, copyright, version})
        label->setTextFormat(Qt::PlainText);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("OKButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(product);
    layout->addWidget(copyright);
    layout->addWidget(version);
    layout->addSpacing(12);
    layout->addWidget(buttons);
    // Ties the dialog to its layout's size hint, so it fits its texts and the user cannot resize
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace sw
