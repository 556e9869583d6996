#include "tqluiloader.h"

#include "formlimits.h"

#include <kel/widgetregistry.h>
#include <kel_touch_widgets/touchwidgets.h>
#include <shared/tqruntime.h>

#include <QApplication>
#include <QBuffer>
#include <QDebug>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QQuickWidget>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QtMath>

#include <set>

namespace {

// Forms may hold QML, but only from local files and compiled resources: a
// form must not make a server or a panel fetch and run code from the
// network. Remote QML, scripts and module directories are redirected to a
// resource that does not exist, so the component fails to load at once.
class LocalQmlOnly : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        if (type == UrlString)
            return url;
        const QString scheme = url.scheme();
        if (scheme.isEmpty() || scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
            return url;
        qWarning().noquote() << "[TQLUiLoader::createWidget] Warning: QML source" << url.toString()
                             << "refused, only local sources are loaded";
        return QUrl(QStringLiteral("qrc:/tql/remote-qml-refused.qml"));
    }
};

QQuickWidget *createQuickWidget(QWidget *parent)
{
    static LocalQmlOnly interceptor;
    auto *widget = new QQuickWidget(parent);
    widget->engine()->setUrlInterceptor(&interceptor);
    return widget;
}

// The display's scale factor for a form that is not shown yet: the primary
// screen's logical density against the 96 dpi that forms are drawn for.
double displayScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double scale = screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
    return scale > 0 ? scale : 1.0;
}

// One style for every form of the process. Widgets keep a pointer to their
// style until they are destroyed, so it lives as long as the program.
QStyle *formStyle()
{
    static QStyle *style = QStyleFactory::create(QStringLiteral("Fusion"));
    return style;
}

const QLatin1String quickWidgetClass("QQuickWidget");

}  // namespace

TQLUiLoader::TQLUiLoader()
{
    // Panel forms name the touch widgets; every program that loads forms
    // gets them from here.
    TouchWidgets::registerClasses();
}

QStringList TQLUiLoader::ownClassNames()
{
    TouchWidgets::registerClasses();
    const KEL::WidgetRegistry *registry = KEL::WidgetRegistry::instance();
    QStringList names = registry->classNames();
    names << quickWidgetClass;
    return names;
}

QWidget *TQLUiLoader::createWidget(const QString &className, QWidget *parent, const QString &name)
{
    QWidget *widget = nullptr;
    // QQuickWidget comes first, whatever a library registered: a form's QML
    // must stay local.
    if (className == quickWidgetClass)
        widget = createQuickWidget(parent);
    if (!widget)
        widget = KEL::WidgetRegistry::instance()->create(className, parent);
    if (widget)
        widget->setObjectName(name);
    else
        widget = QUiLoader::createWidget(className, parent, name);
    if (widget) {
        createdWidgets.append(widget);
        childWidgets[parent].append(widget);
    }
    checkAppEvents();
    return widget;
}

QWidget *TQLUiLoader::load(QIODevice *device, QWidget *parentWidget, bool processEvents)
{
    if (m_loading) {
        qWarning() << "[TQLUiLoader::load] Error: a form is already being loaded";
        return nullptr;
    }
    m_loading = true;
    processAppEvents = processEvents;
    eventClock.start();
    createdWidgets.clear();
    childWidgets.clear();
    plotWidgets.clear();
    variablePlots.clear();
    m_limitError.clear();

    // Judged whole before anything is built: past its bounds a form would
    // hold this thread, or overflow its stack, as Qt builds and paints it.
    QByteArray form = device->readAll();
    if (!FormLimits::check(form, workingDirectory(), &m_limitError)) {
        qWarning().noquote() << "[TQLUiLoader::load] Error: form refused:" << m_limitError;
        m_loading = false;
        return nullptr;
    }
    QBuffer buffer(&form);
    buffer.open(QIODevice::ReadOnly);
    QWidget *top = QUiLoader::load(&buffer, parentWidget);
    if (top)
        scaleForm(top);
    m_loading = false;
    return top;
}

QWidget *TQLUiLoader::load(const QByteArray &form, QWidget *parentWidget, bool processEvents)
{
    QBuffer buffer;
    buffer.setData(form);
    buffer.open(QIODevice::ReadOnly);
    return load(&buffer, parentWidget, processEvents);
}

