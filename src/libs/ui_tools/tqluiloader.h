#pragma once
// The form loader: turns a panel form (a Qt Designer ".ui" text) into live
// widgets. It creates QQuickWidget (with local QML only), every class that a
// widget library put into the widget-class registry (KEL::WidgetRegistry;
// programs register the panel widgets with TQLWidgets::registerClasses
// before they load forms; the loader puts the touch widgets there itself)
// and leaves every other class to Qt's loader. It gives
// the form one "Fusion" style and scales the form's explicit font sizes,
// style-sheet font sizes and icon sizes by the runtime's form scale; and it
// records what it created, which the widget mirror, the form description and
// the plot feed of the panel read.
//
// The records hold raw pointers, valid until the form is destroyed or the
// next load begins; the loader owns none of the widgets. GUI thread only.

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QUiLoader>
#include <ui_tools/tql_ui_tools_export.h>

class QIODevice;

class TQL_UI_TOOLS_EXPORT TQLUiLoader : public QUiLoader
{
public:
    TQLUiLoader();

    // The top-level widget of the form, or null when the source holds no
    // valid form or one past the bounds of FormLimits (limitError() then
    // says why; nothing of it is built). With processEvents the application keeps handling its
    // pending events (not user input) at most every 40 ms while the form is
    // built. A load started while another one runs on the same loader is
    // refused.
    QWidget *load(QIODevice *device, QWidget *parentWidget = nullptr, bool processEvents = false);
    QWidget *load(const QByteArray &form, QWidget *parentWidget = nullptr, bool processEvents = false);

    QWidget *createWidget(const QString &className, QWidget *parent = nullptr,
                          const QString &name = QString()) override;

    // Why the last load refused its form for its bounds; empty when it
    // did not.
    QString limitError() const { return m_limitError; }

    // Marks a loaded form once with the dynamic property "__adjusted__".
    static void adjust(QWidget *widget);
    void checkAppEvents();

    // The class names this loader creates itself: the registered classes in
    // registration order, then QQuickWidget.
    static QStringList ownClassNames();

    // Resource packing (rcc_wrap.cpp). The patterns that find icon paths in
    // form text, capture group 1 the path: the eight iconset states, then an
    // iconset's own text.
    static QStringList iconsRegexpList();
    // Rewrites the form copy so that its icons come from the resource
    // package named after uiFile (":/" and the file name), and compiles that
    // package from the images in "res/img" beside uiFile. Returns the
    // package path, or a null string when the copy or the collection file
    // cannot be written or the package cannot be compiled.
    static QString prepareUI(const QString &uiCopy, const QString &uiFile);

    // Every widget created by the last load, in creation order (parents
    // before their children, the top-level widget first).
    QList<QObject *> createdWidgets;
    // Per parent given at creation, the widgets created under it; the
    // top-level widget stands under the parent given to load (often null).
    QMap<QWidget *, QList<QWidget *>> childWidgets;
    // The form's plots: the widgets whose class is or derives from
    // TQLGraphic, in creation order. The loader knows them by class name
    // only, so they are held as widgets; qobject_cast them to TQLGraphic.
    QList<QWidget *> plotWidgets;
    // Every variable that some plot shows, each once; a failed load leaves
    // the previous list in place.
    QStringList plotVariableNames;
    // Per variable: the plots that show it and its position in each plot's
    // variableNames().
    QMap<QString, QList<QPair<QWidget *, int>>> variablePlots;
    QElapsedTimer eventClock;
    bool processAppEvents = false;

private:
    void scaleForm(QWidget *top);

    bool m_loading = false;
    QString m_limitError;
};

// The style sheet with the sizes ("..pt", "..px") of its first declaration
// after the first "font" multiplied by scale and rounded; unchanged when it
// holds no "font" followed by ':' and ';'.
TQL_UI_TOOLS_EXPORT QString scaleCssFont(QString styleSheet, double scale);
