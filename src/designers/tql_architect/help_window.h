#pragma once
// The designer's built-in help page: the packet notation of device
// commands, converted from markdown once when the window is made.

#include <QWidget>

class QTextBrowser;
namespace Ui {
class HelpWindow;
}

class HelpWindow : public QWidget
{
    Q_OBJECT

public:
    explicit HelpWindow(QWidget *parent = nullptr);
    ~HelpWindow() override;

    QTextBrowser *browser() const;

private:
    Ui::HelpWindow *ui;
};
