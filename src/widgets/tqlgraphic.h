#pragma once
// Plot of project variables for panel forms. The `variables` property lists
// the variables it shows, each as "name=title": graph i of the plot belongs
// to entry i and is named after its title in the legend.
//
// Feeding: whoever brings the history calls reset(), adds each variable's
// points to its graph (the plot's addPoints), and calls graphicDone(name)
// when a variable's history is complete. Until every listed variable is
// complete a rotating progress picture turns in the plot's top-right corner.
// GUI thread only.

#include <widgets/tql_widgets_export.h>

#include <kel/graphic.h>

#include <QImage>
#include <QMap>
#include <QPair>
#include <QRectF>
#include <QSet>
#include <QStringList>

class TQL_WIDGETS_EXPORT TQLGraphic : public Graphic
{
    Q_OBJECT
    Q_PROPERTY(QStringList variables READ variables WRITE setVariables DESIGNABLE false)

public:
    explicit TQLGraphic(QWidget *parent = nullptr);

    // One "name=title" entry per listed variable, also for entries written
    // without a title.
    QStringList variables() const;
    // Each entry is "name=title" (blanks around the first "=" are dropped)
    // or a bare name that is its own title. Rebuilds the graphs; the load
    // state and the indicator are left as they are.
    void setVariables(const QStringList &list);
    // Invokable, so that the form loader finds a form's plot variables
    // through the meta-object.
    Q_INVOKABLE QStringList variableNames() const;
    // Name to title; of two entries with one name the later title wins.
    QMap<QString, QString> variablesMap() const;

    // Clears the points, starts a new history load and shows the indicator.
    Q_INVOKABLE void reset();
    // One variable's history is complete; names outside the list count too.
    Q_INVOKABLE void graphicDone(QString name);
    Q_INVOKABLE void showProgress();
    // Hook for the Designer plug-in on the plots it creates; does nothing.
    void buildDebug();

    // Whether the indicator is drawn (a load is under way).
    bool isLoading() const { return m_showing && !m_allDone; }
    // Whether the rotation timer runs; it stops at the first tick after the
    // load is complete.
    bool isProgressRunning() const { return m_progressTimer != 0; }
    int progressAngle() const { return m_angle; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private slots:
    void canvasPaint(QPainter *p);

private:
    QList<QPair<QString, QString>> m_variables;  // name, title
    QSet<QString> m_completed;
    QImage m_progress;
    QRectF m_progressRect;
    bool m_showing = false;
    bool m_allDone = false;
    int m_progressTimer = 0;
    int m_angle = 0;  // degrees, a multiple of 10 below 360
};
