#include "hexlangwidget.h"

#include "hexlang.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QLineEdit>

namespace {
const QString TextKey = QStringLiteral("__text__");
}

HexLangWidget::HexLangWidget(QWidget *parent)
    : TQPacketWidgetBase(parent)
    , m_edit(new QLineEdit(this))
{
    auto *layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Bytes line up in a fixed-width font.
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_edit->setObjectName(QStringLiteral("lineTemplate"));
    layout->addWidget(m_edit);
    // The dialog that shows the editor gives it the focus: the line takes
    // it, so typing starts at once.
    setFocusProxy(m_edit);
}

TQL::Command HexLangWidget::saveCommand()
{
    TQL::Command command;
    const QString text = m_edit->text();
    command.argumentValues.insert(TextKey, text);
    command.argumentNames = HexLang::getUserArguments(text);
    return command;
}

bool HexLangWidget::loadCommand(const TQL::Command &command)
{
    m_edit->setText(command.argumentValues.value(TextKey).toString());
    return true;
}

QString HexLangWidget::commandToString(const TQL::Command &command)
{
    return command.argumentValues.value(TextKey).toString();
}
