/*
 * Joins a read-only text log and a one-line input into a console. Return leads to enter(), which
 * echoes the text, stores it in the history and emits it; the arrow keys are caught by
 * eventFilter() and lead to browse(). Both share m_browsed, the place in the history.
 */
#include "qnbconsole.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

QNBConsole::QNBConsole(QWidget *parent)
    : QWidget(parent)
    , m_log(new QPlainTextEdit(this))
    , m_input(new QLineEdit(this))
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setReadOnly(true);
    m_log->setFont(fixed);
    m_log->setMaximumBlockCount(1000);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_input->setObjectName(QStringLiteral("commandLine"));
    m_input->setFont(fixed);
    m_input->installEventFilter(this);
    setFocusProxy(m_input);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_log, 1);
    layout->addWidget(m_input);
    connect(m_input, &QLineEdit::returnPressed, this, &QNBConsole::enter);
}

int QNBConsole::maximumLines() const
{
    return m_log->maximumBlockCount();
}

// Qt takes a block count of 0 as no limit, hence the lower bound of 1.
void QNBConsole::setMaximumLines(int lines)
{
    m_log->setMaximumBlockCount(qMax(1, lines));
}

QStringList QNBConsole::lines() const
{
    QStringList shown;
    const QTextDocument *document = m_log->document();
    // An empty document still has one block, which would be listed as an empty line.
    if (document->isEmpty())
        return shown;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        shown << block.text();
    return shown;
}

void QNBConsole::print(const QString &text)
{
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // One place is kept for the ellipsis, so a cut line has exactly MaxLineLength characters.
        if (line.size() > MaxLineLength)
            line = line.left(MaxLineLength - 1) + QChar(0x2026);
        m_log->appendPlainText(line);
    }
}

void QNBConsole::clear()
{
    m_log->clear();
}

void QNBConsole::enter()
{
    const QString text = m_input->text();
    m_input->clear();
    m_browsed = m_history.size();
    if (text.trimmed().isEmpty())
        return;
    print(m_prompt + text);
    // Removing the older copy first moves a repeated command to the newest place.
    m_history.removeAll(text);
    m_history.append(text);
    while (m_history.size() > HistoryLength)
        m_history.removeFirst();
    m_browsed = m_history.size();
    emit command(text);
}

// With three commands and m_browsed at 3, Up gives 2 and shows the newest. Down returns to 3,
// where value() finds nothing and yields an empty string.
void QNBConsole::browse(int step)
{
    const int place = qBound(0, m_browsed + step, m_history.size());
    if (place == m_browsed)
        return;
    m_browsed = place;
    m_input->setText(m_history.value(place));  // past the newest: empty again
}

bool QNBConsole::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            browse(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
