#pragma once

// Driving real windows from a test the way a merchant does: answering the next modal
// dialog and picking an entry of a tree. Header-only; the including suite links Qt Widgets.

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace sw::test {

// Runs `step` on the next modal dialog of type T once it is shown. Call it before the
// action that opens the dialog: exec() does not return until `step` closes it. When a
// check in `step` failed (so it returned early), a dialog still open is rejected, so
// the failure is reported instead of the test hanging in exec().
template <typename T>
void whenModal(std::function<void(T *)> step)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            step(dialog);
            auto *open = qobject_cast<QDialog *>(static_cast<QWidget *>(dialog));
            if (QTest::currentTestFailed() && open && open->isVisible())
                open->reject();
        }
    });
    timer->start();
}

// Clicks the entry of `tree` whose first column reads `caption`, at any depth.
inline void clickTreeItem(QTreeWidget *tree, const QString &caption)
{
    const auto items = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY2(!items.isEmpty(), qPrintable(caption));
    tree->scrollToItem(items.first());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(items.first()).center());
}

} // namespace sw::test