void TQLUiLoader::scaleForm(QWidget *top)
{
    QStyle *style = formStyle();
    if (style)
        top->setStyle(style);

    const double scale = TQRuntime::instance()->uiScale;
    const double iconScale = displayScale() * scale;
    const QFont appFont = QApplication::font();
    qDebug() << "[TQLUiLoader::load] application font" << appFont << "display scale" << displayScale()
             << "form scale" << scale;

    // Fonts are judged and scaled as the form gave them: a child that only
    // inherits a parent's font would otherwise be scaled once per ancestor.
    const QList<QObject *> created = createdWidgets;
    QVector<QFont> formFonts;
    formFonts.reserve(created.size());
    for (QObject *object : created) {
        auto *widget = qobject_cast<QWidget *>(object);
        formFonts.append(widget ? widget->font() : QFont());
    }

    std::set<QString> names;
    for (int i = 0; i < created.size(); ++i) {
        auto *widget = qobject_cast<QWidget *>(created.at(i));
        if (!widget)
            continue;
        if (style)
            widget->setStyle(style);

        QFont font = formFonts.at(i);
        if (font != appFont && font.pointSizeF() > 0) {
            font.setPointSize(qCeil(font.pointSizeF() * scale));
            widget->setFont(font);
        }

        const QString css = widget->styleSheet();
        const QString scaledCss = scaleCssFont(css, scale);
        if (scaledCss != css)
            widget->setStyleSheet(scaledCss);

        if (widget->metaObject()->indexOfProperty("iconSize") >= 0) {
            const QSize size = widget->property("iconSize").toSize();
            // Item views report an unset size as (-1, -1): nothing to scale.
            if (size.width() > 0 && size.height() > 0) {
                const QSize scaled(qRound(size.width() * iconScale), qRound(size.height() * iconScale));
                if (scaled != size)
                    widget->setProperty("iconSize", scaled);
            }
        }

        // The panel's plots; the loader reaches them through the meta-object,
        // as it does not link the panel widgets library.
        if (widget->inherits("TQLGraphic")) {
            plotWidgets.append(widget);
            QStringList plotNames;
            if (!QMetaObject::invokeMethod(widget, "variableNames", Qt::DirectConnection,
                                           Q_RETURN_ARG(QStringList, plotNames)))
                qWarning().noquote() << "[TQLUiLoader::load] Warning: plot" << widget->objectName()
                                     << "gives no variable names";
            for (int position = 0; position < plotNames.size(); ++position) {
                variablePlots[plotNames.at(position)].append({widget, position});
                names.insert(plotNames.at(position));
            }
        }
        checkAppEvents();
    }
    plotVariableNames = QStringList(names.begin(), names.end());
}

void TQLUiLoader::adjust(QWidget *widget)
{
    if (widget && !widget->property("__adjusted__").toBool())
        widget->setProperty("__adjusted__", true);
}

void TQLUiLoader::checkAppEvents()
{
    if (!processAppEvents || !eventClock.isValid() || eventClock.elapsed() < 40)
        return;
    eventClock.restart();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString scaleCssFont(QString styleSheet, double scale)
{
    if (styleSheet.isEmpty())
        return styleSheet;
    const int font = styleSheet.indexOf(QLatin1String("font"), 0, Qt::CaseInsensitive);
    if (font < 0)
        return styleSheet;
    const int colon = styleSheet.indexOf(QLatin1Char(':'), font);
    if (colon < 0)
        return styleSheet;
    const int semicolon = styleSheet.indexOf(QLatin1Char(';'), colon);
    if (semicolon < 0)
        return styleSheet;

    QString value = styleSheet.mid(colon + 1, semicolon - colon - 1);
    styleSheet.remove(colon + 1, semicolon - colon - 1);
    value.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    value.replace(QLatin1String("  "), QLatin1String(" "));
    int begin = 0;
    int end = value.size();
    while (begin < end && value.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && value.at(end - 1) == QLatin1Char(' '))
        --end;
    value = value.mid(begin, end - begin);

    QStringList parts = value.split(QLatin1Char(' '));
    for (QString &part : parts) {
        if (part.endsWith(QLatin1String("pt")) || part.endsWith(QLatin1String("px"))) {
            const QString unit = part.right(2);
            const double size = part.left(part.size() - 2).toDouble();
            part = QString::number(qRound(size * scale)) + unit;
        }
    }
    const QString scaled = parts.join(QLatin1Char(' '));
    qDebug().noquote() << "[scaleCssFont]" << value << "->" << scaled;
    styleSheet.insert(colon + 1, QLatin1Char(' ') + scaled);
    return styleSheet;
}
