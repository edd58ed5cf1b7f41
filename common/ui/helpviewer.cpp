/*
 * Shows numbered help pages beside a clickable list of their titles. Clicks in the list, links
 * followed in a page and calls to showTopic all end in onSourceChanged, which makes the current
 * topic and the selected row follow the page on display. showTopic checks the number and falls
 * back to the contents before showPage loads anything. Its notice for an unknown topic has to be
 * set last, because each page change hides the notice.
 */
#include "common/ui/helpviewer.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// The pages live in a static library, whose resources are not registered by themselves;
// registering once is enough for the whole run.
static void initHelpResource()
{
    static const bool registered = [] {
        // The macro declares a function of the global namespace, so this helper has to stay
        // outside sw.
        Q_INIT_RESOURCE(help);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace sw {

namespace {

constexpr QLatin1StringView kHelpDir(":/help");
const QRegularExpression kPageName(QStringLiteral("^topic(\\d+)\\.html$"));

// Gives -1 for a name that is not a topic page: topic12.html gives 12, topicA.html gives -1.
int topicOfFileName(const QString &fileName)
{
    const QRegularExpressionMatch m = kPageName.match(fileName);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// A page that cannot be opened, or that has no title element on a single line, is listed by its
// number.
QString pageTitle(int topic)
{
    QFile file(QStringLiteral("%1/topic%2.html").arg(kHelpDir).arg(topic));
    if (!file.open(QIODevice::ReadOnly))
        return QString::number(topic);
    static const QRegularExpression title(QStringLiteral("<title>(.*)</title>"));
    const QRegularExpressionMatch m = title.match(QString::fromUtf8(file.readAll()));
    return m.hasMatch() ? m.captured(1) : QString::number(topic);
}

} // namespace

HelpViewer::HelpViewer(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_list(new QListWidget)
    , m_missing(new QLabel)
    , m_browser(new QTextBrowser)
{
    initHelpResource();
    setWindowTitle(tr("Shopwarden Help"));
    m_list->setObjectName(QStringLiteral("TopicList"));
    m_missing->setObjectName(QStringLiteral("MissingTopicLabel"));
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_missing->setWordWrap(true);
    m_missing->hide();

    // The rows are added before the list's signal is connected, so filling the list loads no page.
    for (const int topic : topics()) {
        auto *item = new QListWidgetItem(pageTitle(topic), m_list);
        item->setData(Qt::UserRole, topic);
    }

    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_missing);
    rightLayout->addWidget(m_browser);

    auto *splitter = new QSplitter;
    splitter->addWidget(m_list);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(splitter);
    resize(760, 480);

    // The item is null when the list has no current row any more.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (item)
            showTopic(item->data(Qt::UserRole).toInt());
    });
    connect(m_browser, &QTextBrowser::sourceChanged, this, &HelpViewer::onSourceChanged);

    showPage(kContentsTopic);
}

QList<int> HelpViewer::topics()
{
    // A static call can come before any viewer exists, so the resource is registered here as well.
    initHelpResource();
    QList<int> out;
    const QStringList names = QDir(kHelpDir).entryList({QStringLiteral("topic*.html")}, QDir::Files);
    for (const QString &name : names) {
        const int topic = topicOfFileName(name);
        if (topic >= 0)
            out.append(topic);
    }
    // The folder listing is in name order, where topic10 comes before topic2; sorting the numbers
    // puts them right.
    std::sort(out.begin(), out.end());
    return out;
}

QUrl HelpViewer::topicUrl(int topic)
{
    return QUrl(QStringLiteral("qrc:/help/topic%1.html").arg(topic));
}

bool HelpViewer::showTopic(int topic)
{
    const bool known = topic >= 0 && topics().contains(topic);
    showPage(known ? topic : kContentsTopic);
    if (!known) {
        m_missing->setText(tr("Help topic %1 is not available; the contents are shown instead.").arg(topic));
        m_missing->show();
    }
    return known;
}

void HelpViewer::showPage(int topic)
{
    m_browser->setSource(topicUrl(topic));
    // Called directly so that the notice and the selection are brought up to date even if the
    // browser sends no signal for a page it already shows.
    onSourceChanged(m_browser->source());
}

void HelpViewer::onSourceChanged(const QUrl &url)
{
    m_missing->hide();
    const int topic = topicOfFileName(url.fileName());
    if (topic < 0)
        return;
    m_current = topic;
    // Without the block, selecting the row would call showTopic and load the page again, losing
    // the anchor of a link that was just followed.
    const QSignalBlocker block(m_list);
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toInt() == topic) {
            m_list->setCurrentRow(row);
            break;
        }
    }
}

} // namespace sw
