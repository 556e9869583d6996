#pragma once
// A console: a read-only log of lines above a command line. print() adds
// lines to the log, which keeps the last maximumLines of them (older ones
// go first) and cuts a line longer than MaxLineLength. Return in the
// command line echoes the command after the prompt and emits command();
// Up and Down walk through the last HistoryLength commands, a repeated
// command kept once. The console runs nothing itself: whoever listens to
// command() answers with print().

#include <QStringList>
#include <QWidget>
#include <kel/kel_export.h>

class QLineEdit;
class QPlainTextEdit;

class KEL_EXPORT QNBConsole : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt)
    Q_PROPERTY(int maximumLines READ maximumLines WRITE setMaximumLines)

public:
    static constexpr int HistoryLength = 100;
    static constexpr int MaxLineLength = 4096;

    explicit QNBConsole(QWidget *parent = nullptr);

    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt) { m_prompt = prompt; }
    int maximumLines() const;
    // At least one line is kept.
    void setMaximumLines(int lines);

    // The log as it is shown, one entry per line.
    QStringList lines() const;
    // Oldest command first.
    QStringList history() const { return m_history; }

    QLineEdit *commandLine() const { return m_input; }

public slots:
    // Each line of text (split at line feeds) becomes a line of the log.
    void print(const QString &text);
    void clear();

signals:
    void command(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void enter();
    void browse(int step);

    QPlainTextEdit *m_log;
    QLineEdit *m_input;
    QString m_prompt = QStringLiteral("> ");
    QStringList m_history;
    int m_browsed = 0;  // place in m_history while browsing; its size when not
};
