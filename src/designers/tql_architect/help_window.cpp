#include "help_window.h"

#include "architect_resources.h"

#include "ui_help_window.h"

#include <kel_doc/md2html.h>

#include <QDebug>
#include <QFile>

HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::HelpWindow)
{
    initArchitectResources();
    ui->setupUi(this);
    // The packets first, then the scheme: how buses are drawn and joined and
    // what generation needs.
    QByteArray text;
    for (const QString &name : {QStringLiteral("packets.md"), QStringLiteral("schemes.md")}) {
        QFile page(QStringLiteral(":/doc/content/") + name);
        if (!page.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "[HelpWindow::HelpWindow] Error: the help page" << name << "is missing";
            continue;
        }
        text += page.readAll() + "\n";
    }
    if (text.isEmpty())
        return;
    // The page says it is Qt's own rich text ("qrichtext"), and Qt's reader
    // then takes line breaks for markup, not for blanks: the paragraphs
    // that Discount writes over several lines would run their words
    // together, and code blocks their lines. Read as the plain HTML it is,
    // it shows as written.
    QString html = md2html(text);
    html.remove(QStringLiteral("<meta name=\"qrichtext\" content=\"1\" />\n"));
    ui->textBrowser->setHtml(html);
}

HelpWindow::~HelpWindow()
{
    delete ui;
}

QTextBrowser *HelpWindow::browser() const
{
    return ui->textBrowser;
}
