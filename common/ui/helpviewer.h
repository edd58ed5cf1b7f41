#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QListWidget;
class QTextBrowser;
class QUrl;

namespace sw {

// The help window: the topic list on the left, the page on the right. The pages are
// HTML files compiled into the program (":/help/topic<N>.html"), one per topic number
// a window opens; topic 0 is the contents. The viewer is always a top-level window,
// also when it has a parent (the parent only owns it).
class HelpViewer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kContentsTopic = 0;

    explicit HelpViewer(QWidget *parent = nullptr);

    // Shows the page of `topic`. A number without a page shows the contents with a line
    // saying the topic is not available, and returns false.
    bool showTopic(int topic);
    // The topic whose page is shown.
    int currentTopic() const { return m_current; }

    // Every topic that has a page, ascending; the contents first.
    static QList<int> topics();
    static QUrl topicUrl(int topic);

private:
    void showPage(int topic);
    void onSourceChanged(const QUrl &url);

    QListWidget *m_list;
    QLabel *m_missing;
    QTextBrowser *m_browser;
    int m_current = kContentsTopic;
};

} // namespace sw
