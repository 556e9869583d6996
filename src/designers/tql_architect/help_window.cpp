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
    QFile page(QStringLiteral(":/doc/content/packets.md"));
    if (!page.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[HelpWindow::HelpWindow] Error: the help page is missing";
        return;
    }
    ui->textBrowser->setHtml(md2html(page.readAll()));
}

HelpWindow::~HelpWindow()
{
    delete ui;
}

QTextBrowser *HelpWindow::browser() const
{
    return ui->textBrowser;
}
