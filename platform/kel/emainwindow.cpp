#include "emainwindow.h"

namespace {

const char SaveSlot[] = "sessionSave(QByteArray*)";
const char LoadSlot[] = "sessionLoad(QByteArray*)";

}  // namespace

EMainWindow::EMainWindow(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{}

EMainWindow::~EMainWindow() = default;

QList<QObject *> EMainWindow::sessionWidgets() const
{
    QList<QObject *> widgets;
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children) {
        const QMetaObject *meta = child->metaObject();
        if (!child->objectName().isEmpty()
            && meta->indexOfMethod(QMetaObject::normalizedSignature(SaveSlot)) >= 0
            && meta->indexOfMethod(QMetaObject::normalizedSignature(LoadSlot)) >= 0)
            widgets << child;
    }
    return widgets;
}

bool EMainWindow::loadSession()
{
    if (!m_session.load())
        return false;
    const QString prefix = objectName() + QLatin1Char('/');
    bool found = false;
    const QVariant geometry = m_session.value(prefix + QStringLiteral("geometry"));
    if (geometry.isValid())
        found |= restoreGeometry(geometry.toByteArray());
    const QVariant state = m_session.value(prefix + QStringLiteral("state"));
    if (state.isValid())
        found |= restoreState(state.toByteArray());
    const QList<QObject *> widgets = sessionWidgets();
    for (QObject *widget : widgets) {
        const QVariant value = m_session.value(prefix + widget->objectName());
        if (!value.isValid())
            continue;
        QByteArray bytes = value.toByteArray();
        QMetaObject::invokeMethod(widget, "sessionLoad", Qt::DirectConnection, Q_ARG(QByteArray *, &bytes));
        found = true;
    }
    return found;
}

bool EMainWindow::saveSession()
{
    const QString prefix = objectName() + QLatin1Char('/');
    m_session.setValue(prefix + QStringLiteral("geometry"), saveGeometry());
    m_session.setValue(prefix + QStringLiteral("state"), saveState());
    const QList<QObject *> widgets = sessionWidgets();
    for (QObject *widget : widgets) {
        QByteArray bytes;
        if (QMetaObject::invokeMethod(widget, "sessionSave", Qt::DirectConnection,
                                      Q_ARG(QByteArray *, &bytes)))
            m_session.setValue(prefix + widget->objectName(), bytes);
    }
    return m_session.save();
}

EDockWidget::EDockWidget(QWidget *parent, Qt::WindowFlags flags)
    : QDockWidget(parent, flags)
{}

EDockWidget::EDockWidget(const QString &title, QWidget *parent, Qt::WindowFlags flags)
    : QDockWidget(title, parent, flags)
{}
